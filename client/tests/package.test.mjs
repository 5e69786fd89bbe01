// The package as an integrator gets it: npm pack builds the tarball, which installs offline
// into a scratch host project, imports there as an ES module and as the plain script, and
// type-checks the guide's TypeScript example with the front end's exact tsc.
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

import { VERSION } from '../src/version.js';

const run = promisify(execFile);
const CLIENT = fileURLToPath(new URL('..', import.meta.url));
const tsc = createRequire(new URL('../../frontend/package.json', import.meta.url)).resolve('typescript/bin/tsc');
const npm = (args, cwd) => run('npm', [...args, '--no-audit', '--no-fund', '--loglevel=error'], { cwd });

const SHIPPED = [
  'CHANGELOG.md', 'README.md',
  'dist/gkt-client.d.ts', 'dist/gkt-client.js', 'dist/gkt-client.js.map', 'dist/gkt-client.mjs', 'dist/gkt-client.mjs.map',
  'package.json',
];

// Uses the declarations as a host would get them wrong: each line must fail to compile,
// which shows that the example above them compiled against real types, not `any`.
const MISUSES = `import { createClient, createMockClient, GktClientError } from '@selvano/gkt-client';
// @ts-expect-error xml is a text
void createClient().request({ xml: 1 });
// @ts-expect-error respond answers with a record or a code of the table
createMockClient({ respond: () => 'status999' });
// @ts-expect-error a code of the table
new GktClientError('popup_closd');
`;

const TSCONFIG = {
  compilerOptions: { strict: true, noEmit: true, skipDefaultLibCheck: true, target: 'es2020', lib: ['es2020', 'dom'], module: 'nodenext', moduleResolution: 'nodenext' },
  files: ['example.ts', 'misuses.ts'],
};

// The guide's first TypeScript block.
async function guideExample() {
  const guide = await readFile(path.join(CLIENT, 'README.md'), 'utf8');
  const block = guide.match(/```ts\n([\s\S]*?)```/);
  assert.ok(block, 'the guide has a TypeScript example');
  return block[1];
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
  it('carries the project\'s version, in its name and as VERSION', async () => {
    const cmake = await readFile(path.join(CLIENT, '../CMakeLists.txt'), 'utf8');
    const projectVersion = cmake.match(/project\(selvano-gkt-proxy VERSION ([\d.]+)/)[1];
    assert.deepEqual([packed.version, VERSION], [projectVersion, projectVersion]);
    assert.equal(packed.filename, `selvano-gkt-client-${projectVersion}.tgz`);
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

  it('type-checks the guide\'s example, and refuses misuses', async () => {
    await writeFile(path.join(scratch, 'example.ts'), await guideExample());
    await writeFile(path.join(scratch, 'misuses.ts'), MISUSES);
    await writeFile(path.join(scratch, 'tsconfig.json'), JSON.stringify(TSCONFIG));
    await run(process.execPath, [tsc, '-p', scratch]).catch((error) => assert.fail(`tsc: ${error.stdout}${error.stderr}`));
  });
});
