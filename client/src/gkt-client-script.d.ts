// Type declarations of the plain script (`@selvano/gkt-client/script`): it defines the global SelvanoGkt.
import type * as GktClient from './gkt-client.js';

declare global {
  /** The library, as the plain script defines it. */
  var SelvanoGkt: typeof GktClient;
}

export {};
