// Debian's chromium, headless, driven by playwright-core: what the browser
// edition's tests and benchmark start it with. CHROMIUM names the browser,
// else the chromium on PATH. playwright-core passes --no-sandbox itself.
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';

export { serve } from './server.mjs';

export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

// A machine with no network beyond loopback: nothing in the background
// that would try to reach one.
const ARGS = [
  '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];

export function launch() {
  return chromium.launch({ executablePath: chromiumPath(), args: ARGS });
}

// The browser with a profile of its own (its settings in `dir`).
export function launchWithProfile(dir) {
  return chromium.launchPersistentContext(dir, { executablePath: chromiumPath(), args: ARGS });
}
