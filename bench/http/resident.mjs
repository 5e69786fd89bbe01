// The service's resident memory from /proc, in KiB: now (VmRSS) and its peak so far (VmHWM).
import { readFileSync } from 'node:fs';

function statusField(pid, name) {
  return Number(new RegExp(`${name}:\\s+(\\d+) kB`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
}

export const residentKiB = (pid) => statusField(pid, 'VmRSS');
export const peakResidentKiB = (pid) => statusField(pid, 'VmHWM');
