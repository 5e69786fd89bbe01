// The group policy template in packaging/windows/PolicyDefinitions, read with xmllint (which
// also refuses a file that is not well-formed XML).
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const templateFolder = path.join(path.dirname(fileURLToPath(import.meta.url)), '../../../packaging/windows/PolicyDefinitions');
export const templateName = 'selvano-gkt-proxy';
export const languages = ['en-US', 'de-DE'];

// The values of an attribute or the texts that an XPath expression selects, in document order.
export function select(file, expression) {
  let output;
  try {
    output = execFileSync('xmllint', ['--xpath', expression, file], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (error) {
    // xmllint ends with status 10 when the expression selects nothing.
    if (error.status === 10) return [];
    throw error;
  }
  const attributes = [...output.matchAll(/ [\w:]+="([^"]*)"/g)].map((m) => m[1]);
  return attributes.length ? attributes : output.split('\n').filter(Boolean);
}

// Elements by local name: the template's namespace is a default namespace, which XPath 1
// cannot name.
export const any = (name) => `//*[local-name()='${name}']`;

export const admx = path.join(templateFolder, `${templateName}.admx`);
export const adml = (language) => path.join(templateFolder, language, `${templateName}.adml`);

// Each policy's registry key (under HKLM) and value name, as group policy writes them.
export function policyValues() {
  return select(admx, `${any('policy')}/@name`).map((name) => {
    const policy = `${any('policy')}[@name='${name}']`;
    const [key] = select(admx, `${policy}/@key`);
    const [valueName] = select(admx, `${policy}//${any('text').slice(2)}/@valueName`);
    return { name, key, valueName };
  });
}
