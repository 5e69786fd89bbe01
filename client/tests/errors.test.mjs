// Unit tests of the error table: the dialog's codes carry the texts the dialog itself shows,
// the dialog's free texts get codes of their own, and the integrator's guide lists the table
// as the library has it.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { describe, it } from 'node:test';

import { ERROR_CODES, ERRORS, GktClientError, dialogError } from '../src/errors.js';
import { browserProblemText } from '../../frontend/src/page/browser_check.js';

const require = createRequire(new URL('../../frontend/package.json', import.meta.url));
const _ = require('underscore');

// The paragraphs the dialog shows in Error for one flag, as one text: its template, rendered
// as the view renders it. The flag's paragraphs are plain text, and the developer list
// that follows them has none.
async function dialogParagraphs(flag) {
  const source = await readFile(new URL('../../frontend/src/templates/proxy_dialog.html', import.meta.url), 'utf8');
  const html = _.template(source, { variable: 'dialog' })({ state: 'Error', stateError: true, popup: true, [flag]: true, errorTextHtml: '', cardTypeText: '-' });
  return [...html.matchAll(/<p>([^<]*)<\/p>/g)].map(([, text]) => _.unescape(text)).join(' ');
}

describe('the dialog\'s own codes', () => {
  // Each named after the flag whose text the dialog shows; the refusal of an origin has a
  // text of its own, which names the origin.
  const dialogCodes = Object.keys(ERRORS).filter((code) => ERRORS[code].dialog && code !== 'untrusted_origin');

  for (const code of dialogCodes) {
    it(`${code} carries the text the dialog shows for it`, async () => {
      const error = dialogError(code);
      assert.equal(error.code, code);
      assert.equal(error.dialogText, undefined);
      assert.equal(error.userMessage, await dialogParagraphs(code));
    });
  }
});

describe('the dialog\'s diagnosis', () => {
  it('comes with its codes and its free texts, and only as a text', () => {
    const diagnosis = 'selvano-gkt-proxy\n-----------------\nerrorCode: status520';
    assert.equal(dialogError('status520', diagnosis).diagnosis, diagnosis);
    assert.deepEqual([dialogError('timeoutInterval called', diagnosis).diagnosis, dialogError('x', diagnosis).dialogText],
      [diagnosis, 'x']);
    assert.equal(dialogError('status520').diagnosis, undefined);
    assert.equal(dialogError('status520', { not: 'a text' }).diagnosis, undefined);
  });
});

describe('the dialog\'s refusal of a page\'s origin', () => {
  it('is untrusted_origin, sent bare, with the cause in the message', () => {
    const error = dialogError('untrusted_origin');
    assert.deepEqual([error.code, error.dialogText, error.retryable], ['untrusted_origin', undefined, false]);
    assert.match(error.message, /TRUSTED_DOMAIN: the service was built for another domain than this page's host$/);
  });
});

describe('ERROR_CODES', () => {
  it('lists every code of the table, frozen', () => {
    assert.deepEqual(ERROR_CODES, Object.keys(ERRORS));
    assert.ok(Object.isFrozen(ERROR_CODES));
  });
});

describe('the dialog\'s free texts', () => {
  const texts = [
    { text: 'timeoutInterval called', code: 'service_timeout' },
    { text: 'HTTP-Fehler bei der Anfrage', code: 'service_call_failed' },
    { text: 'Versionsnummer fehlt', code: 'hrsproxy_version_missing' },
    { text: 'Unbekannter Fehler', code: 'unknown_status' },
    { text: 'Received message from invalid origin: https://evil.example', code: 'untrusted_origin' },
    { text: browserProblemText({}), code: 'browser_unsupported' },
    // Texts the table does not know, and a library code's name coming from the dialog.
    { text: 'Konnte Antwort nicht verarbeiten: Invalid XML', code: 'dialog_error' },
    { text: 'timeout', code: 'dialog_error' },
    { text: 'busy', code: 'dialog_error' },
    { text: 42, code: 'dialog_error', dialogText: '42' },
  ];
  for (const { text, code, dialogText = text } of texts) {
    it(`gives ${code} for "${text}", keeping the text`, () => {
      const error = dialogError(text);
      assert.ok(error instanceof GktClientError);
      assert.deepEqual([error.code, error.dialogText], [code, dialogText]);
      assert.ok(error.message.includes(dialogText), error.message);
      assert.equal(error.userMessage, ERRORS[code].userMessage);
    });
  }
});

describe('GktClientError', () => {
  it('is an Error with the table\'s entry and the given fields', () => {
    const error = new GktClientError('popup_closed', { answered: true });
    assert.ok(error instanceof Error);
    assert.deepEqual(
      [error.name, error.code, error.message, error.retryable, error.answered],
      ['GktClientError', 'popup_closed', 'The dialog window was closed while the dialog was working', true, true],
    );
    assert.match(error.userMessage, /^Das Fenster der GKT Schnittstelle wurde geschlossen/);
  });

  it('refuses a code outside the table', () => {
    assert.throws(() => new GktClientError('popup_closd'), { name: 'TypeError', message: /popup_closd/ });
  });
});

// The guide's table: | `code` | meaning | what to tell the user | retry | what to check |
describe('the integrator\'s guide', () => {
  it('lists every code with the library\'s user text and retry advice, and no other code', async () => {
    const guide = await readFile(new URL('../README.md', import.meta.url), 'utf8');
    const rows = guide.split('\n').filter((line) => /^\| `\w+` \|/.test(line)).map((line) => line.split(' | ').map((cell) => cell.replace(/^\| |`| \|$/g, '')));
    const documented = Object.fromEntries(rows.map(([code, , userMessage, retry]) => [code, { userMessage, retryable: retry === 'yes' }]));
    const inLibrary = Object.fromEntries(Object.entries(ERRORS).map(([code, { userMessage, retryable }]) => [code, { userMessage, retryable }]));
    assert.deepEqual(documented, inLibrary);
  });
});
