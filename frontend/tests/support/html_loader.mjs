// Module hook for the unit tests: imports an .html template as its compiled function, as the bundler does.
import { readFile } from 'node:fs/promises';

import { templateModule } from '../../template_module.mjs';

export async function load(url, context, nextLoad) {
  if (!url.endsWith('.html')) return nextLoad(url, context);
  const text = await readFile(new URL(url), 'utf8');
  return { format: 'module', source: templateModule(text), shortCircuit: true };
}
