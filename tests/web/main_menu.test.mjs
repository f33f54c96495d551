// The main menu in the browser is the native main menu, every pixel of it:
// the status block's "Memory free" figure too, which the DOS heap charges by
// the DOS program's record sizes in every build. Run by tests/web/run.sh, as
// browser.test.mjs is.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch, serve } from '../../support/web/browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const webDir = resolve(process.env.QB_WEB_DIR || join(here, '../../build/web'));
const nativeBuild = resolve(process.env.QB_NATIVE_BUILD || join(here, '../../build/release'));

// The native viewer's first run on a copy of the issue as the browser
// edition ships it: past the title and the foreword to the main menu.
function nativeMainMenu() {
  const dir = mkdtempSync(join(tmpdir(), 'qb-menu-'));
  try {
    cpSync(join(webDir, 'issue4'), dir, { recursive: true });
    const shot = join(dir, 'shot.png');
    const run = spawnSync(join(nativeBuild, 'viewer/quillbyte'), [], {
      cwd: dir,
      env: { ...process.env, QB_FRONTEND: 'headless', QB_AUDIO: '0', QB_KEYS: 'wait:3000 Space wait:3000 Esc', QB_SCREENSHOT: shot },
      encoding: 'utf8',
    });
    assert.equal(run.status, 124, `the native run waits at the main menu: ${run.stderr}`);
    return { png: `data:image/png;base64,${readFileSync(shot).toString('base64')}`, text: run.stdout };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test('the main menu on the canvas is the native one, Memory free included', async () => {
  const native = nativeMainMenu();
  assert.match(native.text, /Memory free: \d+ bytes/);
  const server = await serve(webDir);
  const browser = await launch();
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
    await page.waitForFunction(() => window.quillbyte && window.quillbyte.width === 640, null, { timeout: 20000 });
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.quillbyte.width === 720, null, { timeout: 20000 });
    await page.keyboard.press('Escape');
    // The native picture, as pixels in the page.
    await page.evaluate(async (u) => {
      const img = new Image();
      img.src = u;
      await img.decode();
      const g = new OffscreenCanvas(img.width, img.height).getContext('2d');
      g.drawImage(img, 0, 0);
      window.qbMainMenu = g.getImageData(0, 0, img.width, img.height);
    }, native.png);
    // Pixels of the canvas that differ from it; 0 once the menu stands.
    const differing = () => {
      const want = window.qbMainMenu;
      const c = document.getElementById('screen');
      if (c.width !== want.width || c.height !== want.height) return -1;
      const have = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 0; i < have.length; i += 4)
        n += have[i] !== want.data[i] || have[i + 1] !== want.data[i + 1] || have[i + 2] !== want.data[i + 2];
      return n;
    };
    const figure = native.text.match(/Memory free: \d+ bytes/)[0];
    try {
      await page.waitForFunction(`(${differing})() === 0`, null, { timeout: 20000, polling: 50 });
    } catch (err) {
      const left = await page.evaluate(`(${differing})()`);
      throw new Error(`the canvas never showed the native main menu ("${figure}"): ${left} pixels differ`, { cause: err });
    }
  } finally {
    await browser.close();
    server.close();
  }
});
