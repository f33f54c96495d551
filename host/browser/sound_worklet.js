// The PC's sound on the audio thread: the page posts the stream as it comes
// (stereo 16-bit frames at 44100 Hz, a few milliseconds at a time) and this
// plays it. It keeps about `target` seconds waiting, so that the page's
// thread may be late now and then without a gap, and follows the rate the
// stream really comes at: the page's clock is not the audio device's, so it
// plays a little faster while more than the target waits and a little slower
// while less does (at most half a per cent, not heard). Running dry plays
// silence until the target has gathered again. Every tenth of a second it
// reports what it played: frames, the loudest sample, times it ran dry.
class PcSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions || {};
    this.step = (o.streamRate || 44100) / sampleRate; // stream frames per output frame
    this.target = Math.round((o.target || 0.05) * (o.streamRate || 44100));
    this.chunks = []; // Int16Array, interleaved stereo
    this.offset = 0; // frames of chunks[0] played
    this.queued = 0; // frames waiting
    this.phase = 0; // fraction of a stream frame between the two mixed
    this.playing = false;
    this.played = 0;
    this.peak = 0;
    this.dry = 0;
    this.sinceReport = 0;
    this.port.onmessage = (e) => {
      const chunk = e.data;
      this.chunks.push(chunk);
      this.queued += chunk.length / 2;
      // Far more than the target (the page stalled and caught up): what is
      // stale goes, so the sound stays close to the picture.
      while (this.queued > this.target * 4 && this.chunks.length > 1) this.drop();
    };
  }

  drop() {
    const first = this.chunks.shift();
    this.queued -= first.length / 2 - this.offset;
    this.offset = 0;
  }

  // The stream frame `ahead` frames past the one playing, channel c.
  at(ahead, c) {
    let i = 0;
    let index = this.offset + ahead;
    while (i < this.chunks.length && index >= this.chunks[i].length / 2) {
      index -= this.chunks[i].length / 2;
      ++i;
    }
    return i < this.chunks.length ? this.chunks[i][index * 2 + c] : 0;
  }

  advance(frames) {
    this.offset += frames;
    this.queued -= frames;
    while (this.chunks.length && this.offset >= this.chunks[0].length / 2) {
      this.offset -= this.chunks[0].length / 2;
      this.chunks.shift();
    }
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out[1] || out[0];
    const n = left.length;
    if (!this.playing && this.queued >= this.target) this.playing = true;
    if (this.playing && this.queued < 2) {
      this.playing = false;
      ++this.dry;
    }
    if (!this.playing) {
      left.fill(0);
      right.fill(0);
    } else {
      const error = (this.queued - this.target) / this.target;
      const step = this.step * (1 + Math.max(-0.005, Math.min(0.005, error * 0.005)));
      let peak = this.peak;
      for (let i = 0; i < n; ++i) {
        if (this.queued < 2) {
          left[i] = right[i] = 0;
          continue;
        }
        const f = this.phase;
        const l = (this.at(0, 0) * (1 - f) + this.at(1, 0) * f) / 32768;
        const r = (this.at(0, 1) * (1 - f) + this.at(1, 1) * f) / 32768;
        left[i] = l;
        right[i] = r;
        peak = Math.max(peak, Math.abs(l), Math.abs(r));
        this.phase += step;
        const whole = Math.floor(this.phase);
        if (whole) {
          this.advance(whole);
          this.phase -= whole;
        }
      }
      this.peak = peak;
      this.played += n;
    }
    this.sinceReport += n;
    if (this.sinceReport >= sampleRate / 10) {
      this.port.postMessage({ played: this.played, peak: this.peak, dry: this.dry, queued: this.queued });
      this.sinceReport = 0;
      this.peak = 0;
    }
    return true;
  }
}

registerProcessor('pc-sound', PcSound);
