// Builds the folder the service embeds: our page, the dialog's script and the web libraries it serves.
//
//   node build.mjs OUTDIR [--trusted-domain=D] [--report-dsn=DSN] [--dev-script-url=URL]
//                  [--policy-header=FILE]
//     writes the files that served_files.manifest lists into OUTDIR, and no other (the C++
//     build passes its cache settings here),
//     and the page's Content-Security-Policy as a C++ header into FILE when given. An empty
//     --dev-script-url (every release) builds the page without its development loader;
//   node build.mjs --dev [the same settings]
//     serves the dialog's script at the development address and rebuilds it on every change,
//     so a page whose api_url names 127.0.0.1 runs the working copy without rebuilding the service.
import { createHash } from 'node:crypto';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

import { APIVERSION_REQUEST } from './src/apiversion_request.js';
import { LOOPBACK_CONNECT_SOURCES } from './src/page/service_address.js';
import { templateModule } from './template_module.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// Defaults for builds outside CMake; the C++ build always passes its own values. Without a
// development address the page has no development loader: `--dev` needs one given.
const DEFAULT_SETTINGS = {
  TRUSTED_DOMAIN: 'selvano.example',
  REPORT_DSN: 'https://0123456789abcdef0123456789abcdef@errors.selvano.example/1',
  DEV_SCRIPT_URL: '',
};

// ---------------------------------------------------------------------------------------
// The served web libraries: the exact bytes of the npm releases, with the few changes the
// served copies need. Every size is fixed, so a wrong package or transformation stops the build.

// The stylesheet sits beside its fonts under /static/, so its font references are bare names.
function bareFontReferences(bytes) {
  return Buffer.from(bytes.toString('latin1').replaceAll('../fonts/', ''), 'latin1');
}

// The source maps are not served, so their comment goes. jQuery's copy keeps the line break
// that ends its code and Backbone's does not: the fixed sizes (84245 and 19961) say so.
function withoutSourceMapComment({ keepLineBreak }) {
  return (bytes) => {
    const text = bytes.toString('latin1');
    const lastBreak = text.lastIndexOf('\n');
    if (!text.slice(lastBreak + 1).startsWith('//# sourceMappingURL=')) {
      throw new Error('the last line is not a source-map comment');
    }
    return Buffer.from(text.slice(0, keepLineBreak ? lastBreak + 1 : lastBreak), 'latin1');
  };
}

const asShipped = (bytes) => bytes;

const LIBRARIES = [
  { name: 'bootstrap.min.css', from: 'bootstrap/dist/css/bootstrap.min.css', size: 109473, transform: bareFontReferences },
  { name: 'glyphicons-halflings-regular.eot', from: 'bootstrap/dist/fonts/glyphicons-halflings-regular.eot', size: 20335, transform: asShipped },
  { name: 'glyphicons-halflings-regular.svg', from: 'bootstrap/dist/fonts/glyphicons-halflings-regular.svg', size: 62927, transform: asShipped },
  { name: 'glyphicons-halflings-regular.ttf', from: 'bootstrap/dist/fonts/glyphicons-halflings-regular.ttf', size: 41280, transform: asShipped },
  { name: 'glyphicons-halflings-regular.woff', from: 'bootstrap/dist/fonts/glyphicons-halflings-regular.woff', size: 23320, transform: asShipped },
  { name: 'jquery-2.1.1.min.js', from: 'jquery-2.1.1/dist/jquery.min.js', size: 84245, transform: withoutSourceMapComment({ keepLineBreak: true }) },
  { name: 'backbone-min.js', from: 'backbone-1.1.2/backbone-min.js', size: 19961, transform: withoutSourceMapComment({ keepLineBreak: false }) },
  { name: 'underscore.js', from: 'underscore-1.7.0/underscore.js', size: 47559, transform: asShipped },
  { name: 'raven.min.js', from: 'raven-js/dist/raven.min.js', size: 15734, transform: asShipped },
];

class BuildError extends Error {}

async function readPackageFile(from) {
  try {
    return await readFile(path.join(here, 'node_modules', from));
  } catch (err) {
    if (err.code === 'ENOENT') throw new BuildError(`frontend/node_modules/${from} is missing: run scripts/setup.sh`);
    throw err;
  }
}

async function writeLibrary(file, { name, from, size, transform }) {
  let bytes;
  try {
    bytes = transform(await readPackageFile(from));
  } catch (err) {
    if (err instanceof BuildError) throw err;
    throw new BuildError(`${name} from ${from}: ${err.message}`);
  }
  if (bytes.length !== size) {
    throw new BuildError(`${name} from ${from} has ${bytes.length} bytes, expected exactly ${size}`);
  }
  await writeFile(file, bytes);
}

// ---------------------------------------------------------------------------------------
// The page: frontend/index.html with its {{NAME}} slots filled in.

// A text as a JavaScript string literal that cannot end the inline script it stands in.
function scriptLiteral(text) {
  return JSON.stringify(text).replaceAll('<', '\\u003c');
}

