// The browser edition on a phone and in ordinary conditions: touch only
// (a phone profile, 390x844 at 3x, touch events), the text the page mirrors,
// paste, two tabs, storage refused, offline after one visit. What the
// screen says is read from the page's text mirror of the text screen.
// Nothing sleeps: every wait is for a condition, with a time limit.
import assert from 'node:assert/strict';
import { appendFileSync, cpSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { launchWithProfile, serve } from '../../support/web/browser.mjs';
import { LIMIT, servedBrowser, state, titleShown, waitFor, watchConsole, webDir } from './page.mjs';

const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true };
const ANSWERS = ['bunyip bunker', 'the koala warrens', 'canada', '1995', 'outback oasis'];

const screenSays = (page, words) => waitFor(page, (w) => window.quillbyte.text.includes(w), words);

// A finger on the picture, through the browser's touch input: from the
// picture's centre, moved by (dx, dy) CSS pixels in steps, and lifted.
async function swipe(page, dx, dy) {
  const cdp = await page.context().newCDPSession(page);
  const box = await page.locator('#screen').boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  const point = (f) => [{ x: x + dx * f, y: y + dy * f, id: 1 }];
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: point(0) });
  for (let i = 1; i <= 10; ++i) await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: point(i / 10) });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
}
// (the picture's text lies over it, and takes the touch as a finger's would)
const tap = (page) => page.locator('#picture').tap();
// Waits until the program has taken every key press given to it.
const keysTaken = (page) => waitFor(page, () => window.quillbyte.keys > 0 && window.quillbyte.keysWaiting === 0);

