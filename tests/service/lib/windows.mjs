// Helpers of the black-box tests that drive Windows itself under the emulator: commands
// such as sc, net and msiexec, and the state of a service.
import { execFile } from 'node:child_process';
import path from 'node:path';

import { emulator } from './harness.mjs';

// Runs a Windows command through the emulator; resolves with its output whatever its status.
export function windowsCommand(...args) {
  return new Promise((resolve) => {
    execFile(emulator, args, { timeout: 120000 }, (error, stdout, stderr) => resolve({ error, stdout, stderr }));
  });
}

// The state sc reports for a service (RUNNING, STOPPED, ...), or sc's whole output when it
// reports none (a service that does not exist).
export async function serviceState(name) {
  const { stdout } = await windowsCommand('sc', 'query', name);
  return /STATE\s+:\s+\d+\s+(\w+)/.exec(stdout)?.[1] ?? stdout.trim();
}

// The emulator's drive C: as a folder of this machine.
export function windowsDriveC() {
  const prefix = process.env.WINEPREFIX ?? path.join(path.dirname(emulator), 'wineprefix');
  return path.join(prefix, 'drive_c');
}
