// The browsers, and the dialog stack, that the cases of one test file share: started before
// the first case, stopped after the last; the tables run once in each engine.
import { after, before, describe } from 'node:test';

import { ENGINES, launchBrowser } from './browser.mjs';
import { startDialogStack } from './dialog_stack.mjs';

// Runs `body(shared)` as a suite of its own in each engine, `shared.browser` launched for it
// (with `popupBlocker` when asked) and `shared.engine` its entry of ENGINES; at most
// `concurrency` cases at once, as far as the engine allows.
export function describeInEachEngine(title, { popupBlocker = false, concurrency = 1 }, body) {
  for (const engine of ENGINES) {
    const atOnce = Math.min(concurrency === true ? Infinity : concurrency, engine.concurrency);
    describe(`${title}, in ${engine.name}`, { concurrency: atOnce === Infinity ? true : atOnce }, () => {
      const shared = { engine, browser: null };
      before(async () => { shared.browser = await launchBrowser({ engine, popupBlocker }); });
      after(async () => { await shared.browser?.close(); });
      body(shared);
    });
  }
}

// Chromium and one dialog stack, for the cases that only Chromium runs.
export function sharedBrowserAndStack() {
  const shared = { browser: null, stack: null };
  before(async () => {
    [shared.browser, shared.stack] = await Promise.all([launchBrowser(), startDialogStack()]);
  });
  after(async () => {
    await shared.browser?.close();
    await shared.stack?.stop();
  });
  return shared;
}
