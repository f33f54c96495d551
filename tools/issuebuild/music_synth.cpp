// The generators. Pitched tones are additive where they can be: every
// partial is a sine at a known frequency, so the tone is band-limited at the
// synthesis rate and a "filter" is the filter's magnitude response applied to
// each partial (no phase drift, no transient). A looped sound quantises
// every frequency to whole cycles of the loop, so the loop region repeats
// exactly; the sample's rate field makes up for the quantised fundamental.
// Noise-based sounds (drums) run through a time-domain state-variable filter.
// Pitch movement (vibrato, a pitch envelope) is phase modulation of every
// partial in proportion to its frequency; in a looped sound the vibrato's
// rate is put on the loop's grid too and the envelope has settled before
// the loop starts, so the loop still repeats exactly.
#include "tools/issuebuild/music_synth.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace music {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMiddleC = 261.6255653005986;

// xorshift32 with a splitmix start: the same seed makes the same sound.
class Rng {
 public:
  explicit Rng(uint32_t seed) {
    uint64_t z = uint64_t(seed) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    state_ = uint32_t(z ^ (z >> 31)) | 1u;
  }
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  double Uniform() { return (Next() >> 8) * (1.0 / 16777216.0); }   // [0, 1)
  double Signed() { return Uniform() * 2.0 - 1.0; }                  // [-1, 1)

 private:
  uint32_t state_;
};

// Topology-preserving state-variable filter (2 poles); cutoff may change
// every sample.
class Svf {
 public:
  struct Out {
    double low, band, high;
  };
  Out Step(double x, double cutoff, double rate, double q) {
    cutoff = std::clamp(cutoff, 10.0, rate * 0.49);
    const double g = std::tan(kPi * cutoff / rate);
    const double k = 1.0 / q;
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double v3 = x - ic2_;
    const double v1 = a1 * ic1_ + g * a1 * v3;
    const double v2 = ic2_ + g * v1;
    ic1_ = 2 * v1 - ic1_;
    ic2_ = 2 * v2 - ic2_;
    return {v2, v1, x - k * v1 - v2};
  }

 private:
  double ic1_ = 0, ic2_ = 0;
};

// Magnitude of a 4-pole low-pass (two 2-pole sections, the first resonant).
double LowPassGain(double f, double cutoff, double resonance) {
  const double x = f / std::max(cutoff, 1.0);
  const double q1 = 0.6 + resonance * resonance * 9.0;
  const double q2 = 0.54;
  const double a = 1 - x * x;
  const double h1 = 1.0 / std::sqrt(a * a + (x / q1) * (x / q1));
  const double h2 = 1.0 / std::sqrt(a * a + (x / q2) * (x / q2));
  // Resonance raises the peak, not the pass band.
  return h1 * h2 / std::max(1.0, q1 / 0.6 * 0.5 + 0.5) * (1 + resonance);
}

// Magnitude of a resonance (formant) centred at `centre` with bandwidth bw.
double FormantGain(double f, double centre, double bw) {
  const double d = (f - centre) / (bw * 0.5);
  return 1.0 / (1.0 + d * d);
}

struct Settings {
  double attack, decay, sustain, cutoff, resonance, detune, drive, envamount;
  int voices;
  bool loop;
};

class Synth {
 public:
  Synth(const InstrumentDef& def, const std::string& file, const InstrumentDef* layer)
      : s_(def), file_(file), layer_(layer), rng_(def.seed.value_or(1)) {
    rate_ = def.rate;
    n_ = size_t(std::lround(def.length * rate_));
    out_.assign(n_, 0.0);
  }

  SynthSample Run() {
    const std::string& k = s_.kind;
    drum_ = k == "noise" || k == "kick" || k == "snare" || k == "hihat" || k == "clap" || k == "tom" ||
            k == "cymbal" || k == "rim" || k == "shaker";
    Defaults();
    Layout();
    Modulation();
    if (k == "sine" || k == "triangle" || k == "square" || k == "saw" || k == "pulse") Basic();
    else if (k == "noise") Noise();
    else if (k == "piano") Piano();
    else if (k == "epiano") Fm(s_.ratio.value_or(1.0), s_.index.value_or(2.0), true);
    else if (k == "bell") Fm(s_.ratio.value_or(3.5), s_.index.value_or(4.0), false);
    else if (k == "pluck") Pluck();
    else if (k == "bass") Bass();
    else if (k == "pad") Ensemble(false);
    else if (k == "strings") Ensemble(true);
    else if (k == "organ") Organ();
    else if (k == "brass") Brass();
    else if (k == "lead") Lead();
    else if (k == "choir") Choir();
    else if (k == "kick") Kick();
    else if (k == "snare") Snare();
    else if (k == "hihat") Hihat();
    else if (k == "clap") Clap();
    else if (k == "tom") Tom();
    else if (k == "cymbal") Cymbal();
    else if (k == "rim") Rim();
    else if (k == "shaker") Shaker();
    if (drum_ && s_.cutoff) PostFilter();
    if (p_.drive > 0) Drive();
    if (layer_) Layer();
    return Finish();
  }

 private:
  [[noreturn]] void Fail(const std::string& message) const {
    throw ScoreError(file_ + ":" + std::to_string(s_.line) + ": instrument '" + s_.name + "': " + message);
  }

