// What the browser tests share: the folder under test, waiting for a
// condition on the page (with a time limit, never a sleep), the page's
// errors, and a server and a browser opened for a suite and closed after it.
import { dirname, join, resolve } from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch, serve } from '../../support/web/browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const webDir = resolve(process.env.QB_WEB_DIR || join(here, '../../build/web'));
export const LIMIT = 20000; // ms any one condition may take

export async function waitFor(page, fn, arg) {
  try {
    await page.waitForFunction(fn, arg, { timeout: LIMIT, polling: 50 });
  } catch (err) {
    const now = await page.evaluate(() => JSON.stringify(window.quillbyte)).catch(() => '?');
    throw new Error(`${err.message}: waited for ${fn} with the page at ${now}`, { cause: err });
  }
}
// The title picture is up: the program waits for a key.
export const titleShown = (page) => waitFor(page, () => window.quillbyte && window.quillbyte.width === 640);
export const state = (page) => page.evaluate(() => window.quillbyte);

export function watchConsole(page) {
  const errors = [];
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  page.on('pageerror', (e) => errors.push(e.message));
  return errors;
}

// The folder served on loopback and a browser, for the tests of the
// describe() this is called in: `suite.browser`, `suite.base` (the server's
// address) once they have started.
export function servedBrowser() {
  const suite = {};
  before(async () => {
    suite.server = await serve(webDir);
    suite.base = `http://127.0.0.1:${suite.server.address().port}`;
    suite.browser = await launch();
  });
  after(async () => {
    await suite.browser?.close();
    suite.server?.close();
  });
  return suite;
}