describe('the browser edition on a phone and in ordinary conditions', () => {
  const suite = servedBrowser();

  test('touch alone: the title fills the width, taps and swipes reach an article and scroll it, the key bar and the phone keyboard win the quiz', async () => {
    const context = await suite.browser.newContext(PHONE);
    const page = await context.newPage();
    const errors = watchConsole(page);
    await page.goto(`${suite.base}/index.html`);
    await titleShown(page);
    const box = await page.locator('#screen').boundingBox();
    assert.ok(box.width >= 380 && Math.abs(box.width / box.height - 4 / 3) < 0.01, `title at ${box.width}x${box.height}`);
    // Whole device pixels: crisp edges.
    assert.equal((box.width * 3) % 1, 0);
    const bar = await page.locator('#bar').boundingBox();
    assert.ok(bar.height < 40, `the bar below the picture is one line (${bar.height} px high)`);
    assert.equal(await page.locator('#keys').isVisible(), true, 'the key bar shows on a touch screen');

    await tap(page); // the title
    await screenSays(page, 'The Foreword');
    await swipe(page, 150, 0); // Esc: the main menu
    await screenSays(page, 'QuillByte Information');
    await tap(page); // Enter on the first item: the information screen
    await screenSays(page, 'QuillByte #4 Foreword');
    await tap(page); // its first item, an article
    await screenSays(page, 'The Foreword');
    await keysTaken(page);
    const before = (await state(page)).text;
    await swipe(page, 0, -200); // the text follows the finger up: further down the article
    await waitFor(page, (was) => window.quillbyte.text !== was, before);
    await swipe(page, 150, 0);
    await screenSays(page, 'QuillByte #4 Foreword');
    await swipe(page, 150, 0);
    await screenSays(page, 'QuillByte Information');

    // Down five times with a long swipe up, then the key bar's Enter: the
    // competition menu; Enter: the quiz.
    await keysTaken(page);
    await swipe(page, 0, -5 * 24 - 12);
    await waitFor(page, () => /\u0001[^\u0002]*Features/.test(window.quillbyte.textMarked));
    await page.locator('#keys button[data-key="Enter"]').tap();
    await screenSays(page, 'QuillByte  Competition');
    // The menu opens where the main menu's selection was: up to its first item.
    for (let i = 0; i < 2; ++i) await page.locator('#keys button[data-key="ArrowUp"]').tap();
    await page.locator('#keys button[data-key="Enter"]').tap();
    await screenSays(page, 'Type in lowercase only.');
    // The phone's keyboard types into the page's field.
    await page.locator('#keyboard').tap();
    await waitFor(page, () => document.activeElement && document.activeElement.id === 'typing');
    for (const answer of ANSWERS) {
      await page.keyboard.insertText(answer);
      await page.locator('#keys button[data-key="Enter"]').tap();
    }
    await screenSays(page, 'CODE FOR SECRET ARTICLES IS = GLOWBEAN');
    assert.equal(await page.evaluate(() => window.scrollY), 0);
    // The first tap started the sound.
    await waitFor(page, () => window.quillbyte.audio.state === 'running');
    // Turned on its side the picture takes the height the page leaves it.
    await page.setViewportSize({ width: 844, height: 390 });
    await waitFor(page, () => {
      const stage = document.getElementById('stage').getBoundingClientRect();
      const shown = document.getElementById('screen').getBoundingClientRect();
      return Math.abs(shown.height - stage.height) < 1 && Math.abs(shown.width / shown.height - 4 / 3) < 0.01;
    });
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the text screen is in the page as text, with the selected item marked and said', async () => {
    const context = await suite.browser.newContext({ viewport: { width: 1024, height: 800 } });
    const page = await context.newPage();
    await page.goto(`${suite.base}/index.html?-nogfx`);
    await screenSays(page, 'The Foreword');
    await page.keyboard.press('Escape');
    await screenSays(page, 'QuillByte Information');
    await waitFor(page, () => document.getElementById('said').textContent.includes('QuillByte Information'));
    assert.equal(await page.locator('#said').getAttribute('aria-live'), 'polite');
    // Each of the 25 rows lies over its row of the picture.
    const rows = await page.locator('#text > div').count();
    assert.equal(rows, 25);
    const canvas = await page.locator('#screen').boundingBox();
    const last = await page.locator('#text > div').nth(24).boundingBox();
    assert.ok(Math.abs(last.y + last.height - (canvas.y + canvas.height)) < 2, 'the last row ends where the picture does');
    await page.keyboard.press('ArrowDown');
    await waitFor(page, () => document.getElementById('said').textContent.includes('Assorted') ||
      !document.getElementById('said').textContent.includes('QuillByte Information'));
    // Copying takes the text.
    const copied = await page.evaluate(() => {
      const range = document.createRange();
      range.selectNodeContents(document.getElementById('text'));
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      return getSelection().toString();
    });
    assert.match(copied, /QuillByte Information/);
    await context.close();
  });

  test('paste types the clipboard text; a long burst of keys is all kept', async () => {
    const context = await suite.browser.newContext({ permissions: ['clipboard-read', 'clipboard-write'] });
    const page = await context.newPage();
    await page.goto(`${suite.base}/index.html?-nogfx`);
    await screenSays(page, 'The Foreword');
    await page.keyboard.press('Escape');
    await screenSays(page, 'QuillByte Information');
    for (let i = 0; i < 5; ++i) await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await screenSays(page, 'QuillByte  Competition');
    await page.keyboard.press('Home');
    await page.keyboard.press('Enter');
    await screenSays(page, 'Type in lowercase only.');
    await page.evaluate((text) => navigator.clipboard.writeText(text), `${ANSWERS.slice(0, 2).join('\n')}\n`);
    await page.keyboard.press('Control+V');
    await screenSays(page, ANSWERS[1]);
    await page.evaluate((text) => navigator.clipboard.writeText(text), `${ANSWERS[2]}\n`);
    await page.keyboard.press('Shift+Insert');
    await screenSays(page, ANSWERS[2]);
    // More than the old 64 keys in one task: the rest of the answers with
    // a long run of Home/End presses in front, all dispatched at once.
    const presses = [...Array(200).fill('Home'), ...`${ANSWERS[3]}\r${ANSWERS[4]}\r`].map((k) => (k === '\r' ? 'Enter' : k));
    await page.evaluate((keys) => {
      for (const key of keys) window.dispatchEvent(new KeyboardEvent('keydown', { key, code: key.length === 1 ? '' : key }));
    }, presses);
    await screenSays(page, 'CODE FOR SECRET ARTICLES IS = GLOWBEAN');
    await context.close();
  });

  test('-nosnd makes no sound at all; -adlib names the FM chip', async () => {
    const context = await suite.browser.newContext();
    const page = await context.newPage();
    await page.addInitScript(() => {
      const Original = window.AudioContext;
      window.audioContexts = 0;
      window.AudioContext = function (...args) {
        ++window.audioContexts;
        return new Original(...args);
      };
    });
    await page.goto(`${suite.base}/index.html?-nosnd`);
    await titleShown(page);
    await page.keyboard.press('Space');
    await screenSays(page, 'The Foreword');
    assert.equal(await page.evaluate(() => window.audioContexts), 0);
    await page.goto(`${suite.base}/index.html?-adlib`);
    await waitFor(page, () => window.quillbyte.card === 'AdLib: OPL2 FM synthesis');
    await context.close();
  });

  test('a hidden tab whose timers the browser slows to one a second keeps the program going; a page from a file says to serve the folder', async () => {
    const context = await suite.browser.newContext();
    const page = await context.newPage();
    await page.addInitScript(() => {
      Object.defineProperty(Document.prototype, 'hidden', { get: () => true });
      const original = window.setTimeout;
      window.setTimeout = (fn, ms, ...rest) => original(fn, Math.max(Number(ms) || 0, 1000), ...rest);
    });
    const started = Date.now();
    await page.goto(`${suite.base}/index.html?-nogfx`);
    // Some hundreds of waits to the foreword: at a second each, minutes.
    await screenSays(page, 'The Foreword');
    assert.ok((await state(page)).sleeps > 100, 'the program waited often on its way');
    assert.ok(Date.now() - started < LIMIT);
    await context.close();

    const fromFile = await suite.browser.newPage();
    await fromFile.goto(`file://${webDir}/index.html`);
    await waitFor(fromFile, () => /web server/.test(document.getElementById('status').textContent));
    await fromFile.close();
  });

  test('two tabs: a card setup saves in one survives the magazine in the other, and two magazines count two runs', async () => {
    const context = await suite.browser.newContext();
    const magazine = await context.newPage();
    await magazine.goto(`${suite.base}/index.html`);
    await titleShown(magazine);
    await magazine.keyboard.press('Space');
    await screenSays(magazine, 'The Foreword');
    const setup = await context.newPage();
    await setup.goto(`${suite.base}/setup.html`);
    await waitFor(setup, () => window.quillbyte.pictures > 0);
    await setup.keyboard.press('ArrowDown');
    await setup.keyboard.press('Enter');
    await waitFor(setup, () => window.quillbyte.ended && window.quillbyte.saves >= 1);
    // The magazine ends, writing its preferences.
    await magazine.keyboard.press('Escape');
    await screenSays(magazine, 'QuillByte Information');
    await magazine.keyboard.press('Escape');
    await waitFor(magazine, () => window.quillbyte.ended && window.quillbyte.saves >= 2);
    await magazine.goto(`${suite.base}/index.html`);
    await waitFor(magazine, () => window.quillbyte.card === 'Sound Blaster: 8-bit mono, 15873 Hz');

    // Two more magazines opened at once, each past its title: runs 3 and 4.
    const other = await context.newPage();
    await Promise.all([magazine.goto(`${suite.base}/index.html?-nogfx`), other.goto(`${suite.base}/index.html?-nogfx`)]);
    await screenSays(magazine, 'You have run Quillbyte');
    await screenSays(other, 'You have run Quillbyte');
    const counts = await Promise.all([magazine, other].map((p) => p.evaluate(() => window.quillbyte.text.match(/run Quillbyte (\d+) times/)[1])));
    // (the visit before stopped at the title, before its count was written)
    assert.deepEqual(counts.map(Number).sort(), [2, 3]);
    await context.close();
  });

  test('with site data blocked the magazine starts, shows the foreword and says once that choices will not be kept', async () => {
    // The browser's own setting: cookies and site data blocked for all sites.
    const profile = mkdtempSync(join(tmpdir(), 'qb-blocked-'));
    mkdirSync(join(profile, 'Default'));
    writeFileSync(join(profile, 'Default/Preferences'),
      JSON.stringify({ profile: { default_content_setting_values: { cookies: 2 } } }));
    const blocked = await launchWithProfile(profile);
    try {
      const page = await blocked.newPage();
      const errors = watchConsole(page);
      await page.goto(`${suite.base}/index.html`);
      await titleShown(page);
      assert.equal((await state(page)).storage, 'refused');
      assert.match(await page.locator('#note').textContent(), /will not be kept/);
      await page.keyboard.press('Space');
      await screenSays(page, 'The Foreword');
      assert.deepEqual(errors, []);
    } finally {
      await blocked.close();
      rmSync(profile, { recursive: true, force: true });
    }
    // A browser without IndexedDB at all.
    const context = await suite.browser.newContext();
    const page = await context.newPage();
    await page.addInitScript(() => Object.defineProperty(window, 'indexedDB', { value: undefined, configurable: true }));
    await page.goto(`${suite.base}/index.html?-nogfx`);
    await screenSays(page, 'The Foreword');
    assert.equal((await state(page)).storage, 'refused');
    await context.close();
  });

  test('after one visit the magazine opens with no network', async () => {
    const own = await serve(webDir);
    const context = await suite.browser.newContext();
    const page = await context.newPage();
    const at = `http://127.0.0.1:${own.address().port}`;
    await page.goto(`${at}/index.html`);
    await titleShown(page);
    await waitFor(page, () => window.quillbyte.offline && navigator.serviceWorker.controller !== null);
    await new Promise((done) => {
      own.close(done);
      own.closeAllConnections();
    });
    await page.reload();
    await titleShown(page);
    await page.goto(`${at}/index.html?-nogfx`);
    await screenSays(page, 'The Foreword');
    await context.close();
  });

  test('a changed folder replaces the kept one whole, once a page has loaded', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'qb-folder-'));
    cpSync(webDir, dir, { recursive: true });
    const own = await serve(dir);
    const at = `http://127.0.0.1:${own.address().port}`;
    const context = await suite.browser.newContext();
    const page = await context.newPage();
    const caches = () => page.evaluate(() => caches.keys());
    try {
      await page.goto(`${at}/index.html`);
      await waitFor(page, () => window.quillbyte.offline && navigator.serviceWorker.controller !== null);
      const first = await caches();
      assert.equal(first.length, 1);
      // A new build: a file changed, and with it the worker's version.
      appendFileSync(join(dir, 'page.css'), '\n/* the next build */\n');
      const worker = join(dir, 'service_worker.js');
      writeFileSync(worker, readFileSync(worker, 'utf8').replace(/const VERSION = '[^']*'/, "const VERSION = 'next'"));
      await page.reload();
      await titleShown(page);
      // The new worker has taken over and the old files are gone.
      for (const until = Date.now() + LIMIT; (await caches()).join() !== 'quillbyte-next';) {
        assert.ok(Date.now() < until, `caches: ${await caches()}`);
        await page.waitForTimeout(50);
      }
      await page.reload();
      await titleShown(page);
      const css = await page.evaluate(async () => (await fetch('page.css')).text());
      assert.match(css, /the next build/);
    } finally {
      await context.close();
      own.close();
      own.closeAllConnections();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