  // Each kind's defaults; whatever the score sets wins.
  void Defaults() {
    const std::string& k = s_.kind;
    struct D {
      const char* kind;
      double attack, decay, sustain, cutoff, resonance, detune;
      int voices;
      bool loop;
    };
    static const D table[] = {
        {"sine", 0.005, 0.5, 0.7, 20000, 0, 0, 1, false},    {"triangle", 0.005, 0.5, 0.7, 20000, 0, 0, 1, false},
        {"square", 0.005, 0.5, 0.7, 6000, 0, 0, 1, false},   {"saw", 0.005, 0.5, 0.7, 6000, 0, 0, 1, false},
        {"pulse", 0.005, 0.5, 0.7, 6000, 0, 0, 1, false},    {"noise", 0.002, 0.3, 0.0, 20000, 0, 0, 1, false},
        {"piano", 0.002, 1.0, 0.0, 5000, 0, 0, 1, false},    {"epiano", 0.002, 1.2, 0.0, 20000, 0, 0, 1, false},
        {"bell", 0.001, 1.8, 0.0, 20000, 0, 0, 1, false},    {"pluck", 0.0, 1.0, 0.0, 20000, 0, 0, 1, false},
        {"bass", 0.003, 0.35, 0.55, 1400, 0.3, 0, 1, false}, {"pad", 0.35, 0.6, 0.85, 2600, 0.15, 12, 5, true},
        {"strings", 0.18, 0.5, 0.9, 4200, 0.05, 8, 5, true}, {"organ", 0.004, 0.3, 1.0, 20000, 0, 0, 1, true},
        {"brass", 0.05, 0.35, 0.75, 2400, 0.2, 4, 2, false}, {"lead", 0.004, 0.25, 0.8, 5000, 0.15, 6, 2, true},
        {"choir", 0.28, 0.6, 0.9, 20000, 0, 14, 4, true},   {"kick", 0.0005, 0.3, 0.0, 20000, 0, 0, 1, false},
        {"snare", 0.0005, 0.075, 0.0, 20000, 0, 0, 1, false}, {"hihat", 0.0005, 0.05, 0.0, 20000, 0, 0, 1, false},
        {"clap", 0.0005, 0.09, 0.0, 20000, 0, 0, 1, false},  {"tom", 0.0008, 0.35, 0.0, 20000, 0, 0, 1, false},
        {"cymbal", 0.001, 1.2, 0.0, 20000, 0, 0, 1, false},  {"rim", 0.0002, 0.025, 0.0, 20000, 0, 0, 1, false},
        {"shaker", 0.018, 0.06, 0.0, 20000, 0, 0, 1, false},
    };
    const D* d = &table[0];
    for (const D& e : table)
      if (k == e.kind) d = &e;
    p_.attack = s_.attack.value_or(d->attack);
    p_.decay = s_.decay.value_or(d->decay);
    p_.sustain = s_.sustain.value_or(d->sustain);
    p_.cutoff = s_.cutoff.value_or(d->cutoff);
    p_.resonance = s_.resonance.value_or(d->resonance);
    p_.detune = s_.detune.value_or(d->detune);
    p_.voices = s_.voices.value_or(d->voices);
    p_.loop = s_.loop.value_or(d->loop);
    p_.drive = s_.drive.value_or(k == "kick" ? 0.25 : 0.0);
    p_.envamount = s_.envamount.value_or(0.5);
  }

  // Where the loop lies, and the frequency grid a looped sound keeps to.
  void Layout() {
    if (p_.loop) {
      // The loop starts once the envelope has settled, and holds at least a
      // quarter of the sample (long loops let detuned voices beat slowly).
      // The deeper the fall to sustain, the longer it takes to settle.
      const double settle = p_.attack + 0.02 + p_.decay * std::min(2.5, 4.0 * (1 - p_.sustain));
      size_t start = size_t(std::lround(settle * rate_));
      start = std::clamp(start, n_ / 8, n_ - n_ / 4);
      loopStart_ = start;
      loopLength_ = n_ - start;
      quantum_ = double(rate_) / double(loopLength_);
      settleTime_ = double(loopStart_) / rate_;
      if (p_.attack > settleTime_ * 0.8) p_.attack = settleTime_ * 0.8;
    }
    const double target = drum_ ? kMiddleC : kMiddleC * std::pow(2.0, s_.tune.value_or(0.0) / 12.0);
    f0_ = Quantise(target);
    const double field = std::round(rate_ * target / f0_);
    if (field > 65535 || field < 1)
      Fail("the rate field at C-4 would be " + std::to_string(long(field)) + " (at most 65535): lower 'rate' or 'tune'");
    field_ = uint16_t(field);
  }

  double Quantise(double f) const {
    if (!p_.loop) return f;
    return std::max(1.0, std::round(f / quantum_)) * quantum_;
  }
  // A detuned copy of `base` (already on the grid): on the grid too, and at
  // least one step away when it is meant to differ, so voices still beat.
  double Detuned(double base, double cents) const {
    const double f = base * std::pow(2.0, cents / 1200);
    if (!p_.loop || cents == 0) return f;
    double q = std::round((f - base) / quantum_);
    if (q == 0) q = cents > 0 ? 1 : -1;
    return std::max(quantum_, base + q * quantum_);
  }
  // exp(-t/tau) for modulations (filter sweeps); for a looped sound it is
  // brought to 0 where the loop starts, so the loop holds still.
  double Fall(double t, double tau) const {
    tau = std::max(tau, 1e-4);
    if (!p_.loop) return std::exp(-t / tau);
    if (t >= settleTime_) return 0.0;
    const double end = std::exp(-settleTime_ / tau);
    return (std::exp(-t / tau) - end) / (1 - end);
  }

