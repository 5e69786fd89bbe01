// Loads the dialog's modules into a jsdom page, so the unit tests run them as the browser would.
import { register } from 'node:module';
import { JSDOM } from 'jsdom';

register('./html_loader.mjs', import.meta.url);

const dom = new JSDOM('<!DOCTYPE html><body><div id="GKTDialog" class="modal-dialog"></div></body>', {
  url: 'http://localhost:7501/?popup=1',
  pretendToBeVisual: true,
});
// jQuery binds to the window it finds when it is first loaded, so this comes before any import.
globalThis.window = dom.window;
globalThis.document = dom.window.document;
// jQuery's XML parser names the parser as a free identifier, which Node resolves globally.
globalThis.DOMParser = dom.window.DOMParser;

export const $ = (await import('jquery')).default;
export const ProxyDialogApp = (await import('../../src/models/ProxyDialogApp.js')).default;
export const ProxyDialogView = (await import('../../src/views/ProxyDialogView.js')).default;

// Console lines the dialog writes while `run` runs, one text per call.
export async function captureConsole(run) {
  const lines = [];
  const original = { log: console.log, error: console.error };
  console.log = console.error = (...args) => lines.push(args.map(String).join(' '));
  try {
    await run();
  } finally {
    Object.assign(console, original);
  }
  return lines;
}

// An error-report client that keeps what it was given.
export function fakeReporter() {
  const reports = [];
  return {
    reports,
    captureException(error, options) {
      reports.push({ message: `${error.name}: ${error.message}`, extra: options.extra });
    },
  };
}

// Replaces jQuery's ajax with calls that the test settles by hand; returns the calls made.
export function fakeAjax() {
  const calls = [];
  $.ajax = (options) => {
    const deferred = $.Deferred();
    // As jQuery does: the body, the status text, and the request object with its headers.
    const xhr = (headers) => ({ getResponseHeader: (name) => headers[name.toLowerCase()] ?? null });
    calls.push({
      options,
      answer: (body, headers = {}) => deferred.resolve(body, 'success', xhr(headers)),
      fail: () => deferred.reject({}, 'error', ''),
    });
    return deferred.promise();
  };
  return calls;
}
