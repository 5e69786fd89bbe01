// Black-box tests of the Windows installer: the tables wixl cannot write (read with msiinfo),
// the program's version, the signatures, and, under the emulator, a silent install with its
// own BIND, HRSPROXY and HRSPROXY_ROUTES that succeeds although the service cannot start,
// the running service, a policy value, a rebuild of the same version, maintenance installs
// with new properties, an upgrade to a higher version, a refused downgrade and the removal.
// SELVANO_MSI names the package, SELVANO_MSI_REBUILD the same version built again,
// SELVANO_MSI_UPGRADE the same build with a higher version; SELVANO_SIGN_CERT the
// certificate the package was signed with.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { canConnect, emulator, freePort, programPath, runToExit, servicePath, spawnProgram, standinPath, waitFor } from './lib/harness.mjs';
import { policyValues } from './lib/policy_template.mjs';
import { reportedEvents, serviceState, traceEnd, windowsCommand, windowsDriveC, wineTrace } from './lib/windows.mjs';

const msi = process.env.SELVANO_MSI;
const upgradeMsi = process.env.SELVANO_MSI_UPGRADE;
const serviceName = 'selvano-gkt-proxy';

// A table of the package as rows of tab-separated columns, without msiinfo's three header lines.
function tableRows(pkg, table) {
  const text = execFileSync('msiinfo', ['export', pkg, table], { encoding: 'utf8' });
  return text.split('\r\n').slice(3).filter(Boolean).map((line) => line.split('\t'));
}

const property = (pkg, wanted) => tableRows(pkg, 'Property').find(([name]) => name === wanted)[1];
const productVersion = (pkg) => property(pkg, 'ProductVersion');
const productCode = (pkg) => property(pkg, 'ProductCode');

// A service's own SID: S-1-5-80 and the SHA-1 of its upper-case name in UTF-16LE, as five
// little-endian 32-bit numbers.
function serviceSid(name) {
  const digest = createHash('sha1').update(Buffer.from(name.toUpperCase(), 'utf16le')).digest();
  return ['S-1-5-80', ...[0, 4, 8, 12, 16].map((offset) => digest.readUInt32LE(offset))].join('-');
}

// The package's files, unpacked into a new folder: { folder, program (its path) }.
function extractProgram(pkg) {
  const folder = mkdtempSync(path.join(os.tmpdir(), 'selvano-msi-files-'));
  execFileSync('msiextract', ['-C', folder, pkg], { encoding: 'utf8' });
  const program = execFileSync('find', [folder, '-name', 'selvano-gkt-proxy.exe'], { encoding: 'utf8' }).trim();
  assert.ok(program, `no program in ${pkg}`);
  return { folder, program };
}

test('the service SID is the one Windows derives from a service name', () => {
  // Windows' own: NT SERVICE\TrustedInstaller.
  assert.equal(serviceSid('TrustedInstaller'), 'S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464');
});