  double Time(size_t i) const { return double(i) / rate_; }

  // The extra phase of the pitch movement, in seconds of the partial's own
  // period (a partial at f is moved by 2 pi f E(t)), sampled per sample.
  void Modulation() {
    const double vibrato = s_.vibrato.value_or(0), cents = s_.vibdepth.value_or(0);
    const double pitchenv = s_.pitchenv.value_or(0);
    if (drum_ || s_.kind == "pluck" || ((vibrato <= 0 || cents <= 0) && pitchenv == 0)) return;
    const double depth = std::pow(2.0, cents / 1200) - 1;
    const double rateHz = vibrato > 0 ? Quantise(vibrato) : 0;
    // The vibrato fades in after its delay; in a looped sound it is at full
    // depth where the loop starts.
    double rampStart = s_.vibdelay.value_or(0), rampEnd = rampStart + 0.25;
    if (p_.loop) {
      rampEnd = std::min(rampEnd, settleTime_);
      rampStart = std::min(rampStart, rampEnd * 0.8);
    }
    const double decay = s_.pitchdecay.value_or(0.08);
    bend_.assign(n_, 0.0);
    double glide = 0;
    for (size_t i = 0; i < n_; ++i) {
      const double t = Time(i);
      double e = glide;
      if (pitchenv != 0) glide += (std::pow(2.0, pitchenv * Fall(t, decay) / 12) - 1) / rate_;
      if (rateHz > 0 && depth > 0) {
        const double ramp = rampEnd > rampStart ? Smooth(rampStart, rampEnd, t) : 1.0;
        e += depth * ramp * std::sin(2 * kPi * rateHz * t) / (2 * kPi * rateHz);
      }
      bend_[i] = e;
    }
    topRatio_ = std::pow(2.0, std::max(pitchenv, 0.0) / 12) * (1 + depth);
  }
  static double Smooth(double e0, double e1, double v) {
    const double x = std::clamp((v - e0) / (e1 - e0), 0.0, 1.0);
    return x * x * (3 - 2 * x);
  }
  // The cutoff a filter envelope gives at t: opened by `filterenv` times
  // the cutoff at the start, falling back to it.
  double FilterAt(double cutoff, double t) const {
    const double amount = s_.filterenv.value_or(0);
    return amount > 0 ? cutoff * (1 + amount * Fall(t, s_.filterdecay.value_or(0.15))) : cutoff;
  }

  // The amplitude envelope: attack, then an exponential fall to sustain
  // that, for a looped sound, lands on sustain exactly where the loop starts.
  double Envelope(double t, double attack, double decay, double sustain) const {
    if (t < attack) {
      const double x = t / attack;
      return x * x * (3 - 2 * x);
    }
    const double u = t - attack;
    double fall = decay > 0 ? std::exp(-u / decay) : 0.0;
    if (p_.loop) {
      const double ul = settleTime_ - attack;
      if (u >= ul) return sustain;
      const double end = decay > 0 ? std::exp(-ul / decay) : 0.0;
      fall = (fall - end) / (1 - end);
    }
    return sustain + (1 - sustain) * fall;
  }
  double Env(double t) const { return Envelope(t, p_.attack, p_.decay, p_.sustain); }

  // Adds a sine partial; `amp(t)` is evaluated every 32 samples and
  // interpolated.
  void Partial(double freq, double phase, const std::function<double(double)>& amp) {
    if (freq <= 0 || freq * (bend_.empty() ? 1.0 : topRatio_) >= rate_ * 0.47) return;
    constexpr size_t kBlock = 32;
    const double w = 2 * kPi * freq / rate_;
    const double c = std::cos(w), sn = std::sin(w);
    double x = std::cos(phase), y = std::sin(phase);
    double a0 = amp(0);
    for (size_t b = 0; b < n_; b += kBlock) {
      const size_t e = std::min(n_, b + kBlock);
      const double a1 = amp(Time(e));
      const double step = (a1 - a0) / double(e - b);
      double a = a0;
      for (size_t i = b; i < e; ++i) {
        if (bend_.empty()) {
          out_[i] += a * y;
        } else {
          const double m = 2 * kPi * freq * bend_[i];
          out_[i] += a * (y * std::cos(m) + x * std::sin(m));
        }
        a += step;
        const double nx = x * c - y * sn;
        y = x * sn + y * c;
        x = nx;
      }
      // Keep the rotation on the unit circle.
      const double r = 1.0 / std::sqrt(x * x + y * y);
      x *= r;
      y *= r;
      a0 = a1;
    }
  }

  // Harmonic amplitude of the basic waveforms.
  static double Harmonic(const std::string& wave, int n, double width) {
    if (wave == "sine") return n == 1 ? 1.0 : 0.0;
    if (wave == "saw") return 1.0 / n;
    if (wave == "square") return n % 2 ? 1.0 / n : 0.0;
    if (wave == "triangle") return n % 2 ? ((n / 2) % 2 ? -1.0 : 1.0) / (double(n) * n) : 0.0;
    // pulse
    return std::sin(kPi * n * width) / n;
  }

  double Top() const { return rate_ * 0.45; }

