// The HRSProxy stand-in, started anew on the same port with each of its faults in turn, and
// the status that a valid /request gets from the service while each one plays.
import { spawn } from 'node:child_process';

// [fault, seconds, JSON status of a valid request]. The large answers (2,000,000 bytes,
// logged whole) play briefly, so that the log does not grow by gigabytes in an hour.
const phases = [
  ['', 20, 200],
  ['refuse', 8, 520],
  ['close-early', 8, 522],
  ['bad-length', 8, 523],
  ['short', 8, 524],
  ['slow', 8, 200],
  ['large', 2, 200],
];
// What a request may get when the stand-in was replaced while it ran: its old process
// went away in the middle of an exchange, or no process listened for a moment.
const duringChange = new Set([200, 520, 521, 522, 523, 524]);

export class StandinCycle {
  constructor(program, port) {
    this.program = program;
    this.port = port;
    this.child = null;
    this.phase = 0;
    this.changes = 0; // counts every replacement, begun or done
    this.stopped = false;
  }

  // An opaque mark of the moment: two marks equal when no replacement began in between.
  mark() {
    return this.changes;
  }

  // The statuses a valid request may have got, sent at mark `sentAt` and answered now.
  expected(sentAt) {
    if (sentAt !== this.changes || this.child === null) return duringChange;
    return new Set([phases[this.phase][2]]);
  }

  async run() {
    for (let i = 0; !this.stopped; i = (i + 1) % phases.length) {
      await this.replace(i);
      await new Promise((resolve) => {
        this.wake = resolve;
        setTimeout(resolve, phases[i][1] * 1000);
      });
    }
  }

  async replace(phase) {
    this.changes += 1;
    await this.stopChild();
    if (this.stopped) return;
    const args = ['--listen', `127.0.0.1:${this.port}`];
    if (phases[phase][0]) args.push('--fault', phases[phase][0]);
    const child = spawn(this.program, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    await new Promise((resolve, reject) => {
      let seen = '';
      const ready = (chunk) => {
        seen += chunk;
        if (/listening|holds/.test(seen)) {
          child.stdout.off('data', ready);
          child.stdout.resume(); // the exchange lines are not needed
          resolve();
        }
      };
      child.stdout.setEncoding('utf8').on('data', ready);
      child.once('exit', (code) => reject(new Error(`the stand-in ended with status ${code} before it was ready`)));
    });
    this.phase = phase;
    this.child = child;
    this.changes += 1;
  }

  async stopChild() {
    const child = this.child;
    this.child = null;
    if (child === null) return;
    const gone = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    await gone;
  }

  async stop() {
    this.stopped = true;
    this.wake?.();
    await this.stopChild();
  }
}
