// Tests of the group policy template: every text and presentation it names exists in each
// language, and each policy writes one value of the service's policy key. (Under Wine,
// msi_package.test.mjs writes those values and watches the service take them.)
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { adml, admx, any, languages, policyValues, select } from './lib/policy_template.mjs';

const references = (kind) => [...new Set(select(admx, `//@*[starts-with(., '$(${kind}.')]`)
  .map((value) => value.slice(kind.length + 3, -1)))].sort();

test('each policy sets one value of the key the service reads', () => {
  assert.deepEqual(policyValues(), [
    { name: 'Bind', key: 'Software\\Policies\\Selvano\\GKT Proxy', valueName: 'Bind' },
    { name: 'HrsProxy', key: 'Software\\Policies\\Selvano\\GKT Proxy', valueName: 'HrsProxy' },
    { name: 'HrsProxyRoutes', key: 'Software\\Policies\\Selvano\\GKT Proxy', valueName: 'HrsProxyRoutes' },
  ]);
  assert.deepEqual(select(admx, `${any('policy')}/@class`), ['Machine', 'Machine', 'Machine']);
});

for (const language of languages) {
  test(`${language}: every text and presentation the template names, and nothing else`, () => {
    const file = adml(language);
    assert.deepEqual([...select(file, `${any('string')}/@id`)].sort(), references('string'));
    assert.deepEqual([...select(file, `${any('presentation')}/@id`)].sort(), references('presentation'));
    // Each text box belongs to the text element of its policy.
    for (const id of references('presentation')) {
      const elements = select(admx, `${any('policy')}[@presentation='$(presentation.${id})']//${any('text').slice(2)}/@id`);
      assert.deepEqual(select(file, `${any('presentation')}[@id='${id}']/${any('textBox').slice(2)}/@refId`), elements, id);
    }
    for (const id of select(file, `${any('string')}/@id`)) {
      assert.notEqual(select(file, `${any('string')}[@id='${id}']/text()`).join('').trim(), '', `${language} ${id} is empty`);
    }
  });
}
