// What the soak watches of the service: its resident memory, descriptors and threads from
// /proc, and the lines of its log files, counted as the files rotate.
import fs from 'node:fs';
import path from 'node:path';

export function sample(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return {
    rssKiB: Number(/^VmRSS:\s+(\d+)/m.exec(status)[1]),
    fds: fs.readdirSync(`/proc/${pid}/fd`).length,
    threads: fs.readdirSync(`/proc/${pid}/task`).length,
  };
}

// The lines the verdict looks for; any other line (a date line, an operator's line, a
// line at stop) is let be.
const patterns = {
  received: /NOTICE.* o Received incoming request/,
  refused: /NOTICE.* o Refused request from /,
  written: /NOTICE.*Writing response: (\d+) \(/,
};

// Counts the log's lines. The service renames the current file to .1 when it is full (.1 to
// .2, .2 to .3, and deletes .3): a file is counted once it has been renamed, when a poll
// finds the current file replaced, before three more rotations can delete it; the current
// file last, at the end.
export class LogLines {
  constructor(folder) {
    this.file = (n) => path.join(folder, n === 0 ? 'windows-service.txt' : `windows-service.${n}.txt`);
    this.counts = { received: 0, refused: 0, written: new Map() };
    this.currentIno = this.ino(0);
    this.lost = 0;
    this.rotations = 0;
  }

  ino(n) {
    try {
      return fs.statSync(this.file(n)).ino;
    } catch {
      return null;
    }
  }

  // The bytes of the current file and its older copies.
  size() {
    let bytes = 0;
    for (let n = 0; n <= 3; ++n) {
      try {
        bytes += fs.statSync(this.file(n)).size;
      } catch {}
    }
    return bytes;
  }

  poll() {
    const ino = this.ino(0);
    if (ino === this.currentIno) return;
    // The former current file is now .k; .k-1 to .1 came after it and are full too.
    const k = [1, 2, 3].find((n) => this.ino(n) === this.currentIno);
    if (k === undefined) {
      this.lost += 1; // more than three rotations since the last poll
    } else {
      for (let n = k; n >= 1; --n) this.countFile(this.file(n));
      this.rotations += k;
    }
    this.currentIno = ino;
  }

  // Counts the current file; called once the service has stopped writing.
  finish() {
    this.poll();
    this.countFile(this.file(0));
  }

  countFile(file) {
    for (const line of fs.readFileSync(file, 'latin1').split('\n')) {
      if (patterns.received.test(line)) this.counts.received += 1;
      else if (patterns.refused.test(line)) this.counts.refused += 1;
      else {
        const written = patterns.written.exec(line);
        if (written) this.counts.written.set(Number(written[1]), (this.counts.written.get(Number(written[1])) ?? 0) + 1);
      }
    }
  }
}
