// The page around a program of the virtual PC (index.html: the viewer,
// setup.html: the sound setup). It loads the issue's files into the
// program's file system, keeps the files the program writes in the
// browser's storage, and is the browser front end's other half
// (host/browser/browser.cpp, through library.js): it shows the pictures, queues the
// keys, wakes the program from its sleeps, plays the sound and reports the
// display's refreshes. What it sees is kept in window.quillbyte for a test
// or a benchmark to read.
'use strict';

(function () {
  // The issue as the program finds it: read-only, like an installed issue,
  // so the files it writes go to the user's copy in the state directory
  // (host/issue_place.cpp: $HOME/.local/state/quillbyte/issue4), which lives
  // in IndexedDB and so survives a reload.
  const ISSUE = '/issue4';
  const STATE = '/home/web_user/.local/state';
  // The longest a page waits for another to start its program.
  const TURN_LIMIT_MS = 10000;

  // Keys the browser keeps for itself (reload, its own full screen, its
  // tools, tabs and windows); every other key goes to the PC and only there.
  function browserKeeps(e) {
    if (e.metaKey) return true;
    if (e.key === 'F5' || e.key === 'F11' || e.key === 'F12') return true;
    if (e.ctrlKey && !e.altKey && ['r', 'l', 't', 'w', 'n', 'q', 'Tab'].includes(e.key)) return true;
    return false;
  }

  // Ctrl+V, Ctrl+Shift+V and Shift+Insert paste, as in the native window.
  function isPaste(e) {
    if (e.altKey || e.metaKey) return false;
    if (e.ctrlKey && (e.key === 'v' || e.key === 'V' || e.code === 'KeyV')) return true;
    return e.shiftKey && !e.ctrlKey && e.key === 'Insert';
  }

  // Key presses the page holds for the program, as many as the native host.
  const KEY_QUEUE = 4096;
  // The note about storage stays at least this long (ms) before a key hides it.
  const NOTE_LEAST_MS = 4000;

  const MODIFIERS = new Set(['Alt', 'AltGraph', 'Control', 'Shift', 'Meta', 'OS', 'CapsLock', 'NumLock',
    'ScrollLock', 'Fn']);

  // True when no pixel of an RGBA picture has any colour.
  function allBlack(rgba) {
    const words = new Uint32Array(rgba.buffer, rgba.byteOffset, rgba.length >> 2);
    for (let i = 0; i < words.length; ++i) if ((words[i] & 0xFFFFFF) !== 0) return false;
    return true;
  }

  // The smallest whole steps (sx, sy) that show a w x h picture at 4:3.
  function wholeSteps(w, h) {
    const gcd = (a, b) => (b ? gcd(b, a % b) : a);
    const g = gcd(4 * h, 3 * w);
    return [(4 * h) / g, (3 * w) / g];
  }

  // Whole steps are used where they fill this much of the width at least.
  const WHOLE_STEPS_LEAST = 0.8;
  // A monospace character's width, in ems (page.css sets the font).
  const MONOSPACE_WIDTH = 0.6;
  // The page's copy of the screen's text follows it this often at most (ms).
  const TEXT_EVERY_MS = 150;
  // The picture is still once no new one came for this long (ms).
  const STILL_MS = 400;

  // The device pixels a w x h picture takes in a room of roomW x roomH
  // device pixels (fit()).
  function pictureSize(w, h, roomW, roomH) {
    const fullW = Math.floor(Math.min(roomW, (roomH * 4) / 3));
    const [sx, sy] = wholeSteps(w, h);
    const k = Math.min(Math.floor(roomW / (w * sx)), Math.floor(roomH / (h * sy)));
    if (k >= 1 && w * sx * k >= fullW * WHOLE_STEPS_LEAST) return [w * sx * k, h * sy * k];
    return [fullW, Math.floor((fullW * 3) / 4)];
  }

  class Page {
    constructor(options) {
      this.name = options.name;
      this.withSound = options.sound !== false;
      this.canvas = document.getElementById('screen');
      this.stage = document.getElementById('stage');
      this.hint = document.getElementById('hint');
      this.note = document.getElementById('note');
      this.noteShownAt = null;
      this.typingField = null;
      this.statusLine = document.getElementById('status');
      this.cardLine = document.getElementById('card');
      this.textLayer = document.getElementById('text');
      this.textRows = [];
      this.pendingText = '';
      this.textTimer = null;
      this.lastPicture = 0;
      this.stillTimer = null;
      this.said = document.getElementById('said');
      this.context2d = this.canvas.getContext('2d', { alpha: false });
      this.keys = [];
      this.refreshes = [];
      this.waker = null;
      this.sleepId = 0;
      this.worker = null; // the timer of a hidden tab; false: none to be had
      this.hiddenWake = null;
      this.audio = null;
      this.node = null;
      this.FS = null;
      this.storage = null; // QuillByteStorage's, when the browser keeps files
      this.dirty = new Set(); // paths changed and not yet stored
      this.flushTimer = null;
      this.storing = Promise.resolve();
      this.endTurn = null;
      this.placing = false;
      this.channel = null;
      this.state = (window.quillbyte = {
        started: performance.now(),
        firstPicture: null,
        pictures: 0,
        width: this.canvas.width,
        height: this.canvas.height,
        ended: false,
        exitCode: null,
        closing: '',
        card: '',
        offline: false, // the folder is kept for use offline
        storage: 'kept', // 'refused': the browser keeps no files for the site
        text: '', // the text screen's rows (screenText)
        textMarked: '', // the same, highlighted runs between \x01 and \x02
        keysWaiting: 0, // key presses the program has not yet taken
        saves: 0,
        saveErrors: 0,
        sleeps: 0,
        keys: 0, // key presses given to the program
        audio: { state: 'none', played: 0, peak: 0, dry: 0, queued: 0 },
      });
      this.listen();
      if (self.QuillByteTouch) QuillByteTouch.attach(this, this.stage, document.getElementById('keys'));
      this.fit();
    }

    // --- the program's side (library.js) ------------------------------------

    sleep(ms, untilInput, wakeUp) {
      ++this.state.sleeps;
      if (untilInput) this.giveTurn();
      let done = false;
      const id = ++this.sleepId;
      const wake = () => {
        if (done) return;
        done = true;
        clearTimeout(timer);
        this.waker = null;
        this.hiddenWake = null;
        wakeUp();
      };
      const delay = Math.max(0, Math.ceil(ms));
      const timer = setTimeout(wake, delay);
      // A hidden tab's timers fire about once a second; a worker's keep
      // time, so the program's time goes on while the tab is hidden.
      if (document.hidden && this.timerWorker()) {
        this.hiddenWake = { id, wake };
        this.worker.postMessage({ id, ms: delay });
      }
      this.waker = untilInput ? wake : null;
    }

    timerWorker() {
      if (this.worker === null) {
        try {
          const code = 'onmessage = (e) => setTimeout(() => postMessage(e.data.id), e.data.ms);';
          this.worker = new Worker(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));
          this.worker.onmessage = (e) => {
            if (this.hiddenWake && this.hiddenWake.id === e.data) this.hiddenWake.wake();
          };
        } catch (err) {
          this.worker = false; // none to be had: the page's own timers then
        }
      }
      return this.worker;
    }

    nextKey() {
      const line = this.keys.length ? this.keys.shift() : null;
      this.state.keysWaiting = this.keys.length;
      return line;
    }

    takeRefreshes(most) {
      return this.refreshes.splice(0, most);
    }

    show(rgba, width, height) {
      if (this.canvas.width !== width || this.canvas.height !== height) {
        this.canvas.width = width;
        this.canvas.height = height;
        this.state.width = width;
        this.state.height = height;
        this.fit();
      }
      this.context2d.putImageData(new ImageData(rgba, width, height), 0, 0);
      // The first picture with anything to see (what comes before it is black).
      if (this.state.firstPicture === null && !allBlack(rgba)) this.state.firstPicture = performance.now();
      ++this.state.pictures;
      this.watchRefresh();
      this.textMoving();
    }

    soundRunning() {
      return this.node !== null && this.audio.state === 'running';
    }

    sound(stereo) {
      const chunk = stereo.slice();
      this.node.port.postMessage(chunk, [chunk.buffer]);
    }

    // The text screen's rows as text, over the picture where they are shown
    // (transparent: find in page and a selection show on the picture), and
    // what is highlighted (a menu's selected item) said as it changes.
    screenText(text) {
      // While the text moves (an article scrolling) the page's copy follows
      // a few times a second, not at every frame: a screen reader needs no
      // more, and each change lays the text out again.
      this.pendingText = text;
      if (this.textTimer === null) this.textTimer = setTimeout(() => this.applyText(), TEXT_EVERY_MS);
    }

    // While pictures come the text over them is left out of the picture
    // (a layer the size of the picture, blended into every frame, would cost
    // as much as the picture itself); it is back once the picture is still,
    // when a selection or a match of find in page shows on it.
    textMoving() {
      this.lastPicture = performance.now();
      if (this.stillTimer !== null) return;
      this.textLayer.classList.add('moving');
      const check = () => {
        const still = performance.now() - this.lastPicture;
        if (still >= STILL_MS) {
          this.stillTimer = null;
          this.textLayer.classList.remove('moving');
        } else {
          this.stillTimer = setTimeout(check, STILL_MS - still);
        }
      };
      this.stillTimer = setTimeout(check, STILL_MS);
    }

    applyText() {
      this.textTimer = null;
      const text = this.pendingText;
      const rows = text ? text.replace(/\n$/, '').split('\n') : [];
      const lines = this.textLayer.children;
      while (lines.length < rows.length) this.textLayer.append(document.createElement('div'));
      while (lines.length > rows.length) lines[lines.length - 1].remove();
      const highlighted = [];
      rows.forEach((row, i) => {
        if (this.textRows[i] === row) return;
        const line = lines[i];
        line.replaceChildren();
        row.split(/(\x01[^\x02]*\x02)/).forEach((part) => {
          if (!part) return;
          if (part[0] !== '\x01') {
            line.append(part);
            return;
          }
          const mark = document.createElement('mark');
          mark.textContent = part.slice(1, -1);
          line.append(mark);
        });
        if (line.childNodes.length === 0) line.append('\n'); // an empty row still takes its place
      });
      for (const row of rows) for (const m of row.matchAll(/\x01([^\x02]*)\x02/g)) if (m[1].trim()) highlighted.push(m[1].trim());
      this.textRows = rows;
      this.state.textMarked = text;
      this.state.text = rows.map((r) => r.replace(/[\x01\x02]/g, '')).join('\n');
      const said = highlighted.join(', ');
      if (said !== this.said.textContent) this.said.textContent = said;
    }

    soundCard(words) {
      this.state.card = words;
      if (this.cardLine) this.cardLine.textContent = words;
    }

    ended(code, closing) {
      this.state.ended = true;
      this.state.exitCode = code;
      this.state.closing = closing;
      this.waker = null;
      const said = closing.trim() ? closing.trim().replace(/\n/g, ' / ') + ' — ' : '';
      this.statusLine.textContent = `${said}${this.name} has ended. Press Enter or reload the page to start it again.`;
      this.statusLine.classList.add('ended');
      this.hint.hidden = true;
      if (this.audio) this.audio.suspend();
      this.giveTurn();
      this.flush();
    }

    // --- the reader's side ----------------------------------------------------

    listen() {
      window.addEventListener('keydown', (e) => this.keyDown(e), true);
      document.addEventListener('paste', (e) => this.paste(e));
      window.addEventListener('keyup', (e) => { if (!browserKeeps(e)) e.preventDefault(); }, true);
      this.stage.addEventListener('pointerdown', () => this.startSound());
      document.getElementById('fullscreen').addEventListener('click', () => this.toggleFullScreen());
      window.addEventListener('resize', () => this.fit());
      document.addEventListener('fullscreenchange', () => this.fit());
      // What was written and not yet stored, as the page goes.
      window.addEventListener('pagehide', () => this.flush());
    }

    keyDown(e) {
      if (browserKeeps(e)) return;
      // The browser's paste keys: the clipboard's text is typed in (paste()).
      if (isPaste(e)) return;
      // On the phone's keyboard a key says what it typed only afterwards
      // (typing.js hears it from the text field).
      if (e.target === this.typingField && (e.key === 'Unidentified' || e.key === 'Process' || e.isComposing)) return;
      e.preventDefault();
      e.stopPropagation();
      this.startSound();
      if (e.key === 'Enter' && e.altKey) {
        if (!e.repeat) this.toggleFullScreen();
        return;
      }
      if (e.isComposing || e.key === 'Dead' || e.key === 'Process' || e.key === 'Unidentified') return;
      // A modifier alone is no key press for the program.
      if (MODIFIERS.has(e.key)) return;
      const mods = (e.ctrlKey ? 'c' : '') + (e.altKey ? 'a' : '') + (e.shiftKey ? 's' : '') +
        (e.getModifierState && e.getModifierState('AltGraph') ? 'g' : '');
      this.press(e.key, e.code, mods);
    }

    // A key press for the program, from the keyboard, the screen's gestures,
    // the key bar or typed text. After the program has ended Enter starts it
    // again, as the line below the picture says.
    press(key, code = '', mods = '') {
      this.hideNote();
      if (this.state.ended) {
        if (key === 'Enter') location.reload();
        return;
      }
      // As many as the native host holds; what comes beyond is dropped.
      if (this.keys.length < KEY_QUEUE) {
        this.keys.push(`${mods}\t${key}\t${code}`);
        ++this.state.keys;
        this.state.keysWaiting = this.keys.length;
      }
      if (this.waker) queueMicrotask(this.waker);
    }

    // Text typed in at once (a paste, the phone's keyboard): its characters
    // as key presses, line ends as Enter, tabs as Tab, other control
    // characters left out.
    type(text) {
      for (const ch of text.replace(/\r\n?/g, '\n')) {
        if (ch === '\n') this.press('Enter', 'Enter');
        else if (ch === '\t') this.press('Tab', 'Tab');
        else if (ch >= ' ' && ch !== '\x7f') this.press(ch);
      }
    }

    paste(e) {
      if (e.target === this.typingField) return; // the field's input says it
      e.preventDefault();
      this.startSound();
      this.type(e.clipboardData ? e.clipboardData.getData('text/plain') : '');
    }

    hideNote() {
      if (this.note && !this.note.hidden && this.noteShownAt !== null &&
          performance.now() - this.noteShownAt > NOTE_LEAST_MS) this.note.hidden = true;
    }

    toggleFullScreen() {
      if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
      else this.stage.requestFullscreen().catch(() => {});
    }

    // The picture on the largest 4:3 area the stage has room for, laid out
    // in CSS pixels and sized in whole device pixels. Where whole steps of
    // the mode's pixels at 4:3 (640x480 at 1x, 2x; 320x200 at 5x6) fill
    // most of that area (WHOLE_STEPS_LEAST of its width) they are used, else
    // the area is filled by the nearest-pixel rule.
    fit() {
      const dpr = window.devicePixelRatio || 1;
      const room = this.stage.getBoundingClientRect();
      const [dw, dh] = pictureSize(this.canvas.width, this.canvas.height, room.width * dpr, room.height * dpr);
      this.canvas.style.width = `${dw / dpr}px`;
      this.canvas.style.height = `${dh / dpr}px`;
      // The text's 80 columns and 25 rows over the picture's.
      const rowPx = dh / dpr / 25;
      this.textLayer.style.fontSize = `${rowPx}px`;
      this.textLayer.style.lineHeight = `${rowPx}px`;
      this.textLayer.style.transform = `scaleX(${dw / dpr / (80 * rowPx * MONOSPACE_WIDTH)})`;
      this.state.shown = [dw / dpr, dh / dpr];
    }

    // The refresh that shows a new picture, for the PC's retrace to follow
    // the display (pc/devices/refresh.h: refreshes with nothing new are not
    // reported, and a quiet page asks the browser for no frames at all).
    watchRefresh() {
      if (this.refreshWatched) return;
      this.refreshWatched = true;
      requestAnimationFrame((t) => {
        this.refreshWatched = false;
        if (this.refreshes.length < 64) this.refreshes.push(t);
      });
    }

    // Browsers start sound only from a key or a click.
    startSound() {
      if (!this.withSound) return;
      if (this.audio) {
        if (this.audio.state === 'suspended' && !this.state.ended) this.audio.resume();
        return;
      }
      // Buffers of some 15 ms (a latency hint of 12 ms: Chromium's are 640
      // frames, 40 ms of output latency): its audio threads wake a third
      // less often than with the smallest ('interactive': 10 ms, 32 ms of
      // output latency), some 0.4% of a core at the main menu, for 8 ms
      // more between a key and its sound; 'playback' would save a little
      // more for 40 ms more (72 ms).
      const latencyHint = 0.012;
      let context;
      try {
        context = new AudioContext({ sampleRate: 44100, latencyHint });
      } catch (err) {
        context = new AudioContext({ latencyHint });
      }
      this.audio = context;
      this.state.audio.state = 'starting';
      context.audioWorklet
        .addModule('sound_worklet.js')
        .then(() => {
          const node = new AudioWorkletNode(context, 'pc-sound', {
            numberOfInputs: 0,
            outputChannelCount: [2],
            processorOptions: { streamRate: 44100, target: 0.05 },
          });
          node.port.onmessage = (e) => Object.assign(this.state.audio, e.data);
          node.connect(context.destination);
          this.node = node;
          return context.resume();
        })
        .then(() => {
          this.state.audio.state = context.state;
          // What the browser says lies between the sound given and heard (s).
          this.state.audio.latency = context.outputLatency || context.baseLatency || 0;
          this.hint.hidden = true;
        })
        .catch((err) => {
          this.state.audio.state = 'failed';
          this.hint.textContent = `No sound: ${err.message}`;
        });
      context.onstatechange = () => {
        if (this.state.audio.state !== 'failed') this.state.audio.state = context.state;
      };
    }

    // --- files ----------------------------------------------------------------

    // The issue's files, fetched while the program's code loads.
    static fetchFiles(files) {
      return Promise.all(
        files.map((name) =>
          fetch(`issue4/${name}`).then((r) => {
            if (!r.ok) throw new Error(`issue4/${name}: ${r.status} ${r.statusText}`);
            return r.arrayBuffer().then((data) => [name, new Uint8Array(data)]);
          }),
        ),
      );
    }

    // Before main: the issue and the state directory in place, the state
    // directory as the browser keeps it now.
    prepare(Module, fetched) {
      const FS = Module.FS;
      Module.addRunDependency('quillbyte-files');
      const stored = this.takeTurn().then(() => QuillByteStorage.open(STATE));
      Promise.all([fetched, stored])
        .then(async ([files, opened]) => {
          FS.mkdir(ISSUE);
          for (const [name, data] of files) {
            FS.writeFile(`${ISSUE}/${name}`, data);
            FS.chmod(`${ISSUE}/${name}`, 0o444);
          }
          FS.chmod(ISSUE, 0o555);
          FS.mkdirTree(STATE);
          this.FS = FS;
          if (opened.storage) {
            for (const [path, data] of await opened.storage.readAll()) this.place(path, data);
            this.storage = opened.storage;
            this.watchWrites(FS);
            this.hearOtherTabs();
          } else {
            this.refused(opened.refused);
          }
          Module.removeRunDependency('quillbyte-files');
        })
        .catch((err) => this.fail(err));
    }

    // Pages start one at a time, from reading the stored files until their
    // program waits for a key (having stored what it writes as it starts),
    // so that two tabs opened together count two runs. Browsers without
    // Web Locks (a page not served from a secure origin) start at once.
    takeTurn() {
      return new Promise((ready) => {
        try {
          navigator.locks
            .request('quillbyte-start', () => {
              ready();
              return new Promise((release) => {
                this.endTurn = release;
                setTimeout(release, TURN_LIMIT_MS);
              });
            })
            .catch(() => ready());
        } catch (err) {
          ready();
        }
      });
    }

    giveTurn() {
      const release = this.endTurn;
      if (!release) return;
      this.endTurn = null;
      this.flush().then(release, release);
    }

    // A file as the browser keeps it, into the state directory.
    place(path, data) {
      // Only ever below the state directory, whatever a record says.
      if (typeof path !== 'string' || path.split('/').some((part) => part === '' || part === '.' || part === '..')) return;
      const full = `${STATE}/${path}`;
      this.placing = true;
      try {
        this.FS.mkdirTree(full.slice(0, full.lastIndexOf('/')));
        if (data) this.FS.writeFile(full, data);
        else if (this.FS.analyzePath(full).exists) this.FS.unlink(full);
      } catch (err) {
        console.warn(`QuillByte: ${path} not taken from storage: ${err}`);
      } finally {
        this.placing = false;
      }
    }

    // A file the program wrote and closed, renamed or deleted in the state
    // directory is stored on its own, once the program next waits (so that
    // a file written and renamed in one go is stored as it ends).
    watchWrites(FS) {
      const inState = (path) => typeof path === 'string' && path.startsWith(`${STATE}/`);
      const close = FS.close;
      FS.close = (stream) => {
        const path = stream.path;
        const wrote = inState(path) && (stream.flags & 3) !== 0;
        const result = close(stream);
        if (wrote) this.changed(path);
        return result;
      };
      const rename = FS.rename;
      FS.rename = (from, to) => {
        const result = rename(from, to);
        for (const path of [from, to]) if (inState(path)) this.changed(path);
        return result;
      };
      const unlink = FS.unlink;
      FS.unlink = (path) => {
        const result = unlink(path);
        if (inState(path)) this.changed(path);
        return result;
      };
    }

    changed(path) {
      if (this.placing) return;
      this.dirty.add(path);
      if (this.flushTimer === null) this.flushTimer = setTimeout(() => this.flush(), 0);
    }

    // Stores the files changed since the last store, one store at a time;
    // resolves when all that was asked is stored.
    flush() {
      clearTimeout(this.flushTimer);
      this.flushTimer = null;
      if (this.dirty.size === 0 || !this.storage) return this.storing;
      const changes = [...this.dirty].map((full) => [full.slice(STATE.length + 1), this.contents(full)]);
      this.dirty.clear();
      this.storing = this.storing.then(() => this.store(changes));
      return this.storing;
    }

    contents(full) {
      try {
        return this.FS.isFile(this.FS.stat(full).mode) ? this.FS.readFile(full) : null;
      } catch (err) {
        return null; // gone
      }
    }

    async store(changes) {
      for (let attempt = 0; ; ++attempt) {
        try {
          await this.storage.write(changes);
          ++this.state.saves;
          if (this.channel) this.channel.postMessage(changes);
          return;
        } catch (err) {
          if (attempt >= 2) {
            ++this.state.saveErrors;
            console.warn(`QuillByte: the files could not be stored: ${err}`);
            return;
          }
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
      }
    }

    // What another tab of the site stores comes into this page's files too,
    // so that what this program reads later (the run count as the magazine
    // leaves its title, the card) is what was stored last.
    hearOtherTabs() {
      if (!self.BroadcastChannel) return;
      this.channel = new BroadcastChannel('quillbyte-files');
      this.channel.onmessage = (e) => {
        for (const [path, data] of e.data) if (!this.dirty.has(`${STATE}/${path}`)) this.place(path, data);
      };
    }

    // The browser keeps nothing for the site: the program runs on files that
    // last as long as the page, and the reader is told so, once.
    refused(why) {
      this.state.storage = 'refused';
      console.warn(`QuillByte: no storage (${why}); nothing written will be kept`);
      this.note.textContent = 'This browser keeps no data for this site, so your choices will not be kept.';
      this.note.hidden = false;
      this.noteShownAt = performance.now();
    }

    // The folder kept for use offline (service_worker.js). A newer build's
    // worker waits until this page has loaded all it needs, then takes
    // over: the next page comes whole from the newer build.
    offline() {
      if (!navigator.serviceWorker) return;
      let registered;
      try {
        registered = navigator.serviceWorker.register('service_worker.js');
      } catch (err) {
        registered = Promise.reject(err);
      }
      registered
        .then((reg) => {
          const takeOver = (worker) => worker && worker.postMessage('take over');
          takeOver(reg.waiting);
          reg.addEventListener('updatefound', () => {
            const worker = reg.installing;
            worker.addEventListener('statechange', () => worker.state === 'installed' && takeOver(worker));
          });
          return navigator.serviceWorker.ready;
        })
        .then(() => (this.state.offline = true))
        .catch((err) => console.warn(`QuillByte: not kept for use offline: ${err}`));
    }

    fail(err) {
      this.state.failed = String(err && err.message ? err.message : err);
      this.statusLine.textContent = `${this.name} could not start: ${this.state.failed}`;
      console.error(err);
    }
  }

  // options: name (for the page's lines), factory (the program's module),
  // files (the issue's files it reads), sound (false: the program plays
  // none, so the page starts no audio).
  window.QuillBytePage = {
    start(options) {
      const args = location.search.slice(1).split('&').filter(Boolean).map(decodeURIComponent);
      // The viewer heeds its first option only: -nosnd plays nothing, so
      // the page makes no sound either.
      const page = new Page({ ...options, sound: options.sound !== false && args[0] !== '-nosnd' });
      if (location.protocol === 'file:') {
        page.fail(new Error('browsers do not run this page from a file. Serve the folder with a web server: ' +
          'in it, run "python3 -m http.server 8080" and open http://localhost:8080/'));
        return page;
      }
      const fetched = Page.fetchFiles(options.files);
      options
        .factory({
          arguments: ['--issue', ISSUE, ...args],
          qbPage: page,
          preRun: [(Module) => page.prepare(Module, fetched)],
          print: (text) => console.log(text),
          printErr: (text) => console.warn(text),
        })
        .then(() => page.offline())
        .catch((err) => page.fail(err));
      return page;
    },
  };
})();