// The content of a non-rendered script block is raw text: it cannot be escaped, only refused.
function rawBlockText(text) {
  if (/<\/script|<!--/i.test(text)) throw new BuildError('the version query cannot stand inside a script block');
  return text;
}

async function renderPage(settings) {
  const template = await readFile(path.join(here, 'index.html'), 'utf8');
  const slots = {
    APIVERSION_REQUEST: rawBlockText(APIVERSION_REQUEST),
    REPORT_DSN: scriptLiteral(settings.REPORT_DSN),
    DEV_SCRIPT_URL: scriptLiteral(settings.DEV_SCRIPT_URL),
  };
  return template.replace(/\{\{(\w+)\}\}/g, (slot, key) => {
    if (!Object.hasOwn(slots, key)) throw new BuildError(`index.html has the unknown slot ${slot}`);
    return slots[key];
  });
}

// ---------------------------------------------------------------------------------------
// The page's Content-Security-Policy. It is made here, with the page, because it names the
// page's inline blocks by their hashes, and those depend on the settings filled in above.
// The service sends it with the page.

// The origin of a setting's address, or nothing for an empty setting.
function originOf(name, address) {
  if (!address) return [];
  try {
    return [new URL(address).origin];
  } catch {
    throw new BuildError(`${name} is not an absolute address: ${address}`);
  }
}

// The style attributes of the error document that Chromium's XML parser makes when the
// dialog reads an answer that is not XML. The document is read for its error and never
// shown; admitting just these two attributes keeps the policy from reporting it.
const XML_PARSER_ERROR_STYLES = [
  'display: block; white-space: pre; border: 2px solid #c77; padding: 0 1em 0 1em; margin: 1em; background-color: #fdd; color: black',
  'font-family:monospace;font-size:12px',
];