  // A harmonic tone of `wave` at f, through the low-pass (cutoff may move
  // with time), shaped by env.
  void Tone(const std::string& wave, double f, double width, double gain, double phaseSeed,
            const std::function<double(double)>& cutoffAt, const std::function<double(double)>& env) {
    if (!(f > 0)) return;
    for (int n = 1; n * f < Top(); ++n) {
      const double h = Harmonic(wave, n, width);
      if (h == 0) continue;
      const double fn = n * f;
      const double phase = phaseSeed * n;
      const double res = p_.resonance;
      Partial(fn, phase, [&, h, fn, res](double t) { return gain * h * LowPassGain(fn, cutoffAt(t), res) * env(t); });
    }
  }

  void Basic() {
    const double cut = p_.cutoff;
    Tone(s_.kind, f0_, s_.width.value_or(0.5), 1.0, 0.0, [this, cut](double t) { return FilterAt(cut, t); },
         [this](double t) { return Env(t); });
  }

  void Noise() {
    Svf f;
    const double q = 0.707 + p_.resonance * 8;
    for (size_t i = 0; i < n_; ++i) {
      const double x = rng_.Signed();
      out_[i] = (p_.cutoff < rate_ * 0.45 ? f.Step(x, p_.cutoff, rate_, q).low : x) * Env(Time(i));
    }
  }

  // Struck string: stretched (inharmonic) partials, each a pair of slightly
  // detuned strings; the hammer's spectrum sets the brightness, high partials
  // die first, and the decay has a fast and a slow part. A felt thump opens
  // the note.
  void Piano() {
    const double b = 0.00035 * std::pow(f0_ / kMiddleC, 0.5);
    const double bright = p_.cutoff;
    const double decay = p_.decay * 4.0;  // the slow part of the tone
    for (int n = 1; n < 64; ++n) {
      const double fn = n * f0_ * std::sqrt(1 + b * n * n);
      if (fn >= Top()) break;
      const double strike = std::abs(std::sin(kPi * n * 0.118));
      const double hammer = strike / std::pow(double(n), 0.75) / (1 + std::pow(fn / bright, 2.0));
      // High partials die first, so the attack is the brightest moment.
      const double tauSlow = decay / (1 + 0.35 * (n - 1) + std::pow(fn / 800, 1.5));
      const double tauFast = tauSlow * 0.18;
      const double fastShare = 0.4 + 0.5 * std::min(1.0, n / 12.0);
      for (int string = 0; string < 2; ++string) {
        const double cents = (string ? 1 : -1) * (0.6 + 0.4 * rng_.Uniform());
        const double f = Quantise(fn * std::pow(2.0, cents / 1200));
        const double phase = rng_.Uniform() * 2 * kPi;
        Partial(f, phase, [this, hammer, tauSlow, tauFast, fastShare](double t) {
          const double a = t < p_.attack ? t / p_.attack : 1.0;
          const double u = std::max(0.0, t - p_.attack);
          double body = fastShare * std::exp(-u / tauFast) + (1 - fastShare) * std::exp(-u / tauSlow);
          if (p_.loop) body = p_.sustain + (1 - p_.sustain) * LoopFall(u, body);
          return 0.5 * hammer * a * body;
        });
      }
    }
    // The hammer's thump: a little low-passed noise at the strike.
    Svf f;
    const size_t len = std::min(n_, size_t(0.03 * rate_));
    for (size_t i = 0; i < len; ++i) {
      const double t = Time(i);
      out_[i] += 0.12 * f.Step(rng_.Signed(), 900, rate_, 0.8).low * std::exp(-t / 0.006);
    }
  }

  // A decaying value that, for a loop, is forced to 0 where the loop starts.
  double LoopFall(double u, double value) const {
    const double ul = std::max(1e-6, settleTime_ - p_.attack);
    if (u >= ul) return 0.0;
    return value * (1 - u / ul) * (1 - u / ul);
  }

  // Two-operator FM. The electric piano runs a second pair beside the
  // first: the same carrier struck by a modulator 14 times higher whose index
  // dies within tens of milliseconds, the metallic "tine" of the attack. The
  // bell adds a quieter inharmonic pair that dies sooner.
  void Fm(double ratio, double index, bool tine) {
    const double fc = f0_;
    const double fm = Quantise(f0_ * ratio);
    const double indexDecay = std::max(0.02, p_.decay * (tine ? 0.3 : 0.5));
    const double tineF = Quantise(f0_ * 14.0);
    const double fm2 = Quantise(f0_ * ratio * 1.414);
    const double fc2 = Quantise(f0_ * 2.76);
    double pc = 0, pm = 0, pt = 0, pm2 = 0, pc2 = 0;
    for (size_t i = 0; i < n_; ++i) {
      const double t = Time(i);
      const double env = Env(t);
      const double idx = index * Envelope(t, 0.0005, indexDecay, tine ? 0.3 : 0.15);
      double y = std::sin(pc + idx * std::sin(pm));
      if (tine) {
        const double strike = Envelope(t, 0.0005, 0.025, 0.0);
        y += 0.35 * std::sin(pc + 1.6 * strike * std::sin(pt)) * Envelope(t, 0.0005, 0.15, 0.0);
        y *= 0.8;
      } else {
        y += 0.35 * std::sin(pc2 + 0.6 * idx * std::sin(pm2)) * Envelope(t, 0.0005, p_.decay * 0.6, p_.sustain);
      }
      out_[i] = y * env;
      if (!bend_.empty() && i + 1 < n_) {  // the pitch movement, as in Partial
        const double d = 2 * kPi * (bend_[i + 1] - bend_[i]);
        pc += fc * d;
        pm += fm * d;
        pt += tineF * d;
        pm2 += fm2 * d;
        pc2 += fc2 * d;
      }
      pc += 2 * kPi * fc / rate_;
      pm += 2 * kPi * fm / rate_;
      pt += 2 * kPi * tineF / rate_;
      pm2 += 2 * kPi * fm2 / rate_;
      pc2 += 2 * kPi * fc2 / rate_;
      if (pc > 2 * kPi) pc -= 2 * kPi;
      if (pm > 2 * kPi) pm -= 2 * kPi;
      if (pt > 2 * kPi) pt -= 2 * kPi;
      if (pm2 > 2 * kPi) pm2 -= 2 * kPi;
      if (pc2 > 2 * kPi) pc2 -= 2 * kPi;
    }
    if (p_.cutoff < rate_ * 0.45) LowPassTimeDomain(p_.cutoff);
  }

