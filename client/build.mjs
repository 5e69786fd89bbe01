// Builds the client library for host applications into client/dist/: an ES module, a plain
// script with the global SelvanoGkt, each with its source map, and the type declarations of both.
// esbuild comes from the front end's packages, so the two share one lock file. `npm pack`
// runs this first (prepack), so a tarball always holds the sources' state.
//
//   node client/build.mjs
import { copyFile, mkdir, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.join(here, 'dist');
const require = createRequire(path.join(here, '../frontend/package.json'));

function loadEsbuild() {
  try {
    return require('esbuild');
  } catch (err) {
    if (err.code === 'MODULE_NOT_FOUND') throw new Error('esbuild is missing from frontend/node_modules: run scripts/setup.sh');
    throw err;
  }
}

// Old enough for every browser the dialog supports, so hosts need no transpiling of their
// own. The maps carry the sources, which the package does not ship otherwise.
const COMMON = {
  bundle: true,
  minify: true,
  sourcemap: true,
  sourcesContent: true,
  target: 'es2017',
  logLevel: 'warning',
};

// Writes the six files afresh; the demo server calls this too, so it always serves the
// sources' state.
export async function buildClient() {
  const esbuild = loadEsbuild();
  await rm(dist, { recursive: true, force: true });
  await mkdir(dist, { recursive: true });
  await esbuild.build({ ...COMMON, entryPoints: [path.join(here, 'src/gkt-client.js')], format: 'esm', outfile: path.join(dist, 'gkt-client.mjs') });
  await esbuild.build({ ...COMMON, entryPoints: [path.join(here, 'src/script.js')], format: 'iife', outfile: path.join(dist, 'gkt-client.js') });
  for (const declarations of ['gkt-client.d.ts', 'gkt-client-script.d.ts']) {
    await copyFile(path.join(here, 'src', declarations), path.join(dist, declarations));
  }
  return dist;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    await buildClient();
  } catch (err) {
    console.error(`client build failed: ${err.message}`);
    process.exit(1);
  }
}
