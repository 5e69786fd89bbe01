// The plain script's entry: the library as the global SelvanoGkt. Assigned to the global
// object rather than declared, so that it is global also where a bundler wraps the script
// as a module, as it does for `import '@selvano/gkt-client/script'`.
import * as SelvanoGkt from './gkt-client.js';

globalThis.SelvanoGkt = SelvanoGkt;