test('the package holds the access list, the recovery actions and the secure properties', { skip: !msi && 'SELVANO_MSI is not set' }, () => {
  const locks = tableRows(msi, 'MsiLockPermissionsEx');
  // The service's own SID, not LocalService, which every LocalService service shares.
  assert.deepEqual(locks.map(([, object, table, sddl]) => [object, table, sddl]),
    [['LOGFOLDER', 'CreateFolder', `D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;${serviceSid(serviceName)})`]]);
  assert.deepEqual(tableRows(msi, 'CreateFolder'), [['LOGFOLDER', 'LogFolder']]);
  const logFolder = tableRows(msi, 'Directory').find(([id]) => id === 'LOGFOLDER');
  assert.deepEqual(logFolder, ['LOGFOLDER', 'CommonAppDataFolder', 'selvano-gkt-proxy']);

  const [recovery] = tableRows(msi, 'MsiServiceConfigFailureActions');
  assert.deepEqual(recovery, ['ServiceRecovery', serviceName, '5', '86400', '', '', '1[~]1[~]1', '5000[~]10000[~]60000', 'Service']);
  // The recovery actions are applied only by MsiConfigureServices, after the service exists.
  const executeSequence = tableRows(msi, 'InstallExecuteSequence');
  const sequence = new Map(executeSequence.map(([action, , number]) => [action, Number(number)]));
  assert.ok(sequence.get('InstallServices') < sequence.get('MsiConfigureServices'));
  assert.ok(sequence.get('MsiConfigureServices') < sequence.get('StartServices'));
  // Its own SID in its token (type 5, unrestricted: 1), and a pre-shutdown notice (type 7)
  // whose timeout covers the stop's 30 s grace.
  const config = tableRows(msi, 'MsiServiceConfig').map(([, name, event, type, argument, component]) => [name, event, type, argument, component]);
  assert.deepEqual(config.find(([, , type]) => type === '5'), [serviceName, '5', '5', '1', 'Service']);
  const [, , , timeout] = config.find(([, , type]) => type === '7');
  assert.ok(Number(timeout) > 30000 && Number(timeout) <= 60000, `pre-shutdown timeout ${timeout} ms`);
  assert.equal(config.length, 2, JSON.stringify(config));

  // The Event Log's source, with the installed program as its message file; removed with it.
  const eventSource = 'SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\selvano-gkt-proxy';
  const registry = tableRows(msi, 'Registry').filter(([, , key]) => key === eventSource)
    .map(([, root, , name, value, component]) => [root, name, value, component]).sort();
  assert.deepEqual(registry, [['2', 'EventMessageFile', '#%[#ServiceExe]', 'Service'], ['2', 'TypesSupported', '#7', 'Service']]);

  // The log files go with a removal only, not with the removal of the older version in an upgrade.
  const removed = tableRows(msi, 'RemoveFile').filter(([, , name]) => name).map(([, , name, folder]) => [name, folder]);
  assert.deepEqual(removed, ['', '.1', '.2', '.3'].map((n) => [`windows-service${n}.txt`, 'LOG_FILES_FOLDER']));
  const [, condition, number] = executeSequence.find(([action]) => action === 'LogFilesFolder');
  assert.equal(condition, 'REMOVE~="ALL" AND NOT UPGRADINGPRODUCTCODE');
  assert.ok(Number(number) > sequence.get('CostFinalize') && Number(number) < sequence.get('RemoveFiles'), 'set once LOGFOLDER is known');
  assert.deepEqual(tableRows(msi, 'CustomAction').find(([id]) => id === 'LogFilesFolder').slice(2, 4), ['LOG_FILES_FOLDER', '[LOGFOLDER]']);

  const secure = property(msi, 'SecureCustomProperties').split(';');
  for (const name of ['BIND', 'HRSPROXY', 'HRSPROXY_ROUTES', 'WIX_UPGRADE_DETECTED', 'WIX_DOWNGRADE_DETECTED']) assert.ok(secure.includes(name), `${name} in ${secure}`);

  // The same version is upgraded over itself (513: VersionMaxInclusive and MigrateFeatures);
  // only a higher one counts as a downgrade.
  const version = productVersion(msi);
  const upgrades = tableRows(msi, 'Upgrade').map(([, min, max, , attributes, , action]) => [min, max, attributes, action]).sort();
  assert.deepEqual(upgrades, [['', version, '513', 'WIX_UPGRADE_DETECTED'], [version, '', '2', 'WIX_DOWNGRADE_DETECTED']]);
  // The start is not waited for (1: start on install, wait 0); the stop and the removal are
  // (2 + 32 stop, 8 + 128 delete, on install and on removal).
  const controls = tableRows(msi, 'ServiceControl').map(([id, name, events, , wait]) => [id, name, events, wait]).sort();
  assert.deepEqual(controls, [['Service', serviceName, '170', '1'], ['ServiceStart', serviceName, '1', '0']]);

  const [service] = tableRows(msi, 'ServiceInstall');
  const [, name, displayName, type, start, , , , account, , args] = service;
  assert.deepEqual([name, displayName, type, start, account], [serviceName, 'Selvano GKT Proxy', '16', '2', 'NT AUTHORITY\\LocalService']);
  assert.equal(args, '[BIND_ARGUMENT] [HRSPROXY_ARGUMENT] [HRSPROXY_ROUTES_ARGUMENT]');
  assert.equal(tableRows(msi, '_SummaryInformation').find(([id]) => id === '14')[1], '500', 'Windows Installer 5 reads MsiLockPermissionsEx');
});