  void LowPassTimeDomain(double cutoff) {
    Svf f;
    const double q = 0.707 + p_.resonance * 8;
    for (double& v : out_) v = f.Step(v, cutoff, rate_, q).low;
  }

  // Karplus-Strong: a noise burst in a delay line one period long, with a
  // damping low-pass in the loop and an all-pass for the fractional delay.
  void Pluck() {
    const double damping = s_.damping.value_or(0.5);
    const double period = rate_ / f0_;
    // The loop filter y = (1-s) x[n] + s x[n-1] delays by s samples.
    const double sMix = 0.5 - 0.45 * (1 - damping) + 0.0;  // 0.05 (bright) .. 0.5 (dull)
    const double total = period - sMix;
    const int delay = std::max(2, int(std::floor(total - 0.1)));
    const double frac = std::clamp(total - delay, 0.05, 1.5);  // past Nyquist the tuning gives way
    const double ap = (1 - frac) / (1 + frac);
    // Loss per period so that the tone falls to 1/e in `decay` seconds.
    const double rho = std::exp(-period / (std::max(0.05, p_.decay * 2.0) * rate_));
    std::vector<double> line(size_t(delay), 0.0);
    // Excitation: noise, softened by damping, with the pluck point's comb.
    Svf soft;
    const double excCut = 1500 + 7000 * (1 - damping);
    for (int i = 0; i < delay; ++i) line[size_t(i)] = soft.Step(rng_.Signed(), excCut, rate_, 0.6).low;
    const int comb = std::max(1, int(delay * 0.13));
    for (int i = delay - 1; i >= comb; --i) line[size_t(i)] -= 0.8 * line[size_t(i - comb)];
    double mean = 0;
    for (double v : line) mean += v;
    mean /= delay;
    for (double& v : line) v -= mean;
    size_t at = 0;
    double prev = 0, apX = 0, apY = 0;
    for (size_t i = 0; i < n_; ++i) {
      const double x = line[at];
      const double lp = (1 - sMix) * x + sMix * prev;
      prev = x;
      const double y = ap * lp + apX - ap * apY;  // first-order all-pass
      apX = lp;
      apY = y;
      line[at] = y * rho;
      at = (at + 1) % line.size();
      out_[i] = x * Envelope(Time(i), 0.0, 1e9, 1.0);
    }
    if (p_.cutoff < rate_ * 0.45) LowPassTimeDomain(p_.cutoff);
  }

  // Synth bass: a saw and a square a few cents apart through a resonant
  // low-pass whose cutoff jumps up at the note's start and falls back.
  void Bass() {
    const double cut = p_.cutoff, amount = p_.envamount, fall = std::max(0.03, p_.decay * 0.5);
    auto cutoffAt = [this, cut, amount, fall](double t) { return cut * (1 + amount * 9 * Fall(t, fall)); };
    auto env = [this](double t) { return Env(t); };
    const double f2 = Detuned(f0_, 3);
    Tone("saw", f0_, 0.5, 0.7, 0.0, cutoffAt, env);
    Tone("square", f2, 0.5, 0.45, 0.4, cutoffAt, env);
    Tone("sine", Quantise(f0_ * 0.5), 0.5, 0.3, 0.0, cutoffAt, env);
  }

  // Detuned saws (pad) or a softer string ensemble: voices spread evenly
  // over +-detune cents, random phases, a 4-pole low-pass; strings add a
  // body with three broad resonances and a gentler top.
  void Ensemble(bool strings) {
    const int voices = p_.voices;
    const double gain = 1.0 / std::sqrt(double(voices));
    const double cut = p_.cutoff;
    for (int v = 0; v < voices; ++v) {
      const double spread = voices == 1 ? 0.0 : (2.0 * v / (voices - 1) - 1.0);
      const double f = Detuned(f0_, spread * p_.detune);
      for (int n = 1; f > 0 && n * f < Top(); ++n) {
        const double fn = n * f;
        double h = 1.0 / n;
        if (strings) {
          h *= 0.35 + FormantGain(fn, 450, 500) + 0.7 * FormantGain(fn, 1500, 1200) + 0.4 * FormantGain(fn, 3200, 2000);
          h /= std::sqrt(1 + fn / 2500);
        }
        const double lp = LowPassGain(fn, cut, p_.resonance);
        const double phase = rng_.Uniform() * 2 * kPi;
        // The filter opens a little during the attack.
        Partial(fn, phase, [this, h, lp, gain, fn, cut](double t) {
          const double open = (t < p_.attack ? 0.6 + 0.4 * t / p_.attack : 1.0) * FilterAt(1.0, t);
          const double g = open != 1.0 ? LowPassGain(fn, cut * open, p_.resonance) : lp;
          return gain * h * g * Env(t);
        });
      }
    }
  }

