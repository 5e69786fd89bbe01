// Black-box tests of the Windows installer: the tables wixl cannot write (read with msiinfo),
// and, under the emulator, a silent install with its own BIND, HRSPROXY and HRSPROXY_ROUTES, the running
// service, an upgrade to a higher version, a refused downgrade and the removal.
// SELVANO_MSI names the package, SELVANO_MSI_UPGRADE the same build with a higher version.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { canConnect, emulator, freePort, programPath, spawnProgram, standinPath, waitFor } from './lib/harness.mjs';
import { serviceState, windowsCommand, windowsDriveC } from './lib/windows.mjs';

const msi = process.env.SELVANO_MSI;
const upgradeMsi = process.env.SELVANO_MSI_UPGRADE;
const serviceName = 'selvano-gkt-proxy';

// A table of the package as rows of tab-separated columns, without msiinfo's three header lines.
function tableRows(pkg, table) {
  const text = execFileSync('msiinfo', ['export', pkg, table], { encoding: 'utf8' });
  return text.split('\r\n').slice(3).filter(Boolean).map((line) => line.split('\t'));
}

function productVersion(pkg) {
  return tableRows(pkg, 'Property').find(([name]) => name === 'ProductVersion')[1];
}

test('the package holds the access list, the recovery actions and the secure properties', { skip: !msi && 'SELVANO_MSI is not set' }, () => {
  const locks = tableRows(msi, 'MsiLockPermissionsEx');
  assert.deepEqual(locks.map(([, object, table, sddl]) => [object, table, sddl]),
    [['LOGFOLDER', 'CreateFolder', 'D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;LS)']]);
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

  // The log files go with a removal only, not with the removal of the older version in an upgrade.
  const removed = tableRows(msi, 'RemoveFile').filter(([, , name]) => name).map(([, , name, folder]) => [name, folder]);
  assert.deepEqual(removed, ['', '.1', '.2', '.3'].map((n) => [`windows-service${n}.txt`, 'LOG_FILES_FOLDER']));
  const [, condition, number] = executeSequence.find(([action]) => action === 'LogFilesFolder');
  assert.equal(condition, 'REMOVE~="ALL" AND NOT UPGRADINGPRODUCTCODE');
  assert.ok(Number(number) > sequence.get('CostFinalize') && Number(number) < sequence.get('RemoveFiles'), 'set once LOGFOLDER is known');
  assert.deepEqual(tableRows(msi, 'CustomAction').find(([id]) => id === 'LogFilesFolder').slice(2, 4), ['LOG_FILES_FOLDER', '[LOGFOLDER]']);

  const secure = tableRows(msi, 'Property').find(([name]) => name === 'SecureCustomProperties')[1].split(';');
  for (const name of ['BIND', 'HRSPROXY', 'HRSPROXY_ROUTES', 'WIX_UPGRADE_DETECTED', 'WIX_DOWNGRADE_DETECTED']) assert.ok(secure.includes(name), `${name} in ${secure}`);

  const [service] = tableRows(msi, 'ServiceInstall');
  const [, name, displayName, type, start, , , , account, , args] = service;
  assert.deepEqual([name, displayName, type, start, account], [serviceName, 'Selvano GKT Proxy', '16', '2', 'NT AUTHORITY\\LocalService']);
  assert.equal(args, '[BIND_ARGUMENT] [HRSPROXY_ARGUMENT] [HRSPROXY_ROUTES_ARGUMENT]');
  assert.equal(tableRows(msi, '_SummaryInformation').find(([id]) => id === '14')[1], '500', 'Windows Installer 5 reads MsiLockPermissionsEx');
});

const onWindows = !emulator ? 'runs with the Windows build only' : !(msi && upgradeMsi) && 'SELVANO_MSI or SELVANO_MSI_UPGRADE is not set';

