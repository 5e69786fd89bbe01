// The package as an integrator gets it: npm pack builds the tarball, which installs offline
// into a scratch host project, imports there as an ES module and as the plain script, is
// bundled there with esbuild, and type-checks the guide's TypeScript examples with the
// front end's exact tsc.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import vm from 'node:vm';
import { after, before, describe, it } from 'node:test';

import { APIVERSION_REQUEST } from '../../frontend/src/apiversion_request.js';
import { VERSION } from '../src/version.js';

const run = promisify(execFile);
const CLIENT = fileURLToPath(new URL('..', import.meta.url));
const frontendRequire = createRequire(new URL('../../frontend/package.json', import.meta.url));
const tsc = frontendRequire.resolve('typescript/bin/tsc');
const esbuild = frontendRequire('esbuild');
const npm = (args, cwd) => run('npm', [...args, '--no-audit', '--no-fund', '--loglevel=error'], { cwd });

const SHIPPED = [
  'CHANGELOG.md', 'README.md',
  'dist/gkt-client-script.d.ts', 'dist/gkt-client.d.ts', 'dist/gkt-client.js', 'dist/gkt-client.js.map', 'dist/gkt-client.mjs', 'dist/gkt-client.mjs.map',
  'package.json',
];

// Uses the declarations as a host would get them wrong: each line must fail to compile,
// which shows that the example above them compiled against real types, not `any`.
const MISUSES = `import { createClient, createMockClient, ERROR_CODES, GktClientError } from '@selvano/gkt-client';
import '@selvano/gkt-client/script';
// @ts-expect-error xml is a text
void createClient().request({ xml: 1 });
// @ts-expect-error the window must open a popup
createClient({ window: { location: { href: '' }, open: () => 1, addEventListener() {}, removeEventListener() {} } });
// @ts-expect-error the list is frozen
ERROR_CODES.push('status999');
// @ts-expect-error the global is the library
void SelvanoGkt.createClients;
// The real window and the global, as a page has them.
void SelvanoGkt.createClient({ window });
void window.SelvanoGkt.VERSION;
// @ts-expect-error respond answers with a record or a code of the table
createMockClient({ respond: () => 'status999' });
// @ts-expect-error a code of the table
new GktClientError('popup_closd');
`;

const tsconfig = (files) => ({
  compilerOptions: { strict: true, noEmit: true, skipDefaultLibCheck: true, target: 'es2020', lib: ['es2020', 'dom'], module: 'nodenext', moduleResolution: 'nodenext' },
  files,
});

const guide = () => readFile(path.join(CLIENT, 'README.md'), 'utf8');

// The guide's code blocks of one language.
async function guideBlocks(language) {
  return [...(await guide()).matchAll(new RegExp('```' + language + '\\n([\\s\\S]*?)```', 'g'))].map(([, code]) => code);
}

let scratch;
let packed;
before(async () => {
  scratch = await mkdtemp(path.join(os.tmpdir(), 'gkt-client-host-'));
  const { stdout } = await npm(['pack', '--json', '--pack-destination', scratch], CLIENT);
  [packed] = JSON.parse(stdout);
  await writeFile(path.join(scratch, 'package.json'), JSON.stringify({ name: 'scratch-host', private: true, type: 'module' }));
  await npm(['install', '--offline', '--ignore-scripts', path.join(scratch, packed.filename)], scratch);
});
after(() => rm(scratch, { recursive: true, force: true }));