  // Drawbar organ: sines at the drawbars' footages (16' 5 1/3' 8' 4'
  // 2 2/3' 2' 1 3/5' 1 1/3' 1'), 3 dB a drawbar step, and a key click.
  void Organ() {
    static const double footage[9] = {0.5, 1.5, 1, 2, 3, 4, 5, 6, 8};
    const std::string bars = s_.drawbars.value_or("888000000");
    for (size_t b = 0; b < bars.size(); ++b) {
      const int level = bars[b] - '0';
      if (!level) continue;
      const double a = std::pow(10.0, (level - 8) * 3.0 / 20.0);
      const double f = Quantise(f0_ * footage[b]);
      Partial(f, rng_.Uniform() * 2 * kPi, [this, a](double t) { return a * Env(t); });
    }
    Svf f;
    const size_t len = std::min(n_, size_t(0.012 * rate_));
    for (size_t i = 0; i < len; ++i)
      out_[i] += 0.15 * f.Step(rng_.Signed(), 3000, rate_, 0.7).band * std::exp(-Time(i) / 0.003);
  }

  // Brass: saws whose filter opens on the attack (past the cutoff, by
  // envamount) and settles back, with a slight pitch scoop.
  void Brass() {
    const double cut = p_.cutoff, amount = p_.envamount, attack = std::max(0.01, p_.attack);
    auto cutoffAt = [this, cut, amount, attack](double t) {
      if (t < attack) return cut * (0.15 + (0.85 + amount) * t / attack);
      return cut * (1 + amount * Fall(t - attack, attack * 2.5));
    };
    auto env = [this](double t) { return Env(t); };
    const int voices = p_.voices;
    for (int v = 0; v < voices; ++v) {
      const double spread = voices == 1 ? 0.0 : (2.0 * v / (voices - 1) - 1.0);
      Tone("saw", Detuned(f0_, spread * p_.detune), 0.5, 1.0 / std::sqrt(double(voices)),
           rng_.Uniform() * 6, cutoffAt, env);
    }
  }

  // Lead: a pulse (width) and a saw an octave-fraction apart, slightly
  // detuned, through a resonant low-pass.
  void Lead() {
    const double cut = p_.cutoff;
    auto cutoffAt = [this, cut](double t) { return FilterAt(cut, t); };
    auto env = [this](double t) { return Env(t); };
    const double w = s_.width.value_or(0.5);
    Tone("pulse", f0_, w, 0.7, 0.0, cutoffAt, env);
    Tone("saw", Detuned(f0_, p_.detune), 0.5, 0.5, 1.3, cutoffAt, env);
  }

  // The first three formants of a sung vowel (Hz).
  struct Vowel {
    double f1, f2, f3;
  };
  static Vowel VowelOf(char c) {
    switch (c) {
      case 'e': return {530, 1840, 2480};
      case 'i': return {300, 2250, 3000};
      case 'o': return {500, 850, 2450};
      case 'u': return {330, 800, 2250};
      default: return {730, 1090, 2440};  // a
    }
  }
  // Where the choir is in its vowels at t: it moves through them before the
  // loop (or over the whole of a one-shot), and inside a loop it leans a
  // little back toward the one before, once a loop, so the loop still joins.
  Vowel VowelAt(const std::string& vowels, double t) const {
    const size_t n = vowels.size();
    if (n == 1) return VowelOf(vowels[0]);
    const double span = p_.loop ? settleTime_ : double(n_) / rate_;
    double pos = std::min(1.0, t / std::max(span, 1e-3)) * double(n - 1);
    if (p_.loop && t >= settleTime_) {
      const double loopLen = double(loopLength_) / rate_;
      pos -= 0.3 * (0.5 - 0.5 * std::cos(2 * kPi * (t - settleTime_) / loopLen));
    }
    const size_t k = std::min(n - 2, size_t(std::floor(pos)));
    const double w = pos - double(k);
    const Vowel a = VowelOf(vowels[k]), b = VowelOf(vowels[k + 1]);
    return {a.f1 + (b.f1 - a.f1) * w, a.f2 + (b.f2 - a.f2) * w, a.f3 + (b.f3 - a.f3) * w};
  }

  // Choir: several voices of a glottal source (falling spectrum) through the
  // formants of the vowels it sings ("aah" unless told).
  void Choir() {
    const int voices = p_.voices;
    const double gain = 1.0 / std::sqrt(double(voices));
    const std::string vowels = s_.vowels.value_or("a");
    for (int v = 0; v < voices; ++v) {
      const double spread = voices == 1 ? 0.0 : (2.0 * v / (voices - 1) - 1.0);
      const double f = Detuned(f0_, spread * p_.detune);
      for (int n = 1; f > 0 && n * f < Top(); ++n) {
        const double fn = n * f;
        const double h = gain / std::pow(double(n), 0.6);
        Partial(fn, rng_.Uniform() * 2 * kPi, [this, h, fn, &vowels](double t) {
          const Vowel o = VowelAt(vowels, t);
          const double formants = FormantGain(fn, o.f1, 140) + 0.55 * FormantGain(fn, o.f2, 120) +
                                  0.3 * FormantGain(fn, o.f3, 200) + 0.12 * FormantGain(fn, 3400, 300) + 0.02;
          return h * formants * LowPassGain(fn, FilterAt(p_.cutoff, t), 0) * Env(t);
        });
      }
    }
  }

  // --- drums ---

  double DrumEnv(double t) const { return Envelope(t, p_.attack, p_.decay, p_.sustain); }