function sha256Source(text) {
  return `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
}

// The hashes of the page's inline blocks of one kind. Only blocks without attributes run
// (or style the page): the version query's block is data, the others load a file.
function inlineHashes(page, tag) {
  return [...page.matchAll(new RegExp(`<${tag}>([\\s\\S]*?)</${tag}>`, 'g'))]
    .map(([, content]) => sha256Source(content));
}

function pagePolicy(page, settings) {
  const directives = [
    ['default-src', "'none'"],
    // The served scripts, the development copy where the page can load it, and the page's
    // two inline scripts; never a script that an address or a message names.
    ['script-src', "'self'", ...originOf('DEV_SCRIPT_URL', settings.DEV_SCRIPT_URL), ...inlineHashes(page, 'script')],
    // The stylesheet and the page's inline rules; the dialog sets its progress through the
    // style object, which the policy does not govern.
    ['style-src', "'self'", ...inlineHashes(page, 'style')],
    // No style attribute but those of the XML parser's error document.
    ['style-src-attr', "'unsafe-hashes'", ...XML_PARSER_ERROR_STYLES.map(sha256Source)],
    ['font-src', "'self'"],
    // The error-report client sends its reports as image requests.
    ['img-src', ...originOf('REPORT_DSN', settings.REPORT_DSN)],
    // The service's own origin and the loopback names that api_url may choose, and the
    // error-report server, should its client ever send a report as a call.
    ['connect-src', "'self'", ...LOOPBACK_CONNECT_SOURCES, ...originOf('REPORT_DSN', settings.REPORT_DSN)],
    ['base-uri', "'none'"],
    ['form-action', "'none'"],
    // No other page may show the dialog inside its own and lure clicks onto it.
    ['frame-ancestors', "'none'"],
  ];
  // A directive left without sources (img-src for an empty REPORT_DSN) allows nothing.
  return directives.map((words) => (words.length > 1 ? words : [...words, "'none'"]).join(' ')).join('; ');
}

// The policy as a C++ header for the service; the text is plain ASCII without quotes or
// backslashes, so it stands in a string literal as it is.
function policyHeader(policy) {
  if (!/^[\x20-\x7e]*$/.test(policy) || /["\\]/.test(policy)) throw new BuildError(`the page policy cannot stand in a C++ string: ${policy}`);
  return `// The dialog page's Content-Security-Policy: made by frontend/build.mjs together with the
// page whose inline blocks it names; edit build.mjs or index.html, not this file.
#pragma once

#include <string_view>

namespace service {

inline constexpr std::string_view kPagePolicy = "${policy}";

}  // namespace service
`;
}

// ---------------------------------------------------------------------------------------
// The dialog's script: one bundle with jQuery, Underscore and Backbone inside.

async function loadEsbuild() {
  try {
    return await import('esbuild');
  } catch (err) {
    if (err.code === 'ERR_MODULE_NOT_FOUND') throw new BuildError('esbuild is missing from frontend/node_modules: run scripts/setup.sh');
    throw err;
  }
}

// Each .html template comes into the bundle compiled (template_module.mjs says why).
const compiledTemplates = {
  name: 'compiled-templates',
  setup(esbuild) {
    esbuild.onLoad({ filter: /\.html$/ }, async (args) => ({
      contents: templateModule(await readFile(args.path, 'utf8')),
      loader: 'js',
      resolveDir: path.dirname(args.path),
    }));
  },
};

function bundleOptions(settings) {
  return {
    absWorkingDir: here,
    entryPoints: ['src/app.js'],
    bundle: true,
    format: 'iife',
    plugins: [compiledTemplates],
    define: Object.fromEntries(Object.entries(settings).map(([name, value]) => [name, JSON.stringify(value)])),
    logLevel: 'warning',
  };
}

// ---------------------------------------------------------------------------------------
// The served files: the manifest lists them, for this build, CMake and the asset store alike.

const MANIFEST = 'served_files.manifest';

// The manifest's names lie below the folder that holds OUTDIR, all in OUTDIR itself.
const SERVED_FOLDER = 'static/';

// The names the manifest lists, without their folder.
async function servedNames() {
  const text = await readFile(path.join(here, MANIFEST), 'utf8');
  return text.split('\n').filter((line) => line !== '' && !line.startsWith('#')).map((line) => {
    const [name] = line.split(' ');
    if (!name.startsWith(SERVED_FOLDER) || name.includes('/', SERVED_FOLDER.length)) {
      throw new BuildError(`${MANIFEST} lists ${name}, which is not a file in ${SERVED_FOLDER}`);
    }
    return name.slice(SERVED_FOLDER.length);
  });
}

// Each listed file has a maker here, and each maker a file listed.
function checkMakers(names, makers) {
  const unmade = names.filter((name) => !Object.hasOwn(makers, name));
  if (unmade.length) throw new BuildError(`${MANIFEST} lists ${unmade.join(', ')}, which build.mjs does not make`);
  const unlisted = Object.keys(makers).filter((name) => !names.includes(name));
  if (unlisted.length) throw new BuildError(`build.mjs makes ${unlisted.join(', ')}, which ${MANIFEST} does not list`);
}

async function build(outDir, settings, policyFile) {
  const esbuild = await loadEsbuild();
  const page = await renderPage(settings);
  const makers = {
    'gktproxy.js': (file) => esbuild.build({ ...bundleOptions(settings), outfile: file }),
    'index.html': (file) => writeFile(file, page),
    ...Object.fromEntries(LIBRARIES.map((library) => [library.name, (file) => writeLibrary(file, library)])),
  };
  const names = await servedNames();
  checkMakers(names, makers);
  await mkdir(outDir, { recursive: true });
  for (const name of names) await makers[name](path.join(outDir, name));
  if (policyFile) {
    await mkdir(path.dirname(policyFile), { recursive: true });
    await writeFile(policyFile, policyHeader(pagePolicy(page, settings)));
  }
}

async function serveForDevelopment(settings) {
  if (!settings.DEV_SCRIPT_URL) throw new BuildError('the development server needs a --dev-script-url');
  const url = new URL(settings.DEV_SCRIPT_URL);
  if (url.protocol !== 'http:' || !url.pathname.endsWith('.js') || !url.port) {
    throw new BuildError(`the development address ${url} must be http with a port and end in .js`);
  }
  const esbuild = await loadEsbuild();
  const context = await esbuild.context({
    ...bundleOptions(settings),
    outdir: 'dev',
    entryNames: url.pathname.slice(1, -'.js'.length),
    write: false,
    sourcemap: 'linked',
  });
  await context.watch();
  await context.serve({ host: url.hostname, port: Number(url.port) });
  console.log(`Serving ${url} and rebuilding on change; open the page with api_url=http://127.0.0.1:PORT.`);
}

function parseCommandLine() {
  const { values, positionals } = parseArgs({
    allowPositionals: true,
    options: {
      dev: { type: 'boolean', default: false },
      'trusted-domain': { type: 'string', default: DEFAULT_SETTINGS.TRUSTED_DOMAIN },
      'report-dsn': { type: 'string', default: DEFAULT_SETTINGS.REPORT_DSN },
      'dev-script-url': { type: 'string', default: DEFAULT_SETTINGS.DEV_SCRIPT_URL },
      'policy-header': { type: 'string' },
    },
  });
  const settings = {
    TRUSTED_DOMAIN: values['trusted-domain'],
    REPORT_DSN: values['report-dsn'],
    DEV_SCRIPT_URL: values['dev-script-url'],
  };
  if (!values.dev && positionals.length !== 1) throw new BuildError('usage: node build.mjs OUTDIR [settings] | --dev [settings]');
  return { dev: values.dev, outDir: positionals[0], settings, policyFile: values['policy-header'] };
}

try {
  const { dev, outDir, settings, policyFile } = parseCommandLine();
  if (dev) await serveForDevelopment(settings);
  else await build(path.resolve(outDir), settings, policyFile && path.resolve(policyFile));
} catch (err) {
  console.error(`frontend build failed: ${err.message}`);
  process.exit(1);
}