describe('the package', () => {
  it('carries its own version, in its name, as VERSION and atop its changelog', async () => {
    const { version } = JSON.parse(await readFile(path.join(CLIENT, 'package.json'), 'utf8'));
    assert.match(version, /^\d+\.\d+\.\d+$/);
    assert.deepEqual([packed.version, VERSION], [version, version]);
    assert.equal(packed.filename, `selvano-gkt-client-${version}.tgz`);
    const changelog = await readFile(path.join(CLIENT, 'CHANGELOG.md'), 'utf8');
    assert.equal(changelog.match(/^## (\S+)$/m)[1], version);
    assert.ok((await guide()).includes(packed.filename), 'the guide names the tarball');
  });

  it('ships the builds with their maps, the declarations and the changelog, and no sources', () => {
    assert.deepEqual(packed.files.map((file) => file.path).sort(), SHIPPED);
  });

  it('imports in Node as an ES module and settles a mock request', async () => {
    const script = `import { VERSION, createClient, createMockClient } from '@selvano/gkt-client';
      const mock = createMockClient({ respond: () => ({ status: 200, message: 'OK', xml: '<a/>' }) });
      const record = await mock.request({ xml: '<r/>' });
      const refused = await createClient().request({ xml: '<r/>' }).catch((error) => error.code);
      console.log(JSON.stringify({ VERSION, record, refused }));`;
    const { stdout } = await run(process.execPath, ['--input-type=module', '-e', script], { cwd: scratch });
    assert.deepEqual(JSON.parse(stdout), { VERSION, record: { status: 200, message: 'OK', xml: '<a/>' }, refused: 'invalid_request' });
  });

  it('runs as a plain script that defines SelvanoGkt, each build naming its source map', async () => {
    const dist = path.join(scratch, 'node_modules/@selvano/gkt-client/dist');
    const context = {};
    vm.runInNewContext(await readFile(path.join(dist, 'gkt-client.js'), 'utf8'), context);
    assert.equal(context.SelvanoGkt.VERSION, VERSION);
    assert.equal(typeof context.SelvanoGkt.createClient, 'function');
    for (const build of ['gkt-client.js', 'gkt-client.mjs']) {
      assert.match(await readFile(path.join(dist, build), 'utf8'), new RegExp(`//# sourceMappingURL=${build}\\.map\\n$`));
      const map = JSON.parse(await readFile(path.join(dist, `${build}.map`), 'utf8'));
      assert.ok(map.sources.includes('../src/session.js') && map.sourcesContent.every((text) => text.length > 0), build);
    }
  });

  it('keeps the plain script in a bundle that imports it for its effect, which then defines SelvanoGkt', async () => {
    await writeFile(path.join(scratch, 'page.js'), "import '@selvano/gkt-client/script';\n");
    const { outputFiles, warnings } = await esbuild.build({
      entryPoints: [path.join(scratch, 'page.js')], absWorkingDir: scratch, bundle: true, format: 'iife', write: false, logLevel: 'silent',
    });
    assert.deepEqual(warnings.map((warning) => warning.text), []);
    const context = {};
    vm.runInNewContext(outputFiles[0].text, context);
    assert.equal(context.SelvanoGkt?.VERSION, VERSION);
    assert.equal(typeof context.SelvanoGkt.createClient, 'function');
  });

  it('type-checks the guide\'s examples (one with a typed fake window), and refuses misuses', async () => {
    const examples = await guideBlocks('ts');
    assert.ok(examples.length >= 2, 'the guide has its TypeScript examples');
    const files = examples.map((code, i) => `example-${i + 1}.ts`);
    await Promise.all(examples.map((code, i) => writeFile(path.join(scratch, files[i]), code)));
    await writeFile(path.join(scratch, 'misuses.ts'), MISUSES);
    await writeFile(path.join(scratch, 'tsconfig.json'), JSON.stringify(tsconfig([...files, 'misuses.ts'])));
    await run(process.execPath, [tsc, '-p', scratch]).catch((error) => assert.fail(`tsc: ${error.stdout}${error.stderr}`));
  });

  it('shows the dialog\'s own version query as the request XML', async () => {
    const [block] = (await guideBlocks('js')).filter((code) => code.includes('VERSION_QUERY'));
    const query = new Function(`${block.slice(0, block.indexOf(';') + 1)} return VERSION_QUERY;`)();
    assert.equal(query, APIVERSION_REQUEST);
  });
});