  // Kick: a sine that sweeps down from about 4x its pitch, a click, and
  // soft saturation (drive).
  void Kick() {
    const double end = s_.pitch.value_or(50.0);
    double phase = 0;
    Svf click;
    for (size_t i = 0; i < n_; ++i) {
      const double t = Time(i);
      const double f = end * (1 + 3 * std::exp(-t / 0.035));
      phase += 2 * kPi * f / rate_;
      double y = std::sin(phase) * DrumEnv(t);
      const double c = click.Step(rng_.Signed(), 3500, rate_, 0.7).band;
      y += (0.35 * c + 0.25 * std::sin(2 * kPi * 1100 * t)) * std::exp(-t / 0.0025);
      out_[i] = y;
    }
  }

  // Snare: two drum-head modes with a quick pitch drop, and band-passed
  // noise for the wires (snappy sets the wires' share).
  void Snare() {
    const double tone = s_.tone.value_or(190.0), snappy = s_.snappy.value_or(0.6);
    double p1 = 0, p2 = 0;
    Svf band, high;
    for (size_t i = 0; i < n_; ++i) {
      const double t = Time(i);
      const double drop = 1 + 0.25 * std::exp(-t / 0.012);
      p1 += 2 * kPi * tone * drop / rate_;
      p2 += 2 * kPi * tone * 1.6 * drop / rate_;
      const double body = (std::sin(p1) * std::exp(-t / 0.055) + 0.5 * std::sin(p2) * std::exp(-t / 0.035)) *
                          Envelope(t, p_.attack, 1e9, 1.0);
      const double x = rng_.Signed();
      const double wires = 0.8 * band.Step(x, std::min(4200.0, rate_ * 0.3), rate_, 0.6).band +
                           0.6 * high.Step(x, std::min(6500.0, rate_ * 0.42), rate_, 0.7).high;
      out_[i] = body * (1.1 - 0.7 * snappy) + wires * (0.2 + 1.3 * snappy) * DrumEnv(t);
    }
  }

  // Square partials at unrelated frequencies: the metal of hats and cymbals.
  std::vector<double> Metal(const double* freqs, int count, double scale) {
    std::vector<double> m(n_, 0.0);
    std::swap(m, out_);
    for (int k = 0; k < count; ++k) {
      const double f = freqs[k] * scale;
      const double phase = rng_.Uniform() * 2 * kPi;
      for (int n = 1; f > 0 && n * f < Top(); n += 2) Partial(n * f, phase * n, [n](double) { return 1.0 / n; });
    }
    std::swap(m, out_);
    return m;
  }

  // Closed hi-hat (a longer decay opens it): metal and noise, high-passed.
  void Hihat() {
    static const double freqs[6] = {263, 400, 421, 474, 587, 845};
    const std::vector<double> metal = Metal(freqs, 6, 1.0);
    Svf hp1, hp2, bp;
    const double corner = std::min(7000.0, rate_ * 0.36);
    for (size_t i = 0; i < n_; ++i) {
      const double t = Time(i);
      const double x = 0.45 * metal[i] / 3 + 0.6 * rng_.Signed();
      double y = hp1.Step(x, corner, rate_, 0.7).high;
      y = hp2.Step(y, corner * 0.8, rate_, 0.7).high;
      y += 0.4 * bp.Step(x, std::min(10000.0, rate_ * 0.44), rate_, 1.2).band;
      out_[i] = y * DrumEnv(t);
    }
  }

  // Clap: three quick bursts of band-passed noise, then the room's tail.
  void Clap() {
    Svf bp, hp;
    for (size_t i = 0; i < n_; ++i) {
      const double t = Time(i);
      double env = 0;
      for (int b = 0; b < 3; ++b) {
        const double tb = t - b * 0.0105;
        if (tb >= 0 && tb < 0.0105) env = std::max(env, std::exp(-tb / 0.0035) * (tb < 0.0004 ? tb / 0.0004 : 1.0));
      }
      const double tail = t >= 0.031 ? std::exp(-(t - 0.031) / std::max(0.01, p_.decay)) : 0.0;
      env = std::max(env, tail * 0.85 * std::min(1.0, (t - 0.031) / 0.001 + 1));
      const double x = rng_.Signed();
      const double y = bp.Step(x, 1250, rate_, 1.6).band * 1.6 + 0.3 * hp.Step(x, 3000, rate_, 0.7).high;
      out_[i] = y * env;
    }
  }

  // Tom: a falling sine with its second mode and a stick's tap.
  void Tom() {
    const double pitch = s_.pitch.value_or(110.0);
    double p1 = 0, p2 = 0;
    Svf tap;
    for (size_t i = 0; i < n_; ++i) {
      const double t = Time(i);
      const double f = pitch * (1 + 0.5 * std::exp(-t / 0.06));
      p1 += 2 * kPi * f / rate_;
      p2 += 2 * kPi * f * 1.59 / rate_;
      const double y = (std::sin(p1) + 0.25 * std::sin(p2) * std::exp(-t / 0.05)) * DrumEnv(t) +
                       0.3 * tap.Step(rng_.Signed(), 2500, rate_, 0.8).band * std::exp(-t / 0.004);
      out_[i] = y;
    }
  }

