// Black-box tests of a log path that another program has turned into something else: a
// FIFO, with or without a reader, or a symbolic link, dangling or to an existing file. The
// service never writes there and never waits on it: at start it ends as for a file it
// cannot open; while it runs it writes on in the file open before, says so once, and opens
// a file at the path again once the path is clear.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { closeSync, constants, existsSync, openSync, readFileSync, readSync, renameSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { emulator, freePort, logFilePath, makeHomeDrive, postXml, runToExit, servicePath, startService, waitFor } from './lib/harness.mjs';

const skip = emulator ? 'POSIX file types and links' : false;
const planterText = 'the planter\'s own file\n';

// What a program can put at the path. `plant` returns what the test checks afterwards:
// nothing of the log reached the planter.
const planted = [
  {
    name: 'a FIFO without a reader',
    reason: 'not a regular file',
    plant: (file) => {
      execFileSync('mkfifo', [file]);
      return { untouched: () => {}, remove: () => rmSync(file) };
    },
  },
  {
    name: 'a FIFO with a reader',
    reason: 'not a regular file',
    plant: (file) => {
      execFileSync('mkfifo', [file]);
      const reader = openSync(file, constants.O_RDONLY | constants.O_NONBLOCK);
      return {
        untouched: () => {
          const buffer = Buffer.alloc(4096);
          let got = 0;
          try { got = readSync(reader, buffer); } catch (error) { if (error.code !== 'EAGAIN') throw error; }
          assert.equal(buffer.subarray(0, got).toString('latin1'), '', 'nothing came through the FIFO');
        },
        remove: () => { closeSync(reader); rmSync(file); },
      };
    },
  },
  {
    name: 'a dangling symbolic link',
    reason: 'a symbolic link, which is not followed',
    plant: (file) => {
      const target = path.join(path.dirname(file), 'target-to-be.txt');
      symlinkSync(target, file);
      return { untouched: () => assert.ok(!existsSync(target), 'no file made at the target'), remove: () => rmSync(file) };
    },
  },
  {
    name: 'a symbolic link to an existing file',
    reason: 'a symbolic link, which is not followed',
    plant: (file) => {
      const target = path.join(path.dirname(file), 'planters-file.txt');
      writeFileSync(target, planterText);
      symlinkSync(target, file);
      return { untouched: () => assert.equal(readFileSync(target, 'latin1'), planterText), remove: () => rmSync(file) };
    },
  },
];

function getVersion(port) {
  return new Promise((resolve, reject) => {
    const request = http.get({ host: '127.0.0.1', port, path: '/version', agent: false }, (reply) => {
      reply.resume();
      reply.on('end', () => resolve(reply.statusCode));
    });
    request.setTimeout(5000, () => request.destroy(new Error('no answer to /version')));
    request.on('error', reject);
  });
}

describe('a log path that another program has redirected', { skip }, () => {
  const homes = [];
  const newHome = () => { const home = makeHomeDrive(); homes.push(home); return home; };
  after(() => { for (const home of homes) rmSync(home, { recursive: true, force: true }); });

  for (const { name, reason, plant } of planted) {
    test(`${name} at the start: refused as a file that cannot be opened`, async () => {
      const home = newHome();
      const file = logFilePath(home);
      const thing = plant(file);
      try {
        const { code, stdout, stderr } = await runToExit(servicePath, [`-bind=127.0.0.1:${await freePort()}`], { env: { HOMEDRIVE: home } });
        assert.equal(code, 1);
        assert.equal(stderr, `error opening log file: open ${file}: ${reason}\n`);
        assert.equal(stdout, '', 'nothing is logged');
        thing.untouched();
      } finally {
        thing.remove();
      }
    });

    test(`${name} while the service runs: the lines stay in the open file, said once, until the path is clear`, async () => {
      const home = newHome();
      const file = logFilePath(home);
      const service = await startService({ home, hrsproxy: '127.0.0.1:9' });
      const moved = `${file}.moved`;
      let thing;
      try {
        await waitFor(() => readFileSync(file, 'latin1').includes('Starte HTTP-Server...'), { what: 'the start-up lines' });
        renameSync(file, moved);
        thing = plant(file);
        // The path is looked at once a second at most: requests for three seconds see it
        // refused three times or more.
        const refusedLine = ` noteLogFile ▶ NOTICE  Cannot open the log file anew, writing on in the file open before: open ${file}: ${reason}\n`;
        const deadline = Date.now() + 3000;
        for (let n = 0; Date.now() < deadline; n++) {
          assert.equal((await postXml(service.port, `<during n="${n}"/>`)).record.status, 520);
          assert.equal(await getVersion(service.port), 200);
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
        await waitFor(() => service.output().stderr.includes(refusedLine), { what: 'the refusal on the console' });
        assert.equal(service.output().stderr.split(refusedLine).length, 2, 'said once');
        thing.untouched();
        assert.match(readFileSync(moved, 'latin1'), /<during n="0"\/>[^]*\]\[noteLogFile\]\[NOTICE\] Cannot open the log file anew/, 'the open file took the lines');

        thing.remove();
        thing = null;
        await waitFor(async () => {
          assert.equal((await postXml(service.port, '<after/>')).record.status, 520);
          return existsSync(file) && readFileSync(file, 'latin1').includes('<after/>');
        }, { timeoutMs: 10000, intervalMs: 200, what: 'a request logged in a new file at the path' });
        assert.match(readFileSync(file, 'latin1'), /\]\[noteLogFile\]\[NOTICE\] Opened the log file anew at /);
      } finally {
        thing?.remove();
        await service.stop();
      }
    });
  }
});