test('the program carries its version, and the package\'s File table the same', { skip: !msi && 'SELVANO_MSI is not set' }, () => {
  const version = `${productVersion(msi)}.0`;
  const { folder, program } = extractProgram(msi);
  try {
    // windres reads the resources back from the built program.
    const resources = execFileSync('x86_64-w64-mingw32-windres', ['-J', 'coff', '-i', program, '-O', 'rc'], { encoding: 'utf8' });
    for (const [name, value] of [['FileVersion', version], ['ProductVersion', productVersion(msi)],
      ['ProductName', 'Selvano GKT Proxy'], ['OriginalFilename', 'selvano-gkt-proxy.exe']]) {
      assert.match(resources, new RegExp(`VALUE "${name}", "${value.replaceAll('.', '\\.')}"`), name);
    }
    assert.match(resources, new RegExp(`FILEVERSION ${version.replaceAll('.', ', ')}\\b`));
    assert.match(resources, /MESSAGETABLE/, 'the Event Log texts are in the program');
    const [file] = tableRows(msi, 'File').filter(([id]) => id === 'ServiceExe');
    assert.equal(file[4], version, `File table: ${file}`);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

const signedWith = process.env.SELVANO_SIGN_CERT;

test('the package and its program are signed, and a file changed after signing fails the check', { skip: !(msi && signedWith) && 'SELVANO_MSI or SELVANO_SIGN_CERT is not set' }, () => {
  const verify = (file) => spawnSync('osslsigncode', ['verify', '-CAfile', signedWith, '-in', file], { encoding: 'utf8' });
  const scratch = mkdtempSync(path.join(os.tmpdir(), 'selvano-signed-'));
  const { folder, program } = extractProgram(msi);
  try {
    for (const file of [msi, program]) {
      const { status, stdout, stderr } = verify(file);
      assert.equal(status, 0, `${file}: ${stdout}${stderr}`);
      assert.match(stdout, /Signature verification: ok/);
    }
    // One byte of the program's code, and one property of the package.
    const changedProgram = path.join(scratch, 'selvano-gkt-proxy.exe');
    const bytes = readFileSync(program);
    bytes[bytes.length >> 1] ^= 0xff;
    writeFileSync(changedProgram, bytes);
    const changedPackage = path.join(scratch, 'changed.msi');
    copyFileSync(msi, changedPackage);
    execFileSync('msibuild', [changedPackage, '-q', "UPDATE `Property` SET `Value` = '127.0.0.1:80' WHERE `Property` = 'ProductName'"]);
    for (const file of [changedProgram, changedPackage]) {
      const { status, stdout } = verify(file);
      assert.notEqual(status, 0, `${file} passed the check after a change: ${stdout}`);
    }
  } finally {
    rmSync(scratch, { recursive: true, force: true });
    rmSync(folder, { recursive: true, force: true });
  }
});

const rebuildMsi = process.env.SELVANO_MSI_REBUILD;
const onWindows = !emulator ? 'runs with the Windows build only'
  : !(msi && upgradeMsi && rebuildMsi) ? 'SELVANO_MSI, SELVANO_MSI_UPGRADE or SELVANO_MSI_REBUILD is not set'
    : !wineTrace && 'SELVANO_WINE_TRACE is not set (the Event Log entries)';

test('installs silently whether or not the service starts, takes new settings, upgrades, refuses a downgrade and removes itself', { skip: onWindows, timeout: 15 * 60000 }, async (t) => {
  const driveC = windowsDriveC();
  const installFolder = path.join(driveC, 'Program Files', 'selvano-gkt-proxy');
  const logFolder = path.join(driveC, 'ProgramData', 'selvano-gkt-proxy');
  const logFile = path.join(logFolder, 'windows-service.txt');
  // sc fails for a service that does not exist (and Wine's prints nothing then).
  const serviceExists = async () => (await windowsCommand('sc', 'query', serviceName)).error === null;
  assert.equal(await serviceExists(), false, `${serviceName} is installed already`);
  assert.ok(!existsSync(logFolder), `${logFolder} exists already`);
  assert.ok(productVersion(upgradeMsi) !== productVersion(msi), 'the upgrade has a version of its own');
  assert.equal(productVersion(rebuildMsi), productVersion(msi), 'the rebuild has the same version');
  assert.notEqual(productCode(rebuildMsi), productCode(msi), 'the rebuild has a product code of its own');

  // Wine cuts a program's exit status to 8 bits (1603 becomes 67): a batch file prints
  // msiexec's full status.
  const scratch = mkdtempSync(path.join(os.tmpdir(), 'selvano-msi-'));
  let runs = 0;
  async function msiexec(...args) {
    const batch = path.join(scratch, `msiexec-${++runs}.cmd`);
    writeFileSync(batch, `@start /wait msiexec ${args.join(' ')}\r\n@echo msiexec-status=%ERRORLEVEL%\r\n`);
    const { stdout, stderr } = await windowsCommand('cmd', '/c', programPath(batch));
    const status = /msiexec-status=(\d+)/.exec(stdout)?.[1];
    assert.ok(status !== undefined, `msiexec ${args.join(' ')} printed no status: ${stdout} ${stderr}`);
    return Number(status);
  }
  const install = (pkg, ...properties) => msiexec('/i', programPath(pkg), '/qn', ...properties);
  const remove = (pkg) => msiexec('/x', programPath(pkg), '/qn');

  const port = await freePort();
  const hrsproxyPort = await freePort();
  const standin = spawnProgram(standinPath, ['--listen', `127.0.0.1:${hrsproxyPort}`], { stdio: 'ignore' });
  const stateIs = (wanted) => waitFor(async () => (await serviceState(serviceName)) === wanted, { timeoutMs: 60000, what: `${serviceName} ${wanted}` });
  const serves = async (on = port) => {
    await stateIs('RUNNING');
    const reply = await waitFor(() => fetch(`http://127.0.0.1:${on}/version`).then((r) => r.json(), () => null),
      { timeoutMs: 30000, what: `the service answering on ${on}` });
    assert.equal(reply.product, 'selvano-gkt-proxy');
  };
  const restart = async () => {
    await windowsCommand('net', 'stop', serviceName);
    await stateIs('STOPPED');
    await windowsCommand('net', 'start', serviceName);
  };
  // A line of the log file, written from `from` (a length of the file) on.
  const logged = (from, pattern) => waitFor(() => {
    const text = existsSync(logFile) ? readFileSync(logFile, 'latin1').slice(from) : '';
    return pattern.test(text);
  }, { timeoutMs: 30000, what: `the log line ${pattern}` });
  const logLength = () => (existsSync(logFile) ? readFileSync(logFile, 'latin1').length : 0);
  // The Event Log's error entry for a start that failed, traced since `from`.
  const startFailedEntry = (from, pattern) => waitFor(() => reportedEvents(from).find(([level, text]) => level === 'err' && pattern.test(text)),
    { timeoutMs: 30000, what: `an error entry ${pattern}; traced ${JSON.stringify(reportedEvents(from))}` });
  // The service's configuration as the service manager keeps it (Wine's sc has no qc).
  const serviceConfig = async () =>
    (await windowsCommand('reg', 'query', `HKLM\\System\\CurrentControlSet\\Services\\${serviceName}`)).stdout;
  // The service's command line after the program's path.
  const serviceArguments = async () => /ImagePath\s+REG_\w+\s+.*?selvano-gkt-proxy\.exe"?(.*)\r?\n/.exec(await serviceConfig())?.[1].trim();
  const argumentsOf = (hrsproxy, routesFile) =>
    [`"-bind=127.0.0.1:${port}"`, `"-hrsproxy=${hrsproxy}"`, ...(routesFile ? [`"-hrsproxy-routes=${routesFile}"`] : [])].join(' ');
  // The entries of Settings > Apps (the uninstall list) for the product.
  const uninstallEntries = async () => {
    const { stdout } = await windowsCommand('reg', 'query', 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall', '/s');
    return stdout.split(/\r?\n(?=HKEY_)/).filter((entry) => /DisplayName\s+REG_SZ\s+Selvano GKT Proxy\r?\n/.test(entry));
  };
  const eventSourceKey = 'HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\selvano-gkt-proxy';
  // A routing file outside the log folder, which the install creates.
  const routes = path.join(scratch, 'hrsproxy-routes.txt');
  writeFileSync(routes, `* 127.0.0.1:${hrsproxyPort}\r\n`);
  // An administrator's routing file in the log folder, with a line the service refuses.
  const adminRoutes = path.join(logFolder, 'hrsproxy-routes.txt');
  const adminRoutesPath = 'C:\\ProgramData\\selvano-gkt-proxy\\hrsproxy-routes.txt';
  const policyKey = (name) => {
    const { key, valueName } = policyValues().find((policy) => policy.name === name);
    return { key: `HKLM\\${key}`, valueName };
  };
  try {
    await t.test('an install whose port is taken succeeds, and the service says why it did not start', async () => {
      const blocker = net.createServer();
      await new Promise((resolve) => blocker.listen(port, '127.0.0.1', resolve));
      const traced = traceEnd();
      try {
        assert.equal(await install(msi, `BIND=127.0.0.1:${port}`, `HRSPROXY=127.0.0.1:${hrsproxyPort}`,
          `HRSPROXY_ROUTES=${programPath(routes)}`), 0);
        assert.ok(existsSync(path.join(installFolder, 'selvano-gkt-proxy.exe')));
        await stateIs('STOPPED');
        await startFailedEntry(traced, new RegExp(`^HTTP Serverfehler: listen tcp 127\\.0\\.0\\.1:${port}: bind: .*\\\\r\\\\n` +
          `Ursache: Port ${port} wird bereits von einem anderen Programm benutzt`));
      } finally {
        await new Promise((resolve) => blocker.close(resolve));
      }
      await windowsCommand('sc', 'start', serviceName);
      await serves();
      const config = await serviceConfig();
      assert.match(config, /Start\s+REG_DWORD\s+0x2\r?\n/, config);
      assert.match(config, /DisplayName\s+REG_SZ\s+Selvano GKT Proxy\r?\n/, config);
      assert.match(config, /ObjectName\s+REG_SZ\s+NT AUTHORITY\\LocalService\r?\n/, config);
      assert.equal(await serviceArguments(), argumentsOf(`127.0.0.1:${hrsproxyPort}`, programPath(routes)));
      const eventSource = (await windowsCommand('reg', 'query', eventSourceKey)).stdout;
      assert.match(eventSource, /EventMessageFile\s+REG_EXPAND_SZ\s+C:\\Program Files\\selvano-gkt-proxy\\selvano-gkt-proxy\.exe\r?\n/, eventSource);
      assert.match(eventSource, /TypesSupported\s+REG_DWORD\s+0x7\r?\n/, eventSource);
      const log = readFileSync(logFile, 'latin1');
      assert.match(log, new RegExp(`\\[NOTICE\\] hrsproxy {5}= 127\\.0\\.0\\.1:${hrsproxyPort} \\r\\n`));
      assert.match(log, new RegExp(`\\[NOTICE\\] http_bind {4}= 127\\.0\\.0\\.1:${port} \\r\\n`));
      assert.match(log, /\[NOTICE\] routes {7}= \S+hrsproxy-routes\.txt \(1 rule\) \r\n/);

      // The self-check names the installed service, and finds it serving on its port.
      const check = await runToExit(servicePath, ['-check', `-bind=127.0.0.1:${port}`, `-hrsproxy=127.0.0.1:${hrsproxyPort}`],
        { env: { HOMEDRIVE: driveC }, timeoutMs: 60000 });
      assert.ok(check.stdout.includes('\nOK      Windows-Dienst selvano-gkt-proxy: läuft, Starttyp automatisch\n'), check.stdout);
      assert.ok(check.stdout.includes(`\nOK      Port 127.0.0.1:${port}: der Dienst läuft und antwortet (Version `), check.stdout);
    });

    await t.test('a policy value wins over the command line from the next start; without it the command line applies', async () => {
      const policyPort = await freePort();
      const bind = policyKey('Bind');
      const routesPolicy = policyKey('HrsProxyRoutes');
      assert.equal(bind.key, routesPolicy.key);
      await windowsCommand('reg', 'add', bind.key, '/v', bind.valueName, '/t', 'REG_SZ', '/d', `127.0.0.1:${policyPort}`, '/f');
      // Empty, as the template writes it for a disabled routing file.
      await windowsCommand('reg', 'add', routesPolicy.key, '/v', routesPolicy.valueName, '/t', 'REG_EXPAND_SZ', '/d', '', '/f');
      try {
        const from = logLength();
        await restart();
        await serves(policyPort);
        assert.equal(await canConnect(port), false, 'the command line\'s port is not served');
        await logged(from, new RegExp(`\\[NOTICE\\] http_bind {4}= 127\\.0\\.0\\.1:${policyPort} \\(policy\\) \\r\\n` +
          `[^]*\\[NOTICE\\] routes {7}= none \\(policy\\) \\r\\n`));
      } finally {
        await windowsCommand('reg', 'delete', bind.key, '/f');
      }
      const from = logLength();
      await restart();
      await serves();
      await logged(from, /\[NOTICE\] routes {7}= \S+hrsproxy-routes\.txt \(1 rule\) \r\n/);
    });

    await t.test('a rebuild of the installed version replaces it: one entry in the uninstall list', async () => {
      assert.equal(await install(rebuildMsi), 0);
      await serves();
      const entries = await uninstallEntries();
      assert.equal(entries.length, 1, entries.join('\n'));
      const [entry] = entries;
      assert.ok(entry.includes(productCode(rebuildMsi)), entry);
      assert.match(entry, /HelpLink\s+REG_SZ\s+https:\/\/\S+\r?\n/, entry);
      assert.match(entry, /Contact\s+REG_SZ\s+Selvano GmbH, \S+@\S+\r?\n/, entry);
      assert.match(entry, /NoModify\s+REG_DWORD\s+0x1\r?\n/, entry);
      assert.equal(await serviceArguments(), argumentsOf(`127.0.0.1:${hrsproxyPort}`, programPath(routes)));
    });

    await t.test('a maintenance install with a new property changes the command line and restarts the service', async () => {
      const from = logLength();
      assert.equal(await install(rebuildMsi, `HRSPROXY=localhost:${hrsproxyPort}`), 0);
      assert.equal(await serviceArguments(), argumentsOf(`localhost:${hrsproxyPort}`, programPath(routes)));
      await serves();
      await logged(from, new RegExp(`\\[NOTICE\\] hrsproxy {5}= localhost:${hrsproxyPort} \\r\\n`));
    });

    await t.test('a bad routing file: the install succeeds, the service says why it did not start, and "none" clears it', async () => {
      writeFileSync(adminRoutes, `* 127.0.0.1:${hrsproxyPort}\r\nusr bob 127.0.0.1:${hrsproxyPort}\r\n`);
      const traced = traceEnd();
      assert.equal(await install(rebuildMsi, `HRSPROXY_ROUTES=${adminRoutesPath}`), 0);
      await stateIs('STOPPED');
      const file = adminRoutesPath.replaceAll('\\', '\\\\\\\\').replaceAll('.', '\\.');
      await startFailedEntry(traced, new RegExp(`^Routing file ${file}, line 2: unknown attribute \\\\"usr\\\\"`));
      assert.equal(await install(rebuildMsi, 'HRSPROXY_ROUTES=none'), 0);
      assert.equal(await serviceArguments(), argumentsOf(`localhost:${hrsproxyPort}`));
      await serves();
    });

    await t.test('an upgrade keeps BIND and the cleared routing file and takes a new HRSPROXY', async () => {
      assert.equal(await install(upgradeMsi, `HRSPROXY=127.0.0.1:${hrsproxyPort}`), 0);
      await serves();
      assert.equal(await serviceArguments(), argumentsOf(`127.0.0.1:${hrsproxyPort}`));
      const versions = (await uninstallEntries()).map((entry) => /DisplayVersion\s+REG_SZ\s+(\S+)/.exec(entry)?.[1]);
      assert.deepEqual(versions, [productVersion(upgradeMsi)], 'only the new version is registered');
      // Wine's upgrade removes the older version without UPGRADINGPRODUCTCODE, and so its log
      // files; Windows keeps them (see the first test). Here the new run's lines must be there.
      assert.match(readFileSync(logFile, 'latin1'), /\[NOTICE\] Starte HTTP-Server\.\.\.\r\n/);
    });

    await t.test('a downgrade is refused and the newer version stays', async () => {
      assert.equal(await install(msi), 1603);
      await serves();
    });

    await t.test('a removal leaves no service and no files but the administrator\'s routing file', async () => {
      assert.equal(await remove(upgradeMsi), 0);
      assert.equal(await serviceExists(), false, `${serviceName} is left`);
      assert.ok(!existsSync(installFolder), `${installFolder} is left`);
      assert.deepEqual(readdirSync(logFolder), ['hrsproxy-routes.txt'], 'the log files go, the routing file stays');
      const settings = await windowsCommand('reg', 'query', 'HKLM\\Software\\selvano-gkt-proxy');
      assert.notEqual(settings.error, null, `the remembered properties are left: ${settings.stdout}`);
      const eventSource = (await windowsCommand('reg', 'query', eventSourceKey)).stdout;
      assert.doesNotMatch(eventSource, /EventMessageFile|TypesSupported/, 'the event source is left');
      assert.equal(await canConnect(port), false);
    });
  } finally {
    if (existsSync(installFolder)) for (const pkg of [upgradeMsi, rebuildMsi, msi]) await remove(pkg);
    await windowsCommand('reg', 'delete', policyKey('Bind').key, '/f');
    standin.kill();
    rmSync(logFolder, { recursive: true, force: true });
    rmSync(scratch, { recursive: true, force: true });
  }
});
