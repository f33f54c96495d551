// The browser edition in a real browser: Debian's chromium, headless, driven
// by playwright-core, on the folder scripts/web.sh wrote, served on
// loopback. The pictures are held to what the native headless front end
// shows for the same keys (QB_SCREENSHOT), pixel for pixel. Nothing sleeps:
// every wait is for a condition, with a time limit.
// Run by tests/web/run.sh (QB_WEB_DIR: the folder, QB_NATIVE_BUILD: the
// native build whose viewer makes the reference pictures, CHROMIUM: the
// browser, else the chromium on PATH).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { LIMIT, servedBrowser, state, titleShown, waitFor, watchConsole, webDir } from './page.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const nativeBuild = resolve(process.env.QB_NATIVE_BUILD || join(here, '../../build/release'));

// The native viewer, headless, on a copy of the built issue whose run count
// is `runs`: the last picture (a PNG data URL) and the text screen it left.
function nativeRun(keys, runs = 0) {
  const dir = mkdtempSync(join(tmpdir(), 'qb-native-'));
  try {
    cpSync(join(nativeBuild, 'issue4'), dir, { recursive: true });
    const prefs = readFileSync(join(dir, 'qb-04.008'));
    prefs[0] = runs;
    writeFileSync(join(dir, 'qb-04.008'), prefs);
    const shot = join(dir, 'shot.png');
    const run = spawnSync(join(nativeBuild, 'viewer/quillbyte'), [], {
      cwd: dir,
      env: { ...process.env, QB_FRONTEND: 'headless', QB_AUDIO: '0', QB_KEYS: keys, QB_SCREENSHOT: shot },
      encoding: 'utf8',
    });
    assert.ok(run.status === 0 || run.status === 124, `native run: ${run.status} ${run.stderr}`);
    return { png: `data:image/png;base64,${readFileSync(shot).toString('base64')}`, text: run.stdout };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Keeps a reference picture in the page, as pixels, under `name`.
async function holdReference(page, name, png) {
  await page.evaluate(
    async ([n, url]) => {
      const img = new Image();
      img.src = url;
      await img.decode();
      const c = new OffscreenCanvas(img.width, img.height);
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      (window.qbRefs ||= {})[n] = g.getImageData(0, 0, img.width, img.height);
    },
    [name, png],
  );
}

// Waits until the canvas shows reference `name` exactly in pixel rows
// [top, bottom) (all of it by default).
async function waitForPicture(page, name, top = 0, bottom = null) {
  try {
    await page.waitForFunction(
      ([n, t, b]) => {
        const ref = window.qbRefs[n];
        const c = document.getElementById('screen');
        if (c.width !== ref.width || c.height !== ref.height) return false;
        const now = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const end = (b ?? ref.height) * ref.width * 4;
        for (let i = t * ref.width * 4; i < end; ++i) if (now[i] !== ref.data[i]) return false;
        return true;
      },
      [name, top, bottom],
      { timeout: LIMIT, polling: 50 },
    );
  } catch (err) {
    const differ = await page.evaluate((n) => {
      const ref = window.qbRefs[n];
      const c = document.getElementById('screen');
      if (c.width !== ref.width || c.height !== ref.height) return `size ${c.width}x${c.height}`;
      const now = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let count = 0;
      for (let i = 0; i < now.length; i += 4) if (now[i] !== ref.data[i] || now[i + 1] !== ref.data[i + 1] || now[i + 2] !== ref.data[i + 2]) ++count;
      return `${count} pixels differ`;
    }, name);
    throw new Error(`the canvas never showed ${name} (${differ})`, { cause: err });
  }
}

describe('the browser edition', () => {
  const suite = servedBrowser();
  const foreword = nativeRun('wait:3000 Space');
  const menuAfterTwoRuns = nativeRun('wait:3000 Space', 1);
  const menu = nativeRun('wait:3000 Space wait:3000 Esc');
  const farewell = nativeRun('wait:3000 Space wait:3000 Esc wait:3000 Esc');


  test('the reader meets the foreword as the native front end shows it, PgDn scrolls it, nothing is lost to the page', async () => {
    const context = await suite.browser.newContext({ viewport: { width: 1280, height: 1024 } });
    const page = await context.newPage();
    const errors = watchConsole(page);
    await page.goto(`${suite.base}/index.html`);
    await titleShown(page);
    // 640x480 fits twice: whole steps.
    const box = await page.locator('#screen').boundingBox();
    assert.deepEqual([box.width, box.height], [1280, 960]);
    await page.keyboard.press('Space');
    await holdReference(page, 'foreword', foreword.png);
    await waitForPicture(page, 'foreword');
    // Text mode fills the 4:3 area the stage leaves.
    const text = await page.locator('#screen').boundingBox();
    assert.ok(Math.abs(text.width / text.height - 4 / 3) < 0.01, `aspect ${text.width}x${text.height}`);

    await page.keyboard.press('PageDown');
    // Some frame shows the foreword moved up by k pixel rows (k > 0),
    // exactly: the top 400 - k rows are the foreword's rows k and on.
    await waitFor(page, () => {
      const ref = window.qbRefs.foreword;
      const now = document.getElementById('screen').getContext('2d').getImageData(0, 0, 720, 400).data;
      const row = 720 * 4;
      for (let k = 1; k < 300; ++k) {
        let same = true;
        for (let i = 0; same && i < (400 - k) * row; i += 4) same = now[i] === ref.data[i + k * row] && now[i + 1] === ref.data[i + 1 + k * row];
        if (same) return true;
      }
      return false;
    });
    assert.equal(await page.evaluate(() => [window.scrollX, window.scrollY].join()), '0,0');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('Alt+Enter and the button toggle full screen, and the program never sees the key', async () => {
    const context = await suite.browser.newContext();
    const page = await context.newPage();
    await page.goto(`${suite.base}/index.html`);
    await titleShown(page);
    const inFullScreen = () => page.evaluate(() => document.fullscreenElement?.id ?? null);
    await page.keyboard.press('Alt+Enter');
    await waitFor(page, () => document.fullscreenElement !== null);
    assert.equal(await inFullScreen(), 'stage');
    await page.keyboard.press('Alt+Enter');
    await waitFor(page, () => document.fullscreenElement === null);
    await page.click('#fullscreen');
    await waitFor(page, () => document.fullscreenElement !== null);
    assert.equal((await state(page)).keys, 0, 'no key went to the program');
    await page.keyboard.press('Space');
    assert.equal((await state(page)).keys, 1);
    await context.close();
  });

  test('sound starts with the first key and carries the music', async () => {
    const context = await suite.browser.newContext();
    const page = await context.newPage();
    await page.goto(`${suite.base}/index.html`);
    await titleShown(page);
    assert.equal((await state(page)).audio.state, 'none', 'no sound before a key');
    assert.equal(await page.locator('#hint').isVisible(), true);
    await page.keyboard.press('Space');
    await waitFor(page, () => window.quillbyte.audio.state === 'running' && window.quillbyte.audio.played > 44100 / 4 &&
      window.quillbyte.audio.peak > 0.05);
    assert.equal(await page.locator('#hint').isVisible(), false);
    await context.close();
  });

  test('the run count and the files the program writes survive a reload', async () => {
    const context = await suite.browser.newContext();
    const page = await context.newPage();
    await page.goto(`${suite.base}/index.html`);
    await titleShown(page);
    // The count is written as the program starts; it is stored once written.
    await page.keyboard.press('Space');
    await waitFor(page, () => window.quillbyte.saves >= 1);
    await page.reload();
    await titleShown(page);
    await page.keyboard.press('Space');
    assert.match(menuAfterTwoRuns.text, /You have run Quillbyte 2 times/);
    await holdReference(page, 'menu', menuAfterTwoRuns.png);
    // Text row 15, where the status says how often the issue was run.
    await waitForPicture(page, 'menu', 14 * 16, 15 * 16);
    await context.close();
  });

  test('Esc on the main menu ends the program: the farewell screen stays, with a line saying how to start again', async () => {
    const context = await suite.browser.newContext();
    const page = await context.newPage();
    const errors = watchConsole(page);
    await page.goto(`${suite.base}/index.html`);
    await titleShown(page);
    await page.keyboard.press('Space');
    await holdReference(page, 'foreword', foreword.png);
    await waitForPicture(page, 'foreword');
    await page.keyboard.press('Escape');
    await holdReference(page, 'menu', menu.png);
    await waitForPicture(page, 'menu', 14 * 16, 15 * 16);
    await holdReference(page, 'farewell', farewell.png);
    await page.keyboard.press('Escape');
    await waitFor(page, () => window.quillbyte.ended);
    assert.equal((await state(page)).exitCode, 0);
    // The farewell itself; the cursor below it blinks, frozen as it ends.
    await waitForPicture(page, 'farewell', 0, 11 * 16);
    assert.match(await page.locator('#status').textContent(), /has ended.*reload/i);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('setup.html saves a card that the viewer page then reports', async () => {
    const context = await suite.browser.newContext();
    const page = await context.newPage();
    const errors = watchConsole(page);
    await page.goto(`${suite.base}/index.html`);
    await waitFor(page, () => window.quillbyte.card !== '');
    assert.equal((await state(page)).card, 'Sound Blaster: 16-bit stereo, 44100 Hz', 'the shipped SOUND.CFG');
    await page.goto(`${suite.base}/setup.html`);
    await waitFor(page, () => window.quillbyte.pictures > 0);
    // Select Hardware takes the presets in turn (Sound Blaster, 220h, IRQ 7,
    // DMA 1, 16000 Hz); "Save and Exit" keeps them.
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await waitFor(page, () => window.quillbyte.ended && window.quillbyte.saves >= 1);
    await page.goto(`${suite.base}/index.html`);
    // 16000 Hz as the first Sound Blaster plays it: its time constant gives 15873 Hz.
    await waitFor(page, () => window.quillbyte.card === 'Sound Blaster: 8-bit mono, 15873 Hz');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("the manifest's icons are there and load at their sizes, a PNG among them for the phones' home screens", async () => {
    const context = await suite.browser.newContext();
    const page = await context.newPage();
    await page.goto(`${suite.base}/index.html`);
    const icons = await page.evaluate(async () => {
      const href = document.querySelector('link[rel="manifest"]').href;
      const manifest = await (await fetch(href)).json();
      const touch = document.querySelector('link[rel="apple-touch-icon"]');
      const all = [...manifest.icons.map((icon) => ({ ...icon, src: new URL(icon.src, href).href }))];
      if (touch) all.push({ src: touch.href, sizes: 'touch', type: 'image/png' });
      for (const icon of all) {
        const img = new Image();
        img.src = icon.src;
        try {
          await img.decode();
          icon.loaded = [img.naturalWidth, img.naturalHeight];
        } catch (err) {
          icon.loaded = null;
        }
        const r = await fetch(icon.src);
        icon.contentType = r.headers.get('content-type');
        icon.magic = [...new Uint8Array(await r.arrayBuffer()).slice(0, 4)];
      }
      return all;
    });
    assert.ok(icons.some((i) => i.sizes === 'touch'), 'the pages name an icon for iOS home screens');
    const pngs = icons.filter((i) => i.type === 'image/png');
    assert.ok(pngs.some((i) => i.sizes === '512x512') && pngs.some((i) => i.sizes === '192x192'), JSON.stringify(icons));
    for (const icon of icons) {
      assert.ok(icon.loaded, `${icon.src} loads as a picture`);
      if (icon.type === 'image/png') assert.deepEqual(icon.magic, [0x89, 0x50, 0x4e, 0x47], `${icon.src} is a PNG`);
      const m = /^(\d+)x(\d+)$/.exec(icon.sizes);
      if (m) assert.deepEqual(icon.loaded, [Number(m[1]), Number(m[2])], `${icon.src} is ${icon.sizes}`);
    }
    await context.close();
  });
});
