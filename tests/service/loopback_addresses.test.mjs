// Black-box tests of the two loopback addresses: browsers try ::1 first for "localhost", so
// the service holds the same port on 127.0.0.1 and on ::1, and a start in which another
// program holds either of them fails.
import assert from 'node:assert/strict';
import net from 'node:net';
import { describe, test } from 'node:test';

import { emulator, freePort, makeHomeDrive, runToExit, servicePath, startService } from './lib/harness.mjs';

function listenOn(host, port) {
  return new Promise((resolve, reject) => {
    const server = net.createServer((socket) => socket.destroy());
    server.once('error', reject);
    server.listen({ host, port, ipv6Only: true }, () => resolve(server));
  });
}

const versionAt = async (origin) => (await fetch(`${origin}/version`)).json();

describe('the loopback addresses', () => {
  test('a loopback bind answers /version on 127.0.0.1 and on ::1', async () => {
    const service = await startService();
    try {
      const expected = { product: 'selvano-gkt-proxy', version: '1.0.3', release_date: '2016-09-08' };
      assert.deepEqual(await versionAt(`http://127.0.0.1:${service.port}`), expected);
      assert.deepEqual(await versionAt(`http://[::1]:${service.port}`), expected);
      assert.deepEqual(await versionAt(`http://localhost:${service.port}`), expected);
    } finally {
      await service.stop();
    }
  });

  for (const { bind, held, heldAddress } of [
    { bind: '127.0.0.1', held: '::1', heldAddress: (port) => `[::1]:${port}` },
    { bind: '[::1]', held: '127.0.0.1', heldAddress: (port) => `127.0.0.1:${port}` },
  ]) {
    test(`-bind=${bind}:PORT fails to start when another program listens on ${held}:PORT first`, async () => {
      const port = await freePort();
      const other = await listenOn(held, port);
      try {
        const { code, stdout, stderr } = await runToExit(servicePath, [`-bind=${bind}:${port}`], { env: { HOMEDRIVE: makeHomeDrive() } });
        const output = stdout + stderr;
        assert.equal(code, 1, output);
        assert.match(output, new RegExp(
          ` main ▶ CRITICAL  HTTP Serverfehler: listen tcp ${heldAddress(port).replace(/[[\]]/g, '\\$&')}: bind: [^\\n]+\\n`));
        // Which program holds it, where the system tells: this test's own process on Linux.
        const cause = `Ursache: Port ${port} wird bereits von einem anderen Programm benutzt`;
        assert.ok(output.includes(emulator ? cause : `${cause}: node (PID ${process.pid})`), output);
      } finally {
        other.close();
      }
    });
  }
});