  // Crash cymbal: dense metal and bright noise, a long shimmering decay.
  void Cymbal() {
    static const double freqs[9] = {317, 433, 539, 627, 781, 937, 1120, 1387, 1579};
    const std::vector<double> metal = Metal(freqs, 9, 1.0);
    Svf hp, hp2, bp;
    const double corner = std::min(5000.0, rate_ * 0.3);
    for (size_t i = 0; i < n_; ++i) {
      const double t = Time(i);
      const double x = 0.5 * metal[i] / 4 + 0.55 * rng_.Signed();
      double y = hp.Step(x, corner, rate_, 0.7).high;
      y = hp2.Step(y, corner * 0.7, rate_, 0.6).high;
      y += 0.3 * bp.Step(x, std::min(9000.0, rate_ * 0.42), rate_, 1.0).band;
      const double env = DrumEnv(t) * (0.7 + 0.3 * std::exp(-t / 0.05));
      out_[i] = y * env;
    }
  }

  // Rimshot / woodblock: a short high ping, a lower knock and a click.
  void Rim() {
    const double pitch = s_.pitch.value_or(1700.0);
    Svf click;
    for (size_t i = 0; i < n_; ++i) {
      const double t = Time(i);
      const double y = std::sin(2 * kPi * pitch * t) * DrumEnv(t) +
                       0.6 * std::sin(2 * kPi * pitch * 0.29 * t) * std::exp(-t / (p_.decay * 1.6)) +
                       0.5 * click.Step(rng_.Signed(), 5000, rate_, 0.8).band * std::exp(-t / 0.0015);
      out_[i] = y * Envelope(t, p_.attack, 1e9, 1.0);
    }
  }

  // Shaker: high band-passed noise that swells and falls.
  void Shaker() {
    Svf bp, hp;
    for (size_t i = 0; i < n_; ++i) {
      const double t = Time(i);
      const double x = rng_.Signed();
      double y = bp.Step(x, std::min(6500.0, rate_ * 0.4), rate_, 1.1).band;
      y = hp.Step(y, std::min(3500.0, rate_ * 0.25), rate_, 0.7).high;
      out_[i] = y * DrumEnv(t);
    }
  }

  void PostFilter() { LowPassTimeDomain(p_.cutoff); }

  // Mixes in the layer as it sounds at C-4: its sample, resampled from its
  // playback rate to this one's, at layergain times this sound's peak.
  void Layer() {
    if (p_.loop) Fail("a looped instrument takes no layer");
    const SynthSample other = Synth(*layer_, file_, nullptr).Run();
    double peak = 0;
    for (double v : out_) peak = std::max(peak, std::abs(v));
    if (peak <= 0) peak = 1;
    const double gain = s_.layergain.value_or(0.5) * peak / (127.0 * std::max(layer_->level, 1e-3));
    const double step = double(other.rate) / double(field_);
    for (size_t i = 0; i < n_; ++i) {
      const double at = double(i) * step;
      const size_t j = size_t(at);
      if (j + 1 >= other.data.size()) break;
      const double w = at - double(j);
      out_[i] += gain * (double(other.data[j]) * (1 - w) + double(other.data[j + 1]) * w);
    }
  }

  void Drive() {
    double peak = 0;
    for (double v : out_) peak = std::max(peak, std::abs(v));
    if (peak <= 0) return;
    const double k = 1 + 6 * p_.drive;
    for (double& v : out_) v = std::tanh(k * v / peak) / std::tanh(k) * peak;
  }

  // Seamless loop, end fade for one-shots, normalising and rounding.
  SynthSample Finish() {
    SynthSample s;
    s.rate = field_;
    s.loop = p_.loop;
    if (p_.loop) {
      // Whatever is not exactly periodic is made so at the seam: the loop's
      // last stretch fades into what leads into its start.
      const size_t x = std::min({loopLength_ / 4, loopStart_, size_t(0.03 * rate_)});
      const size_t le = n_;
      for (size_t i = 0; i < x; ++i) {
        const double w = 0.5 - 0.5 * std::cos(kPi * (i + 1) / double(x + 1));
        const size_t a = le - x + i, b = loopStart_ - x + i;
        out_[a] = out_[a] * (1 - w) + out_[b] * w;
      }
      s.loopStart = uint32_t(loopStart_);
      s.loopEnd = uint32_t(le);
    } else {
      const size_t fade = std::min(n_ / 8, size_t(0.006 * rate_));
      for (size_t i = 0; i < fade; ++i) out_[n_ - 1 - i] *= double(i) / fade;
    }
    double peak = 0;
    for (double& v : out_) {
      if (!std::isfinite(v)) v = 0;
      peak = std::max(peak, std::abs(v));
    }
    const double scale = peak > 0 ? s_.level * 127.0 / peak : 0.0;
    s.data.resize(n_);
    for (size_t i = 0; i < n_; ++i) s.data[i] = int8_t(std::clamp(std::lround(out_[i] * scale), -128L, 127L));
    return s;
  }

  const InstrumentDef& s_;
  const std::string& file_;
  const InstrumentDef* layer_;
  Rng rng_;
  Settings p_{};
  bool drum_ = false;
  int rate_ = 16000;
  size_t n_ = 0;
  std::vector<double> out_;
  size_t loopStart_ = 0, loopLength_ = 0;
  double quantum_ = 1, settleTime_ = 0;
  double f0_ = kMiddleC;
  uint16_t field_ = 0;
  std::vector<double> bend_;  // Modulation(): the extra phase, empty when the pitch holds still
  double topRatio_ = 1;       // the highest a partial is moved, as a ratio
};

}  // namespace

SynthSample Synthesize(const InstrumentDef& def, const std::string& file, const InstrumentDef* layer) {
  return Synth(def, file, layer).Run();
}

}  // namespace music
