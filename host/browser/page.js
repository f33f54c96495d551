// The page around a program of the virtual PC (index.html: the viewer,
// setup.html: the sound setup). It loads the issue's files into the
// program's file system, keeps the files the program writes in the
// browser's storage, and is the browser front end's other half
// (host/browser.cpp, through library.js): it shows the pictures, queues the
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

  // Keys the browser keeps for itself (reload, its own full screen, its
  // tools, tabs and windows); every other key goes to the PC and only there.
  function browserKeeps(e) {
    if (e.metaKey) return true;
    if (e.key === 'F5' || e.key === 'F11' || e.key === 'F12') return true;
    if (e.ctrlKey && !e.altKey && ['r', 'l', 't', 'w', 'n', 'q', 'Tab'].includes(e.key)) return true;
    return false;
  }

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

  class Page {
    constructor(options) {
      this.name = options.name;
      this.withSound = options.sound !== false;
      this.canvas = document.getElementById('screen');
      this.stage = document.getElementById('stage');
      this.hint = document.getElementById('hint');
      this.statusLine = document.getElementById('status');
      this.cardLine = document.getElementById('card');
      this.context2d = this.canvas.getContext('2d', { alpha: false });
      this.keys = [];
      this.refreshes = [];
      this.waker = null;
      this.audio = null;
      this.node = null;
      this.saving = false;
      this.saveAgain = false;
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
        saves: 0,
        saveErrors: 0,
        sleeps: 0,
        keys: 0, // key presses given to the program
        audio: { state: 'none', played: 0, peak: 0, dry: 0, queued: 0 },
      });
      this.listen();
      this.fit();
    }

    // --- the program's side (library.js) ------------------------------------

    sleep(ms, untilInput, wakeUp) {
      ++this.state.sleeps;
      let done = false;
      const wake = () => {
        if (done) return;
        done = true;
        clearTimeout(timer);
        this.waker = null;
        wakeUp();
      };
      const timer = setTimeout(wake, Math.max(0, Math.ceil(ms)));
      this.waker = untilInput ? wake : null;
    }

    nextKey() {
      return this.keys.length ? this.keys.shift() : null;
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
    }

    soundRunning() {
      return this.node !== null && this.audio.state === 'running';
    }

    sound(stereo) {
      const chunk = stereo.slice();
      this.node.port.postMessage(chunk, [chunk.buffer]);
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
      this.save();
    }

    // --- the reader's side ----------------------------------------------------

    listen() {
      window.addEventListener('keydown', (e) => this.keyDown(e), true);
      window.addEventListener('keyup', (e) => { if (!browserKeeps(e)) e.preventDefault(); }, true);
      this.stage.addEventListener('pointerdown', () => this.startSound());
      document.getElementById('fullscreen').addEventListener('click', () => this.toggleFullScreen());
      window.addEventListener('resize', () => this.fit());
      document.addEventListener('fullscreenchange', () => this.fit());
      // What was written and not yet stored, as the page goes.
      window.addEventListener('pagehide', () => this.save());
    }

    keyDown(e) {
      if (browserKeeps(e)) return;
      e.preventDefault();
      e.stopPropagation();
      this.startSound();
      if (e.key === 'Enter' && e.altKey) {
        if (!e.repeat) this.toggleFullScreen();
        return;
      }
      if (this.state.ended) {
        if (e.key === 'Enter') location.reload();
        return;
      }
      if (e.isComposing || e.key === 'Dead' || e.key === 'Process' || e.key === 'Unidentified') return;
      // A modifier alone is no key press for the program.
      if (MODIFIERS.has(e.key)) return;
      const mods = (e.ctrlKey ? 'c' : '') + (e.altKey ? 'a' : '') + (e.shiftKey ? 's' : '') +
        (e.getModifierState && e.getModifierState('AltGraph') ? 'g' : '');
      if (this.keys.length < 64) {
        this.keys.push(`${mods}\t${e.key}\t${e.code}`);
        ++this.state.keys;
      }
      if (this.waker) queueMicrotask(this.waker);
    }

    toggleFullScreen() {
      if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
      else this.stage.requestFullscreen().catch(() => {});
    }

    // The picture on a 4:3 area as large as the stage allows, in whole steps
    // of the mode's pixels where a 4:3 multiple of them fits (640x480 at 1x,
    // 2x; 320x200 at 5x6), else filling the area; in device pixels.
    fit() {
      const dpr = window.devicePixelRatio || 1;
      const room = this.stage.getBoundingClientRect();
      const roomW = Math.floor(room.width * dpr);
      const roomH = Math.floor(room.height * dpr);
      const w = this.canvas.width;
      const h = this.canvas.height;
      const [sx, sy] = wholeSteps(w, h);
      const k = Math.min(Math.floor(roomW / (w * sx)), Math.floor(roomH / (h * sy)));
      let dw, dh;
      if (k >= 1) {
        dw = w * sx * k;
        dh = h * sy * k;
      } else {
        dw = Math.floor(Math.min(roomW, (roomH * 4) / 3));
        dh = Math.floor((dw * 3) / 4);
      }
      this.canvas.style.width = `${dw / dpr}px`;
      this.canvas.style.height = `${dh / dpr}px`;
    }

    // The refresh that shows a new picture, for the PC's retrace to follow
    // the display (pc/refresh.h: refreshes with nothing new are not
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
      let context;
      try {
        context = new AudioContext({ sampleRate: 44100, latencyHint: 'interactive' });
      } catch (err) {
        context = new AudioContext({ latencyHint: 'interactive' });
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

    // Before main: the issue and the state directory in place.
    prepare(Module, fetched) {
      const FS = Module.FS;
      Module.addRunDependency('quillbyte-files');
      fetched
        .then((files) => {
          FS.mkdir(ISSUE);
          for (const [name, data] of files) {
            FS.writeFile(`${ISSUE}/${name}`, data);
            FS.chmod(`${ISSUE}/${name}`, 0o444);
          }
          FS.chmod(ISSUE, 0o555);
          FS.mkdirTree(STATE);
          FS.mount(FS.filesystems.IDBFS, {}, STATE);
          return new Promise((resolve, reject) => FS.syncfs(true, (err) => (err ? reject(err) : resolve())));
        })
        .then(() => {
          this.watchWrites(FS);
          Module.removeRunDependency('quillbyte-files');
        })
        .catch((err) => this.fail(err));
    }

    // A file the program wrote and closed, renamed or deleted in the state
    // directory is stored in IndexedDB straight away.
    watchWrites(FS) {
      const inState = (path) => typeof path === 'string' && path.startsWith(`${STATE}/`);
      const close = FS.close;
      FS.close = (stream) => {
        const wrote = inState(stream.path) && (stream.flags & 3) !== 0;
        const result = close(stream);
        if (wrote) this.save();
        return result;
      };
      for (const name of ['rename', 'unlink']) {
        const original = FS[name];
        FS[name] = (path, ...rest) => {
          const result = original(path, ...rest);
          if (inState(path)) this.save();
          return result;
        };
      }
      this.FS = FS;
    }

    // Stores the state directory in IndexedDB once the program next waits
    // (so that a file written and renamed in one go is stored as it ends),
    // one store at a time. A store the program overtook (a file went while
    // it ran) is made again.
    save() {
      if (!this.FS) return;
      if (this.saving) {
        this.saveAgain = true;
        return;
      }
      this.saving = true;
      setTimeout(() => this.store(0), 0);
    }

    store(failures) {
      this.FS.syncfs(false, (err) => {
        if (err && failures < 3) {
          setTimeout(() => this.store(failures + 1), 50);
          return;
        }
        this.saving = false;
        if (err) {
          ++this.state.saveErrors;
          console.warn(`QuillByte: the files could not be stored: ${err}`);
        } else {
          ++this.state.saves;
        }
        if (this.saveAgain) {
          this.saveAgain = false;
          this.save();
        }
      });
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
      const page = new Page(options);
      const fetched = Page.fetchFiles(options.files);
      const args = location.search.slice(1).split('&').filter(Boolean).map(decodeURIComponent);
      options
        .factory({
          arguments: ['--issue', ISSUE, ...args],
          qbPage: page,
          preRun: [(Module) => page.prepare(Module, fetched)],
          print: (text) => console.log(text),
          printErr: (text) => console.warn(text),
        })
        .catch((err) => page.fail(err));
      return page;
    },
  };
})();
