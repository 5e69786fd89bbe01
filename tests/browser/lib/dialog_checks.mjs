// Polling reads of the dialog and the host page shared by the browser tests.
import { waitFor } from '../../service/lib/harness.mjs';

// A popup opened blank moves on to the dialog: a read that its navigation cut short reads
// as the blank page.
const NAVIGATED = /Execution context was destroyed|navigat/i;

// The text of the dialog's body, with white space runs folded ("" before the dialog exists).
export async function bodyText(page) {
  try {
    const text = await page.evaluate(() => document.querySelector('#GKTDialog .modal-body')?.innerText ?? '');
    return text.replace(/\s+/g, ' ').trim();
  } catch (error) {
    if (NAVIGATED.test(error.message)) return '';
    throw error;
  }
}

// How many elements of the page match `selector`.
export function count(page, selector) {
  return page.evaluate((s) => document.querySelectorAll(s).length, selector);
}

// The text of the first element that matches `selector`, as the user sees it, or null.
export function innerText(page, selector) {
  return page.evaluate((s) => document.querySelector(s)?.innerText ?? null, selector);
}

// Waits until the dialog's body shows `expected`; returns the whole body text.
export async function waitForBody(page, expected, { timeoutMs = 8000 } = {}) {
  let last = '';
  try {
    return await waitFor(async () => {
      last = await bodyText(page);
      return last.includes(expected) ? last : null;
    }, { timeoutMs, what: `dialog text "${expected}"` });
  } catch (error) {
    error.message += `; the dialog shows: ${last}`;
    throw error;
  }
}

// Waits until the host has at least `count` replies; returns them with parsed data.
export async function waitForReplies(session, count) {
  const replies = await waitFor(async () => {
    const seen = await session.replies();
    return seen.length >= count ? seen : null;
  }, { timeoutMs: 8000, what: `${count} replies at the host` });
  return replies.map((reply) => ({ ...reply, data: JSON.parse(reply.data) }));
}

// The items of the developer list, as "label value" texts.
export function developerInfo(page) {
  return page.evaluate(() => [...document.querySelectorAll('#GKTDialog .gkt-developer-info li')].map((item) => item.innerText));
}

// The lines of the information box, which the dialog shows as a browser alert.
export async function infoBoxLines(page) {
  const shown = new Promise((resolve) => {
    page.once('dialog', (box) => { resolve(box.message().split('\n')); box.dismiss(); });
  });
  await page.click('.info-btn');
  return shown;
}
