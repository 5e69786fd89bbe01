// Helpers of the black-box tests that drive Windows itself under the emulator: commands
// such as sc, net and msiexec, and the state of a service.
import { execFile } from 'node:child_process';
import { readFileSync, statSync } from 'node:fs';
import path from 'node:path';

import { emulator } from './harness.mjs';

// Runs a Windows command through the emulator; resolves with its output whatever its status.
export function windowsCommand(...args) {
  return new Promise((resolve) => {
    execFile(emulator, args, { timeout: 120000 }, (error, stdout, stderr) => resolve({ error, stdout, stderr }));
  });
}

// The state that sc prints (RUNNING, STOPPED, ...; sc query, or sc start right after the
// manager started the service), or sc's whole output when it prints none (a service that
// does not exist).
export function stateIn(scOutput) {
  return /STATE\s+:\s+\d+\s+(\w+)/.exec(scOutput)?.[1] ?? scOutput.trim();
}

export async function serviceState(name) {
  return stateIn((await windowsCommand('sc', 'query', name)).stdout);
}

// The emulator's drive C: as a folder of this machine.
export function windowsDriveC() {
  const prefix = process.env.WINEPREFIX ?? path.join(path.dirname(emulator), 'wineprefix');
  return path.join(prefix, 'drive_c');
}

// The Event Log calls of Wine's session, traced to its log (SELVANO_WINE_TRACE) when the
// session was started with SELVANO_WINEDEBUG=-all,+eventlog; null otherwise.
export const wineTrace = process.env.SELVANO_WINE_TRACE || null;

// Where the trace ends now: what comes later is the calls made from here on.
export function traceEnd() {
  return statSync(wineTrace).size;
}

// The texts of the ReportEventW calls traced since `from`, each as [level, text]: Wine
// traces an error's texts as "err", a warning's as "warn", the others' as "trace", one line
// for each text, escaped (a line end shows as \r\n).
export function reportedEvents(from) {
  const text = readFileSync(wineTrace).subarray(from).toString('latin1');
  return [...text.matchAll(/^[0-9a-f]+:(trace|warn|err):eventlog:ReportEventW L"(.*)"$/gm)].map(([, level, line]) => [level, line]);
}
