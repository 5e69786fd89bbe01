// Answers by kind and status, counted for the whole run and per minute, with the first few
// that were not what the kind expects.
export class Tally {
  constructor() {
    this.total = new Map();
    this.sinceLastTake = new Map();
    this.unexpected = 0;
    this.examples = [];
  }

  // `what` is a kind and its status ("request 200") or its failure ("request error").
  count(what, expected, detail = '') {
    for (const counts of [this.total, this.sinceLastTake]) counts.set(what, (counts.get(what) ?? 0) + 1);
    if (expected) return;
    this.unexpected += 1;
    if (this.examples.length < 10) this.examples.push(`${what}${detail ? `: ${detail}` : ''}`);
  }

  // The counts since the last call, as "kind status=n" pairs in order.
  take() {
    const text = [...this.sinceLastTake].sort().map(([what, n]) => `${what.replace(' ', ':')}=${n}`).join(' ');
    this.sinceLastTake = new Map();
    return text;
  }
}
