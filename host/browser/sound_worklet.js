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
    // The frames waiting, in a ring of a power of two frames that holds
    // more than the most ever kept (four times the target).
    let size = 1024;
    while (size < this.target * 8) size *= 2;
    this.mask = size - 1;
    this.ring = new Float32Array(size * 2); // interleaved stereo, -1..1
    this.written = 0; // frames written since the start
    this.read = 0; // the frame playing, since the start
    this.phase = 0; // fraction of a stream frame between it and the next
    this.playing = false;
    this.played = 0;
    this.peak = 0;
    this.dry = 0;
    this.sinceReport = 0;
    this.port.onmessage = (e) => this.take(e.data);
  }

  queued() {
    return this.written - this.read;
  }

  take(chunk) {
    const ring = this.ring;
    const mask = this.mask;
    const frames = chunk.length >> 1;
    let at = this.written;
    for (let i = 0; i < frames; ++i, ++at) {
      const j = (at & mask) << 1;
      ring[j] = chunk[2 * i] / 32768;
      ring[j + 1] = chunk[2 * i + 1] / 32768;
    }
    this.written = at;
    // Far more than the target (the page stalled and caught up): what is
    // stale goes, so the sound stays close to the picture.
    if (this.queued() > this.target * 4) this.read = this.written - this.target;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out[1] || out[0];
    const n = left.length;
    if (!this.playing && this.queued() >= this.target) this.playing = true;
    if (this.playing && this.queued() < 2) {
      this.playing = false;
      ++this.dry;
    }
    if (!this.playing) {
      left.fill(0);
      right.fill(0);
    } else {
      const ring = this.ring;
      const mask = this.mask;
      const error = (this.queued() - this.target) / this.target;
      const step = this.step * (1 + Math.max(-0.005, Math.min(0.005, error * 0.005)));
      let read = this.read;
      let f = this.phase;
      let peak = this.peak;
      const last = this.written - 1; // interpolating needs the frame after
      for (let i = 0; i < n; ++i) {
        if (read >= last) {
          left[i] = right[i] = 0;
          continue;
        }
        const a = (read & mask) << 1;
        const b = ((read + 1) & mask) << 1;
        const l = ring[a] + (ring[b] - ring[a]) * f;
        const r = ring[a + 1] + (ring[b + 1] - ring[a + 1]) * f;
        left[i] = l;
        right[i] = r;
        const m = l > -l ? l : -l;
        const mr = r > -r ? r : -r;
        if (m > peak) peak = m;
        if (mr > peak) peak = mr;
        f += step;
        if (f >= 1) {
          const whole = Math.floor(f);
          read += whole;
          f -= whole;
        }
      }
      this.read = read;
      this.phase = f;
      this.peak = peak;
      this.played += n;
    }
    this.sinceReport += n;
    if (this.sinceReport >= sampleRate / 10) {
      this.port.postMessage({ played: this.played, peak: this.peak, dry: this.dry, queued: this.queued() });
      this.sinceReport = 0;
      this.peak = 0;
    }
    return true;
  }
}

registerProcessor('pc-sound', PcSound);
