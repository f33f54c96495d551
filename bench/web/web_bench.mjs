// The browser edition in Debian's chromium, headless, on the folder
// scripts/web.sh wrote, served on loopback (support/web: the static server,
// which sends files as they are). Prints table rows like the other
// benchmarks (measure, value, goal, met, notes):
// - page load to the first picture: from the navigation's start to the first
//   frame on the canvas with anything to see (the lines the viewer prints as
//   it starts), in a fresh browser context each time (nothing cached),
//   median of the runs;
// - CPU share of one core at the main menu with music playing, and while an
//   article scrolls (PgDn and PgUp in turn every half second): every process
//   of the browser (its own, the page's, the compositor's, the audio
//   service's: CPU time from /proc over a fixed wall-clock window), median
//   of the runs; an empty page in the same browser over the same window is
//   the notes' baseline;
// - the bytes the page sends for the viewer: every file the page fetched,
//   gzip-compressed at level 6 as a web server compresses them on the way.
// usage: node bench/web/web_bench.mjs [WEB_DIR] [SECONDS] [RUNS]
import { readFileSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { launch, serve } from '../../support/web/browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const webDir = resolve(process.argv[2] || join(here, '../../build/web'));
const seconds = Number(process.argv[3] || 20);
const runs = Number(process.argv[4] || 3);
const LIMIT = 30000; // ms any one condition may take

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const row = (...cells) => console.log(`| ${cells.join(' | ')} |`);
const met = (ok) => (ok ? 'met' : 'NOT MET');
const pause = (ms) => new Promise((done) => setTimeout(done, ms));

// CPU seconds (user + system) of every thread of the browser's processes.
const TICKS = 100; // USER_HZ, the unit of /proc's times on Linux
async function cpuSeconds(cdp) {
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  let ticks = 0;
  for (const { id } of processInfo) {
    try {
      const stat = readFileSync(`/proc/${id}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // a process that ended in between
    }
  }
  return ticks / TICKS;
}

// CPU share of one core over the window while `during` runs (if given).
async function cpuShare(cdp, during) {
  const before = await cpuSeconds(cdp);
  const started = performance.now();
  let stop = false;
  const work = during ? during(() => stop) : Promise.resolve();
  await pause(seconds * 1000);
  stop = true;
  const after = await cpuSeconds(cdp);
  const wall = (performance.now() - started) / 1000;
  await work;
  return (after - before) / wall;
}

// Every file a page of the viewer fetched (the sound's worklet comes with
// the first key).
const fetched = new Set();
const track = (page) => page.on('request', (r) => fetched.add(new URL(r.url()).pathname));

// A context closed, and its page's process given time to go, so that it
// costs the next measure nothing.
async function closed(context) {
  await context.close();
  await pause(2000);
}

const waitFor = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: LIMIT, polling: 20 });

// A fresh page of the viewer at the main menu, its music playing: the title
// picture, Space (which also starts the sound) to the foreword of a first
// run, Esc to the menu.
async function atMainMenu(browser, base) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 1024 } });
  const page = await context.newPage();
  track(page);
  await page.goto(`${base}/index.html`);
  await waitFor(page, () => window.quillbyte && window.quillbyte.width === 640);
  await page.keyboard.press('Space');
  await waitFor(page, () => window.quillbyte.width === 720 && window.quillbyte.audio.state === 'running');
  await pause(1500);
  await page.keyboard.press('Escape');
  await pause(2500);
  return { context, page };
}

const server = await serve(webDir);
const base = `http://127.0.0.1:${server.address().port}`;
const browser = await launch();
const cdp = await browser.newBrowserCDPSession();
try {
  // The browser alone, an empty page open: the baseline.
  const blankContext = await browser.newContext();
  await (await blankContext.newPage()).goto('about:blank');
  await pause(3000); // the browser's own start-up done
  const baseline = await cpuShare(cdp);
  await blankContext.close();

  // Page load to the first picture.
  const firsts = [];
  for (let i = 0; i < runs; ++i) {
    const context = await browser.newContext();
    const page = await context.newPage();
    track(page);
    await page.goto(`${base}/index.html`);
    await waitFor(page, () => window.quillbyte && window.quillbyte.firstPicture !== null);
    firsts.push(await page.evaluate(() => window.quillbyte.firstPicture));
    await closed(context);
  }

  const idle = [];
  const scrolling = [];
  let played = '';
  for (let i = 0; i < runs; ++i) {
    const { context, page } = await atMainMenu(browser, base);
    const before = await page.evaluate(() => window.quillbyte.audio.played);
    idle.push(await cpuShare(cdp));
    const after = await page.evaluate(() => window.quillbyte.audio);
    const latency = await page.evaluate(() => window.quillbyte.audio.latency);
    played = `${((after.played - before) / 44100).toFixed(1)} s of sound played in ${seconds} s, ran dry ${after.dry} times${latency ? `, ${(latency * 1000).toFixed(0)} ms of output latency` : ''}`;
    // The first item, then its first article: the foreword.
    await page.keyboard.press('Enter');
    await pause(1500);
    await page.keyboard.press('Enter');
    await pause(2000);
    scrolling.push(
      await cpuShare(cdp, async (stopped) => {
        for (let k = 0; !stopped(); ++k) {
          await page.keyboard.press(k % 2 ? 'PageUp' : 'PageDown');
          await pause(500);
        }
      }),
    );
    await closed(context);
  }

  // The bytes a server sends for those files, compressed as it sends them.
  const sizes = { wasm: [0, 0], script: [0, 0], data: [0, 0] };
  for (const path of fetched) {
    const file = join(webDir, decodeURIComponent(path) === '/' ? 'index.html' : decodeURIComponent(path));
    if (!statSync(file, { throwIfNoEntry: false })?.isFile()) continue;
    const bytes = readFileSync(file);
    const kind = file.endsWith('.wasm') ? 'wasm' : /\.(js|html|css)$/.test(file) ? 'script' : 'data';
    sizes[kind][0] += bytes.length;
    sizes[kind][1] += gzipSync(bytes, { level: 6 }).length;
  }
  const total = sizes.wasm[1] + sizes.script[1] + sizes.data[1];
  const mb = (n) => (n / 1e6).toFixed(2);

  console.log();
  console.log(`The browser edition in headless chromium (${(await browser.version())}), served on loopback.`);
  row('measure', 'value', 'goal', 'met', 'notes');
  row('---', '---', '---', '---', '---');
  const first = median(firsts);
  row('browser: page load to the first picture (ms)', first.toFixed(0), '< 1000', met(first < 1000),
    `navigation start to the first frame with anything on it (the start-up lines), fresh context, median of ${runs}: ${firsts.map((t) => t.toFixed(0)).join(', ')}`);
  const idleShare = median(idle);
  row('browser: at the main menu with music, CPU share of a core', idleShare.toFixed(3), '<= 0.03', met(idleShare <= 0.03),
    `all the browser's processes over ${seconds} s, median of ${runs}: ${idle.map((x) => x.toFixed(3)).join(', ')}; ${played}; an empty page: ${baseline.toFixed(3)}`);
  const scrollShare = median(scrolling);
  row('browser: an article scrolling, CPU share of a core', scrollShare.toFixed(3), '<= 0.12', met(scrollShare <= 0.12),
    `PgDn and PgUp in turn every 0.5 s, 1280x1024 page, music playing, all processes over ${seconds} s, median of ${runs}: ${scrolling.map((x) => x.toFixed(3)).join(', ')}`);
  row('browser: transferred for the viewer, gzip (MB)', mb(total), '< 4', met(total < 4e6),
    `gzip -6 of the ${fetched.size} files the page fetched: wasm ${mb(sizes.wasm[1])} (of ${mb(sizes.wasm[0])}), scripts and page ${mb(sizes.script[1])} (of ${mb(sizes.script[0])}), the issue's files ${mb(sizes.data[1])} (of ${mb(sizes.data[0])})`);
} finally {
  await browser.close();
  server.close();
}
