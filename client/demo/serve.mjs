// Starts the demo host application on http://app.localhost:PORT/ (8090 unless --port says
// otherwise), after building the client library. With scripts/run.sh running, its button
// opens the dialog of the service on localhost:7501.
//
//   node client/demo/serve.mjs [--port=N]
import { parseArgs } from 'node:util';

import { buildClient } from '../build.mjs';
import { demoPages, startHostServer } from './server.mjs';

const { values } = parseArgs({ options: { port: { type: 'string', default: '8090' } } });

try {
  await buildClient();
  const host = await startHostServer({ port: Number(values.port), pages: await demoPages() });
  console.log(`Demo host application: ${host.origin}/`);
  console.log(`  ${host.origin}/?coop=same-origin shows what that opener policy does; ?dialog=URL names another dialog address`);
} catch (err) {
  console.error(`demo failed: ${err.message}`);
  process.exit(1);
}
