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
// .2, .2 to .3, and deletes .3). Each poll holds every file it finds by a hard link in a
// folder of its own, so a file stays readable, and its inode number is not given to a new
// file, until a poll no longer finds it under any name. A file is counted once it has left
// the current name, since then it is complete; the current file last, at the end. Only a
// file that came and went between two polls (five rotations) escapes; a poll
// that finds .3 new, after four rotations at least, counts as a possible loss.
export class LogLines {
  constructor(folder, holdFolder) {
    this.names = [0, 1, 2, 3].map((n) => path.join(folder, n === 0 ? 'windows-service.txt' : `windows-service.${n}.txt`));
    this.holdFolder = holdFolder;
    fs.mkdirSync(holdFolder, { recursive: true });
    this.held = new Map(); // inode number -> { ino, link, counted }
    this.links = 0;
    this.counts = { received: 0, refused: 0, written: new Map() };
    this.lost = 0;
    this.rotations = 0;
    this.poll();
  }

  // The bytes of the current file and its older copies.
  size() {
    let bytes = 0;
    for (const name of this.names) {
      try {
        bytes += fs.statSync(name).size;
      } catch {}
    }
    return bytes;
  }

  poll() {
    const first = this.held.size === 0;
    const seen = new Set();
    this.names.forEach((name, n) => {
      const found = this.hold(name);
      if (!found) return;
      const { file, isNew } = found;
      seen.add(file.ino);
      if (n === 3 && isNew && !first) this.lost += 1;
      // Copies there before the soak hold lines of no request of it.
      if (n > 0 && !file.counted) this.count(file, !first);
    });
    for (const [ino, file] of this.held) {
      if (seen.has(ino)) continue;
      if (!file.counted) this.count(file, true);
      fs.unlinkSync(file.link);
      this.held.delete(ino);
    }
  }

  // The file under `name`, held, and whether this poll is the first to find it; null when
  // nothing is there (a rename in between: the next poll finds it under its new name).
  hold(name) {
    const link = path.join(this.holdFolder, String(this.links++));
    try {
      fs.linkSync(name, link);
    } catch {
      return null;
    }
    const ino = fs.statSync(link).ino;
    const known = this.held.get(ino);
    if (known) {
      fs.unlinkSync(link);
      return { file: known, isNew: false };
    }
    const file = { ino, link, counted: false };
    this.held.set(ino, file);
    return { file, isNew: true };
  }

  // A file that has left the current name: complete, and one rotation.
  count(file, itsLines) {
    if (itsLines) {
      this.countFile(file.link);
      this.rotations += 1;
    }
    file.counted = true;
  }

  // Counts the current file; called once the service has stopped writing.
  finish() {
    this.poll();
    for (const file of this.held.values()) {
      if (!file.counted) this.countFile(file.link);
      fs.unlinkSync(file.link);
    }
    this.held.clear();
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
