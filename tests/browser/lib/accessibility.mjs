// axe-core's checks of the dialog in Chromium: what a screen-reader or keyboard user would trip over.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

import { policyViolations } from './browser.mjs';

const require = createRequire(new URL('../../../frontend/package.json', import.meta.url));
const AXE_SOURCE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// Rules the dialog does not meet on purpose, each with the reason.
const EXCEPTIONS = {
  // The page is the dialog, named by its title (role dialog, labelled by the heading); the
  // title is the level-4 heading that the dialog's markup has always used, and a level-one
  // heading would tell a screen-reader user nothing the dialog's name does not.
  'page-has-heading-one': 'the dialog is named by its level-4 title',
};

// Runs every rule of axe-core on the page as it stands and fails with each violation that
// is not an exception, naming the rule and the elements. The checker is handed to the page
// through the browser's developer interface, so the page's policy stays as it is; the
// check also fails when the policy refused anything.
export async function assertAccessible(page, what) {
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.evaluate(AXE_SOURCE);
  const violations = await page.evaluate(async () => {
    const results = await window.axe.run(document, { resultTypes: ['violations'] });
    return results.violations.map((v) => ({ id: v.id, targets: v.nodes.map((node) => node.target.join(' ')) }));
  });
  const unexpected = violations.filter((v) => !Object.hasOwn(EXCEPTIONS, v.id));
  assert.deepEqual(unexpected.map((v) => `${v.id}: ${v.targets.join(', ')}`), [], `accessibility of ${what}`);
  assert.deepEqual(await policyViolations(page), [], `policy while checking ${what}`);
}