test('installs silently, serves, upgrades, refuses a downgrade and removes itself', { skip: onWindows, timeout: 15 * 60000 }, async (t) => {
  const driveC = windowsDriveC();
  const installFolder = path.join(driveC, 'Program Files', 'selvano-gkt-proxy');
  const logFolder = path.join(driveC, 'ProgramData', 'selvano-gkt-proxy');
  const logFile = path.join(logFolder, 'windows-service.txt');
  // sc fails for a service that does not exist (and Wine's prints nothing then).
  const serviceExists = async () => (await windowsCommand('sc', 'query', serviceName)).error === null;
  assert.equal(await serviceExists(), false, `${serviceName} is installed already`);
  assert.ok(!existsSync(logFolder), `${logFolder} exists already`);
  assert.ok(productVersion(upgradeMsi) !== productVersion(msi), 'the upgrade has a version of its own');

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
  const serves = async () => {
    await waitFor(async () => (await serviceState(serviceName)) === 'RUNNING', { timeoutMs: 60000, what: `${serviceName} RUNNING` });
    const reply = await waitFor(() => fetch(`http://127.0.0.1:${port}/version`).then((r) => r.json(), () => null),
      { timeoutMs: 30000, what: `the service answering on ${port}` });
    assert.equal(reply.product, 'selvano-gkt-proxy');
  };
  // The service's configuration as the service manager keeps it (Wine's sc has no qc).
  const serviceConfig = async () =>
    (await windowsCommand('reg', 'query', `HKLM\\System\\CurrentControlSet\\Services\\${serviceName}`)).stdout;
  // A routing file outside the log folder, which the install creates.
  const routes = path.join(scratch, 'hrsproxy-routes.txt');
  writeFileSync(routes, `* 127.0.0.1:${hrsproxyPort}\r\n`);
  const commandLine = (hrsproxy) =>
    `selvano-gkt-proxy.exe "-bind=127.0.0.1:${port}" "-hrsproxy=${hrsproxy}" "-hrsproxy-routes=${programPath(routes)}"`;
  try {
    await t.test('a silent install with BIND, HRSPROXY and HRSPROXY_ROUTES', async () => {
      assert.equal(await install(msi, `BIND=127.0.0.1:${port}`, `HRSPROXY=127.0.0.1:${hrsproxyPort}`,
        `HRSPROXY_ROUTES=${programPath(routes)}`), 0);
      assert.ok(existsSync(path.join(installFolder, 'selvano-gkt-proxy.exe')));
      await serves();
      const config = await serviceConfig();
      assert.match(config, /Start\s+REG_DWORD\s+0x2\r?\n/, config);
      assert.match(config, /DisplayName\s+REG_SZ\s+Selvano GKT Proxy\r?\n/, config);
      assert.match(config, /ObjectName\s+REG_SZ\s+NT AUTHORITY\\LocalService\r?\n/, config);
      assert.ok(config.includes(commandLine(`127.0.0.1:${hrsproxyPort}`)), config);
      const log = readFileSync(logFile, 'latin1');
      assert.match(log, new RegExp(`\\[NOTICE\\] hrsproxy {5}= 127\\.0\\.0\\.1:${hrsproxyPort} \\r\\n`));
      assert.match(log, new RegExp(`\\[NOTICE\\] http_bind {4}= 127\\.0\\.0\\.1:${port} \\r\\n`));
      assert.match(log, /\[NOTICE\] routes {7}= \S+hrsproxy-routes\.txt \(1 rule\) \r\n/);
    });

    await t.test('an upgrade keeps BIND and HRSPROXY_ROUTES and takes a new HRSPROXY', async () => {
      assert.equal(await install(upgradeMsi, `HRSPROXY=localhost:${hrsproxyPort}`), 0);
      await serves();
      const config = await serviceConfig();
      assert.ok(config.includes(commandLine(`localhost:${hrsproxyPort}`)), config);
      const { stdout } = await windowsCommand('reg', 'query', 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall', '/s');
      const versions = [...stdout.matchAll(/DisplayName\s+REG_SZ\s+Selvano GKT Proxy[\s\S]*?DisplayVersion\s+REG_SZ\s+(\S+)/g)].map((m) => m[1]);
      assert.deepEqual(versions, [productVersion(upgradeMsi)], 'only the new version is registered');
      // Wine's upgrade removes the older version without UPGRADINGPRODUCTCODE, and so its log
      // files; Windows keeps them (see the first test). Here the new run's lines must be there.
      assert.match(readFileSync(logFile, 'latin1'), /\[NOTICE\] Starte HTTP-Server\.\.\.\r\n/);
    });

    await t.test('a downgrade is refused and the newer version stays', async () => {
      assert.equal(await install(msi), 1603);
      await serves();
    });

    await t.test('a removal leaves no service and no files', async () => {
      assert.equal(await remove(upgradeMsi), 0);
      assert.equal(await serviceExists(), false, `${serviceName} is left`);
      assert.ok(!existsSync(installFolder), `${installFolder} is left`);
      assert.ok(!existsSync(logFolder), `${logFolder} is left`);
      const settings = await windowsCommand('reg', 'query', 'HKLM\\Software\\selvano-gkt-proxy');
      assert.notEqual(settings.error, null, `the remembered properties are left: ${settings.stdout}`);
      assert.equal(await canConnect(port), false);
    });
  } finally {
    if (existsSync(installFolder)) for (const pkg of [upgradeMsi, msi]) await remove(pkg);
    standin.kill();
    rmSync(logFolder, { recursive: true, force: true });
    rmSync(scratch, { recursive: true, force: true });
  }
});
