// One service under test with its own fake HRSProxy, each on a free loopback port.
import { freePort, startService } from '../../service/lib/harness.mjs';
import { startFakeHrsProxy } from './fake_hrsproxy.mjs';

// Starts the peer (scripted by `answer`) and the service that forwards to it. With
// `hrsproxyDown` the service points at a port where nothing listens.
export async function startDialogStack({ answer, hrsproxyDown = false } = {}) {
  const peer = await startFakeHrsProxy({ answer });
  const hrsproxy = hrsproxyDown ? `127.0.0.1:${await freePort()}` : peer.address;
  const service = await startService({ hrsproxy });
  // The dialog is opened under "localhost": an address with 127.0.0.1 in it loads the
  // development copy of the script.
  const origin = `http://localhost:${service.port}`;
  return {
    peer,
    hrsproxy,
    service,
    origin,
    popupUrl: (query = '') => `${origin}/?popup=1${query}`,
    stop: async () => { await service.stop(); await peer.close(); },
  };
}
