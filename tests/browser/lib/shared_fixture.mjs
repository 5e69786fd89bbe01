// The browser and the dialog stack that the cases of one test file share: started before
// the first case, stopped after the last.
import { after, before } from 'node:test';

import { launchBrowser } from './browser.mjs';
import { startDialogStack } from './dialog_stack.mjs';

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
