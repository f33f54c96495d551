// The sound kit. One driver per card family: the Sound Blaster driver mixes
// in software (music by libopenmpt, cues by the voice mixer below) and
// sends each slice over DMA; the Ultrasound driver streams the music into
// card memory, where two looping voices play it, and plays cues on the
// card's own voices from their uploaded copies; the silent driver accepts
// everything and plays nothing. Every operation runs with interrupts off.
#include "sound/soundkit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <streambuf>
#include <type_traits>
#include <vector>

#include <libopenmpt/libopenmpt.hpp>

#include "pc/dma.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "sound/loaders.h"

namespace qb::SoundKit {

namespace {

constexpr double kPeriodClock = 3579364.0;
constexpr int kPollHz = 70;
// What the card holds ahead of its play position right after a Poll: the
// slice until the next Poll and a quarter of one to spare (Poll comes at the
// timer's exact rate). More would only delay every cue and volume change.
constexpr int64_t QueuedAfterPoll(int64_t slice) { return slice + slice / 4; }
constexpr int kSampleVoices = 4;

// Runs f with interrupts off, and on again afterwards only if they were on
// (Poll runs inside the timer interrupt).
template <class F>
auto WithInterruptsOff(F&& f) {
  const bool wereOn = pc::InterruptsEnabled();
  pc::DisableInterrupts();
  try {
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      if (wereOn) pc::EnableInterrupts();
    } else {
      auto result = f();
      if (wereOn) pc::EnableInterrupts();
      return result;
    }
  } catch (...) {
    // The program is being stopped (a port access saw the host quit): the
    // flag goes back without taking interrupts on the way out.
    if (wereOn) pc::PC().interruptsEnabled = true;
    throw;
  }
}

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

// The player's messages have no reader.
std::ostream& QuietLog() {
  static NullBuffer buffer;
  static std::ostream log(&buffer);
  return log;
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, uint16_t(v));
  Put16(out, uint16_t(v >> 16));
}

class Driver;

struct Kit {
  bool initialised = false;
  uint32_t session = 0;
  Driver* driver = nullptr;
  uint8_t musicVolume = 255;
  uint8_t sampleVolume = 255;
  uint16_t voices = 0;
  uint8_t masterVolume = 0;
  bool musicPlaying = false;
  std::unique_ptr<openmpt::module> music;
  std::vector<float> musicBuffer;

  // Next frames of the music at `rate`, 1 or 2 channels interleaved, full
  // scale 1.0; silence when none plays.
  void RenderMusic(float* out, size_t frames, int channels, int rate) {
    std::fill(out, out + frames * size_t(channels), 0.0f);
    if (!music) return;
    try {
      size_t done = 0;
      while (done < frames) {
        const size_t got = channels == 1
                               ? music->read(rate, frames - done, out + done)
                               : music->read_interleaved_stereo(rate, frames - done, out + done * 2);
        if (got == 0) break;
        done += got;
      }
    } catch (...) {
      music.reset();
    }
  }
};
Kit g_kit;

// A cue playing from system memory, for the drivers that mix in software.
struct Voice {
  const SampleRecord* sample = nullptr;
  const int8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t loopStart = 0, loopEnd = 0;
  bool loop = false;
  double position = 0;
  double rate = 0;  // samples a second
  float gain = 0;
};

class Driver {
 public:
  virtual ~Driver() = default;
  virtual bool Open(const SoundConfig& config) = 0;
  virtual void Close() = 0;
  virtual uint16_t Storage() const = 0;
  virtual bool MixesMusic() const { return true; }
  virtual int MusicRate() const = 0;
  // The data is prepared (plain signed 8-bit); with storage 2 the record
  // gets the card's address.
  virtual bool Upload(SampleRecord& sample) = 0;
  virtual void Release(SampleRecord& sample) = 0;
  // The prepared data of an uploaded sample, for handing the module to the player.
  virtual bool ReadBack(const SampleRecord& sample, uint8_t* out, size_t bytes) = 0;
  virtual void Play(const SampleRecord& sample, int voice, double rate, float gain) = 0;
  virtual void Silence(const SampleRecord* sample) = 0;  // stops the voices playing it (all for nullptr)
  virtual void MusicVolumeChanged() {}
  virtual void Poll() = 0;
};

// Type 0 and above 5: accepts every request, plays nothing.
class SilentDriver : public Driver {
 public:
  bool Open(const SoundConfig&) override {
    nextAddress_ = 0;
    return true;
  }
  void Close() override {}
  uint16_t Storage() const override { return 2; }
  bool MixesMusic() const override { return false; }
  int MusicRate() const override { return 0; }
  bool Upload(SampleRecord& sample) override {
    nextAddress_ += 0x10000;  // a card address of its own for every sample
    sample.dataAddress = nextAddress_;
    sample.home = SampleRecord::kCard;
    return true;
  }
  void Release(SampleRecord&) override {}
  bool ReadBack(const SampleRecord&, uint8_t*, size_t) override { return false; }
  void Play(const SampleRecord&, int, double, float) override {}
  void Silence(const SampleRecord*) override {}
  void Poll() override {}

 private:
  uintptr_t nextAddress_ = 0;
};

// The Sound Blaster family on the DSP: type 1 mono 8-bit up to 22050 Hz,
// 2 mono 8-bit up to 44100 Hz, 3 stereo 8-bit up to 22050 Hz (SB Pro),
// 4 stereo 16-bit up to 44100 Hz (SB16).
class BlasterDriver : public Driver {
 public:
  bool Open(const SoundConfig& config) override {
    base_ = config.ioPort;
    dma_ = config.dmaChannel;
    type_ = config.cardType;
    if (!ResetDsp()) return false;
    if (!WriteDsp(0xE1)) return false;
    const int major = ReadDsp();
    ReadDsp();
    if (major < 1 || (type_ == 4 && major < 4)) return false;
    if (!(MixerRead(0x80) & IrqBit(config.irqLine)) || !(MixerRead(0x81) & DmaBit(config.dmaChannel))) return false;
    StartOutput(config.mixRate);
    for (Voice& v : voices_) v = Voice{};
    return true;
  }

  void Close() override {
    WriteDsp(type_ == 4 ? 0xD9 : 0xDA);
    WriteDsp(0xD3);
    if (type_ == 3) MixerWrite(0x0E, uint8_t(MixerRead(0x0E) & ~0x02));
    ResetDsp();
    for (Voice& v : voices_) v = Voice{};
  }

  uint16_t Storage() const override { return 1; }
  int MusicRate() const override { return int(std::lround(rate_)); }

  bool Upload(SampleRecord&) override { return true; }  // plays from system memory
  void Release(SampleRecord&) override {}
  bool ReadBack(const SampleRecord& sample, uint8_t* out, size_t bytes) override {
    const uint8_t* data = sample.SystemData();
    if (!data) return false;
    std::memcpy(out, data, bytes);
    return true;
  }

  void Play(const SampleRecord& sample, int voice, double rate, float gain) override {
    Voice v;
    v.sample = &sample;
    v.data = reinterpret_cast<const int8_t*>(sample.SystemData());
    v.length = sample.Length() & 0xFFFF;
    if (!v.data || v.length == 0) return;
    v.loop = (sample.Flags() & kSampleLooped) != 0;
    v.loopEnd = std::min(sample.LoopEnd(), v.length);
    v.loopStart = sample.LoopStart();
    if (v.loop && v.loopStart >= v.loopEnd) v.loop = false;
    v.rate = rate;
    v.gain = gain;
    voices_[size_t(voice)] = v;
  }

  void Silence(const SampleRecord* sample) override {
    for (Voice& v : voices_)
      if (!sample || v.sample == sample) v = Voice{};
  }

  void Poll() override {
    const size_t frameBytes = size_t(channels_ * bits_ / 8);
    const int64_t slice = int64_t(std::lround(rate_ / kPollHz));
    const int64_t pending = int64_t(pc::DmaPending(dma_) / frameBytes);
    // A late tick is made up at the next.
    const int64_t wanted = std::min(QueuedAfterPoll(slice) - pending, 3 * slice);
    if (wanted <= 0) return;
    const size_t frames = size_t(wanted);
    const size_t samples = frames * size_t(channels_);
    mix_.resize(samples);
    g_kit.RenderMusic(mix_.data(), frames, channels_, MusicRate());
    const float musicGain = g_kit.musicVolume / 255.0f;
    for (float& s : mix_) s *= musicGain;
    for (Voice& v : voices_) MixVoice(v, frames);

    bytes_.resize(frames * frameBytes);
    if (bits_ == 16) {
      for (size_t i = 0; i < samples; ++i) {
        const int s = int(std::lround(std::clamp(mix_[i], -1.0f, 1.0f) * 32767.0f));
        bytes_[i * 2] = uint8_t(s);
        bytes_[i * 2 + 1] = uint8_t(s >> 8);
      }
    } else {
      for (size_t i = 0; i < samples; ++i)
        bytes_[i] = uint8_t(std::clamp(int(std::lround(mix_[i] * 128.0f)) + 128, 0, 255));
    }
    pc::DmaWrite(dma_, bytes_.data(), bytes_.size());
  }

 private:
  static uint8_t IrqBit(uint8_t irq) {
    switch (irq) {
      case 2: case 9: return 0x01;
      case 5: return 0x02;
      case 7: return 0x04;
      case 10: return 0x08;
      default: return 0;
    }
  }
  static uint8_t DmaBit(uint8_t dma) {
    switch (dma) {
      case 0: return 0x01;
      case 1: return 0x02;
      case 3: return 0x08;
      default: return 0;
    }
  }

  bool ResetDsp() {
    pc::Out(uint16_t(base_ + 6), 1);
    pc::Out(uint16_t(base_ + 6), 0);
    for (int tries = 0; tries < 100; ++tries)
      if (pc::In(uint16_t(base_ + 0xE)) & 0x80) return pc::In(uint16_t(base_ + 0xA)) == 0xAA;
    return false;
  }
  bool WriteDsp(uint8_t value) {
    for (int tries = 0; tries < 100; ++tries) {
      if (!(pc::In(uint16_t(base_ + 0xC)) & 0x80)) {
        pc::Out(uint16_t(base_ + 0xC), value);
        return true;
      }
    }
    return false;
  }
  int ReadDsp() {
    for (int tries = 0; tries < 100; ++tries)
      if (pc::In(uint16_t(base_ + 0xE)) & 0x80) return pc::In(uint16_t(base_ + 0xA));
    return -1;
  }
  uint8_t MixerRead(uint8_t reg) {
    pc::Out(uint16_t(base_ + 4), reg);
    return pc::In(uint16_t(base_ + 5));
  }
  void MixerWrite(uint8_t reg, uint8_t value) {
    pc::Out(uint16_t(base_ + 4), reg);
    pc::Out(uint16_t(base_ + 5), value);
  }

  void StartOutput(uint16_t mixRate) {
    const double ceiling = (type_ == 1 || type_ == 3) ? 22050 : 44100;
    const double wanted = std::clamp(double(mixRate), 4000.0, ceiling);
    // One slice per DMA block (the kit feeds the card from Poll, not from the
    // card's block interrupt).
    const uint16_t block = uint16_t(std::lround(wanted / kPollHz));
    if (type_ == 4) {
      channels_ = 2;
      bits_ = 16;
      rate_ = std::lround(wanted);
      WriteDsp(0x41);
      WriteDsp(uint8_t(int(rate_) >> 8));
      WriteDsp(uint8_t(int(rate_)));
      WriteDsp(0xB6);  // 16-bit, auto-initialised
      WriteDsp(0x30);  // stereo, signed
      WriteDsp(uint8_t(block * 2 - 1));
      WriteDsp(uint8_t((block * 2 - 1) >> 8));
      return;
    }
    // The older DSPs take a time constant, 256 - 1000000 / rate, where the
    // rate counts both channels of a stereo stream.
    channels_ = type_ == 3 ? 2 : 1;
    bits_ = 8;
    // Rounded so that the card never runs faster than the type allows.
    const int timeConstant = std::clamp(256 - int(std::ceil(1000000.0 / (wanted * channels_) - 1e-9)), 0, 255);
    rate_ = 1000000.0 / (256 - timeConstant) / channels_;
    if (type_ == 3) MixerWrite(0x0E, uint8_t(MixerRead(0x0E) | 0x02));
    WriteDsp(0xD1);  // speaker on
    WriteDsp(0x40);
    WriteDsp(uint8_t(timeConstant));
    const uint16_t length = uint16_t(block * channels_ - 1);
    WriteDsp(0x48);
    WriteDsp(uint8_t(length));
    WriteDsp(uint8_t(length >> 8));
    // High-speed mode above 22050 bytes a second (and for SB Pro stereo).
    WriteDsp(type_ == 3 || (type_ == 2 && wanted * channels_ > 22050) ? 0x90 : 0x1C);
  }

  void MixVoice(Voice& v, size_t frames) {
    if (!v.data) return;
    const double step = v.rate / rate_;
    const float gain = v.gain / 128.0f;
    for (size_t f = 0; f < frames; ++f) {
      const uint32_t end = v.loop ? v.loopEnd : v.length;
      if (v.position >= end) {
        if (!v.loop) {
          v = Voice{};
          return;
        }
        v.position -= double(v.loopEnd - v.loopStart);
      }
      const uint32_t i = uint32_t(v.position);
      const uint32_t next = i + 1 < end ? i + 1 : (v.loop ? v.loopStart : i);
      const float frac = float(v.position - i);
      const float s = (float(v.data[i]) + (float(v.data[next]) - float(v.data[i])) * frac) * gain;
      for (int c = 0; c < channels_; ++c) mix_[f * size_t(channels_) + size_t(c)] += s;
      v.position += step;
    }
  }

  uint16_t base_ = 0;
  uint8_t dma_ = 0;
  uint8_t type_ = 0;
  int channels_ = 1;
  int bits_ = 8;
  double rate_ = 22050;
  Voice voices_[kSampleVoices];
  std::vector<float> mix_;
  std::vector<uint8_t> bytes_;
};

// The Gravis Ultrasound: 14 active voices, so the card mixes at 44100 Hz.
// Voices 0 and 1 loop over two rings of 16-bit music (left, right) that
// Poll keeps filled ahead of the play position; the kit's sample voices
// 0-3 are card voices 2-5.
class UltrasoundDriver : public Driver {
 public:
  bool Open(const SoundConfig& config) override {
    base_ = config.ioPort;
    dma_ = config.dmaChannel;
    const uint8_t irqCode = IrqCode(config.irqLine), dmaCode = DmaCode(config.dmaChannel);
    if (!irqCode || !dmaCode) return false;
    Write8(0x4C, 0);  // reset
    Write8(0x4C, 1);
    Poke(0, 0xAA);
    Poke(1, 0x55);
    if (Peek(0) != 0xAA || Peek(1) != 0x55) return false;
    pc::Out(base_, 0x40);
    pc::Out(uint16_t(base_ + 0xB), irqCode);
    pc::Out(base_, 0x00);
    pc::Out(uint16_t(base_ + 0xB), dmaCode);
    // The interrupt and DMA lines are right when a transfer arrives.
    static const uint8_t kProbe[8] = {'Q', 'B', 0x5A, 0xA5, 0x01, 0x80, 0x7F, 0xFE};
    if (!Transfer(0, kProbe, sizeof kProbe)) return false;
    for (uint32_t i = 0; i < sizeof kProbe; ++i)
      if (Peek(i) != kProbe[i]) return false;
    memoryTop_ = MemorySize();
    if (memoryTop_ < kRingBytes * 2 + 0x10000) return false;

    Write8(0x0E, 13);  // 14 voices
    for (uint8_t v = 0; v < 32; ++v) {
      Select(v);
      Write8(0x00, 0x03);
      Write16(0x09, 0);
    }
    std::vector<uint8_t> zeros(kRingBytes * 2, 0);
    Transfer(0, zeros.data(), zeros.size());
    for (uint8_t v = 0; v < 2; ++v) {
      const uint32_t start = v * kRingFrames;  // 16-bit samples: byte 2n
      Select(v);
      SetAddress(0x02, start);
      SetAddress(0x04, start + kRingFrames);
      SetAddress(0x0A, start);
      Write16(0x01, 1024);
      Write8(0x0C, v == 0 ? 0 : 15);
      Write8(0x00, 0x04 | 0x08);  // 16-bit, looping, running
    }
    MusicVolumeChanged();
    written_ = played_ = 0;
    lastPosition_ = 0;
    blocks_.clear();
    return true;
  }

  void Close() override {
    for (uint8_t v = 0; v < 32; ++v) {
      Select(v);
      Write8(0x00, 0x03);
    }
    Write8(0x4C, 0);
    blocks_.clear();
  }

  uint16_t Storage() const override { return 2; }
  int MusicRate() const override { return 44100; }

  bool Upload(SampleRecord& sample) override {
    const uint32_t length = sample.Length() & 0xFFFF;
    const uint8_t* data = sample.SystemData();
    uint32_t address = 0;
    if (!data || !Allocate(length, address)) return false;
    if (!Transfer(address, data, length)) {
      blocks_.erase(address);
      return false;
    }
    sample.dataAddress = address;
    sample.home = SampleRecord::kCard;
    return true;
  }

  void Release(SampleRecord& sample) override { blocks_.erase(uint32_t(sample.dataAddress)); }

  bool ReadBack(const SampleRecord& sample, uint8_t* out, size_t bytes) override {
    if (sample.home != SampleRecord::kCard || !blocks_.count(uint32_t(sample.dataAddress))) return false;
    const uint32_t address = uint32_t(sample.dataAddress);
    for (size_t i = 0; i < bytes; ++i) out[i] = Peek(address + uint32_t(i));
    return true;
  }

  void Play(const SampleRecord& sample, int voice, double rate, float gain) override {
    const uint32_t address = uint32_t(sample.dataAddress);
    const uint32_t length = sample.Length() & 0xFFFF;
    if (sample.home != SampleRecord::kCard || !blocks_.count(address) || length == 0) return;
    const uint8_t v = uint8_t(2 + voice);
    uint32_t start = address, end = address + length;
    const bool loop = (sample.Flags() & kSampleLooped) && sample.LoopStart() < std::min(sample.LoopEnd(), length);
    if (loop) {
      start = address + sample.LoopStart();
      end = address + std::min(sample.LoopEnd(), length);
    }
    Select(v);
    Write8(0x00, 0x03);
    SetAddress(0x02, start);
    SetAddress(0x04, end);
    SetAddress(0x0A, address);
    Write16(0x01, uint16_t(std::clamp(std::lround(rate / 44100.0 * 1024), 1L, 65535L)));
    Write16(0x09, uint16_t(std::lround(std::clamp(gain, 0.0f, 1.0f) * 65535)));
    Write8(0x0C, 7);
    Write8(0x00, loop ? 0x08 : 0x00);
    playing_[size_t(voice)] = &sample;
  }

  void Silence(const SampleRecord* sample) override {
    for (int n = 0; n < kSampleVoices; ++n) {
      if (sample && playing_[size_t(n)] != sample) continue;
      Select(uint8_t(2 + n));
      Write8(0x00, 0x03);
      playing_[size_t(n)] = nullptr;
    }
  }

  void MusicVolumeChanged() override {
    const uint16_t volume = uint16_t(g_kit.musicVolume * 257);
    for (uint8_t v = 0; v < 2; ++v) {
      Select(v);
      Write16(0x09, volume);
    }
  }

  void Poll() override {
    Select(0);
    const uint32_t position = ReadAddress(0x0A) % kRingFrames;
    played_ += (position + kRingFrames - lastPosition_) % kRingFrames;
    lastPosition_ = position;
    if (written_ < played_) written_ = (played_ + 7) & ~int64_t(7);  // ran dry
    const int64_t slice = 44100 / kPollHz;
    const int64_t wanted = (std::min(QueuedAfterPoll(slice) - (written_ - played_), 3 * slice)) & ~int64_t(7);
    if (wanted <= 0) return;
    const size_t frames = size_t(wanted);
    mix_.resize(frames * 2);
    g_kit.RenderMusic(mix_.data(), frames, 2, 44100);
    for (int channel = 0; channel < 2; ++channel) {
      samples_.resize(frames * 2);
      for (size_t f = 0; f < frames; ++f) {
        const int s = int(std::lround(std::clamp(mix_[f * 2 + size_t(channel)], -1.0f, 1.0f) * 32767.0f));
        samples_[f * 2] = uint8_t(s);
        samples_[f * 2 + 1] = uint8_t(s >> 8);
      }
      // Into the ring at the write position, in two transfers where it wraps.
      const uint32_t ring = uint32_t(channel) * kRingBytes;
      size_t done = 0;
      while (done < frames) {
        const uint32_t at = uint32_t((written_ + int64_t(done)) % kRingFrames);
        const size_t n = std::min(frames - done, size_t(kRingFrames - at));
        Transfer(ring + at * 2, samples_.data() + done * 2, n * 2);
        done += n;
      }
    }
    written_ += wanted;
  }

 private:
  static constexpr uint32_t kRingFrames = 8192;
  static constexpr uint32_t kRingBytes = kRingFrames * 2;

  static uint8_t IrqCode(uint8_t irq) {
    switch (irq) {
      case 2: return 1;
      case 5: return 2;
      case 3: return 3;
      case 7: return 4;
      case 11: return 5;
      case 12: return 6;
      case 15: return 7;
      default: return 0;
    }
  }
  static uint8_t DmaCode(uint8_t dma) {
    switch (dma) {
      case 1: return 1;
      case 3: return 2;
      case 5: return 3;
      case 6: return 4;
      case 7: return 5;
      default: return 0;
    }
  }

  void Select(uint8_t voice) { pc::Out(uint16_t(base_ + 0x102), voice); }
  void Write8(uint8_t reg, uint8_t value) {
    pc::Out(uint16_t(base_ + 0x103), reg);
    pc::Out(uint16_t(base_ + 0x105), value);
  }
  void Write16(uint8_t reg, uint16_t value) {
    pc::Out(uint16_t(base_ + 0x103), reg);
    pc::OutW(uint16_t(base_ + 0x104), value);
  }
  uint16_t Read16(uint8_t reg) {
    pc::Out(uint16_t(base_ + 0x103), uint8_t(reg | 0x80));
    const uint8_t low = pc::In(uint16_t(base_ + 0x104));
    return uint16_t(low | pc::In(uint16_t(base_ + 0x105)) << 8);
  }
  void SetAddress(uint8_t highReg, uint32_t address) {
    Write16(highReg, uint16_t((address >> 16) & 0xF));
    Write16(uint8_t(highReg + 1), uint16_t(address));
  }
  uint32_t ReadAddress(uint8_t highReg) {
    const uint32_t high = Read16(highReg) & 0xF;
    return high << 16 | Read16(uint8_t(highReg + 1));
  }
  void Poke(uint32_t address, uint8_t value) {
    Write16(0x43, uint16_t(address));
    Write8(0x44, uint8_t((address >> 16) & 0xF));
    pc::Out(uint16_t(base_ + 0x107), value);
  }
  uint8_t Peek(uint32_t address) {
    Write16(0x43, uint16_t(address));
    Write8(0x44, uint8_t((address >> 16) & 0xF));
    return pc::In(uint16_t(base_ + 0x107));
  }
  bool Transfer(uint32_t address, const void* data, size_t bytes) {
    Write8(0x41, 0x01);
    Write16(0x42, uint16_t(address >> 4));
    const bool done = pc::DmaWrite(dma_, data, bytes) == bytes;
    Write8(0x41, 0x00);
    return done;
  }
  // Card memory comes in banks of 256 KB; a missing bank does not keep a byte.
  uint32_t MemorySize() {
    uint32_t size = 0x40000;
    for (uint32_t bank = 1; bank < 4; ++bank) {
      const uint32_t at = bank * 0x40000;
      Poke(at, uint8_t(0x5A ^ bank));
      if (Peek(at) != uint8_t(0x5A ^ bank) || Peek(0) != 'Q') break;
      size = at + 0x40000;
    }
    return size;
  }
  // First fit above the music rings, 32-byte aligned (DMA starts at a
  // multiple of 16).
  bool Allocate(uint32_t length, uint32_t& address) {
    const uint32_t size = (std::max<uint32_t>(length, 1) + 31) & ~31u;
    uint32_t at = kRingBytes * 2;
    for (const auto& [start, bytes] : blocks_) {
      if (start >= at + size) break;
      at = std::max(at, start + bytes);
    }
    if (at + size > memoryTop_) return false;
    blocks_[at] = size;
    address = at;
    return true;
  }

  uint16_t base_ = 0;
  uint8_t dma_ = 0;
  uint32_t memoryTop_ = 0;
  std::map<uint32_t, uint32_t> blocks_;
  int64_t written_ = 0, played_ = 0;
  uint32_t lastPosition_ = 0;
  const SampleRecord* playing_[kSampleVoices]{};
  std::vector<float> mix_;
  std::vector<uint8_t> samples_;
};

SilentDriver g_silent;
BlasterDriver g_blaster;
UltrasoundDriver g_ultrasound;

// The module as a RIFF DSMF form built from the record: its samples are
// prepared already, so they go out as plain signed 8-bit.
std::vector<uint8_t> ModuleBytes(const ModuleRecord& module) {
  std::vector<uint8_t> out;
  auto tag = [&](const char* id) { out.insert(out.end(), id, id + 4); };
  tag("RIFF");
  Put32(out, 0);
  tag("DSMF");
  size_t instruments = 0, patterns = 0;
  while (instruments < ModuleRecord::kInstruments && module.instruments[instruments]) ++instruments;
  while (patterns < ModuleRecord::kPatterns && module.patterns[patterns]) ++patterns;
  tag("SONG");
  Put32(out, ModuleRecord::kSongBytes);
  const size_t song = out.size();
  out.insert(out.end(), module.song, module.song + ModuleRecord::kSongBytes);
  // The player relies on the counts matching the chunks that follow.
  out[song + 38] = uint8_t(instruments);
  out[song + 39] = 0;
  out[song + 40] = uint8_t(patterns);
  out[song + 41] = uint8_t(patterns >> 8);
  for (size_t i = 0; i < instruments; ++i) {
    const SampleRecord& s = *module.instruments[i];
    const uint32_t length = s.dataAddress ? (s.Length() & 0xFFFF) : 0;
    tag("INST");
    Put32(out, uint32_t(SampleRecord::kHeaderBytes + length));
    const size_t at = out.size();
    out.insert(out.end(), s.header, s.header + SampleRecord::kHeaderBytes);
    const uint16_t flags = uint16_t((s.Flags() & kSampleLooped) | kSampleSigned);
    out[at + 13] = uint8_t(flags);
    out[at + 14] = uint8_t(flags >> 8);
    for (size_t b = 16; b < 20; ++b) out[at + b] = uint8_t(length >> (8 * (b - 16)));
    for (size_t b = 28; b < 32; ++b) out[at + b] = 0;
    out[at + 34] = out[at + 35] = 0;
    out.resize(out.size() + length, 0);
    if (length && !g_kit.driver->ReadBack(s, out.data() + out.size() - length, length))
      std::fill(out.end() - length, out.end(), uint8_t(0));
  }
  for (size_t p = 0; p < patterns; ++p) {
    const uint8_t* block = module.patterns[p];
    const uint16_t length = uint16_t(block[0] | block[1] << 8);
    tag("PATT");
    Put32(out, length);
    out.insert(out.end(), block, block + length);
  }
  const uint32_t form = uint32_t(out.size() - 8);
  for (size_t b = 0; b < 4; ++b) out[4 + b] = uint8_t(form >> (8 * b));
  return out;
}

void PrepareData(SampleRecord& sample) {
  if (sample.prepared) return;
  uint8_t* data = sample.SystemData();
  const size_t length = sample.Length() & 0xFFFF;
  if (sample.Flags() & kSampleDelta) {
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) data[i] = sum = uint8_t(sum + data[i]);
  }
  if (!(sample.Flags() & kSampleSigned))
    for (size_t i = 0; i < length; ++i) data[i] ^= 0x80;
  sample.prepared = 1;
}

bool OnThisCard(const SampleRecord& sample) {
  return sample.home != SampleRecord::kCard || sample.session == g_kit.session;
}

}  // namespace

int Initialise(const SoundConfig& config) {
  return WithInterruptsOff([&]() -> int {
    if (g_kit.initialised) return 1;
    Driver* driver = &g_silent;
    if (config.cardType >= 1 && config.cardType <= 4) driver = &g_blaster;
    if (config.cardType == 5) driver = &g_ultrasound;
    g_kit.musicVolume = g_kit.sampleVolume = 255;
    g_kit.musicPlaying = false;
    g_kit.music.reset();
    if (!driver->Open(config)) return 1;
    g_kit.driver = driver;
    ++g_kit.session;
    g_kit.initialised = true;
    return 0;
  });
}

void Shutdown() {
  WithInterruptsOff([] {
    if (!g_kit.initialised) return;
    g_kit.music.reset();
    g_kit.musicPlaying = false;
    g_kit.driver->Close();
    g_kit.driver = nullptr;
    g_kit.initialised = false;
  });
}

void Poll() {
  WithInterruptsOff([] {
    if (g_kit.initialised) g_kit.driver->Poll();
  });
}

void SetVoices(uint16_t channels, uint8_t masterVolume) {
  WithInterruptsOff([&] {
    if (!g_kit.initialised) return;
    // The player takes the song's master volume from the song header itself.
    g_kit.voices = std::min<uint16_t>(channels, kSampleVoices);
    g_kit.masterVolume = masterVolume;
  });
}

int StartMusic(ModuleRecord* module) {
  return WithInterruptsOff([&]() -> int {
    if (!g_kit.initialised || !module || g_kit.musicPlaying) return 1;
    if (g_kit.driver->MixesMusic()) {
      const std::vector<uint8_t> bytes = ModuleBytes(*module);
      try {
        auto music = std::make_unique<openmpt::module>(bytes.data(), bytes.size(), QuietLog());
        music->set_repeat_count(-1);  // back to order 0 after the last
        g_kit.music = std::move(music);
      } catch (...) {
        return 1;
      }
    }
    g_kit.musicPlaying = true;
    return 0;
  });
}

void StopMusic() {
  WithInterruptsOff([] {
    if (!g_kit.initialised) return;
    g_kit.music.reset();
    g_kit.musicPlaying = false;
  });
}

void SetMusicVolume(uint8_t volume) {
  WithInterruptsOff([&] {
    if (!g_kit.initialised) return;
    g_kit.musicVolume = volume;
    g_kit.driver->MusicVolumeChanged();
  });
}

uint16_t SampleStorage() {
  return WithInterruptsOff([]() -> uint16_t { return g_kit.initialised ? g_kit.driver->Storage() : 0; });
}

int UploadSample(SampleRecord* sample) {
  return WithInterruptsOff([&]() -> int {
    if (!g_kit.initialised || !sample || sample->home != SampleRecord::kSystem || !sample->dataAddress) return 1;
    if (sample->Length() == 0 || sample->Length() > 0xFFFF) return 1;
    PrepareData(*sample);
    if (!g_kit.driver->Upload(*sample)) return 1;
    sample->session = g_kit.session;
    return 0;
  });
}

void ReleaseSample(SampleRecord* sample) {
  WithInterruptsOff([&] {
    if (!g_kit.initialised || !sample) return;
    g_kit.driver->Silence(sample);
    if (sample->home == SampleRecord::kCard && sample->session == g_kit.session) g_kit.driver->Release(*sample);
  });
}

void PlaySample(SampleRecord* sample, uint16_t voice) {
  WithInterruptsOff([&] {
    // An empty handle (a cue that failed to load) plays nothing.
    if (!g_kit.initialised || !sample || voice >= kSampleVoices) return;
    if (!sample->dataAddress || sample->Period() == 0 || !OnThisCard(*sample)) return;
    const double rate = kPeriodClock / sample->Period();
    const float gain = float(std::min<uint8_t>(sample->Volume(), 64)) / 64.0f * g_kit.sampleVolume / 255.0f;
    g_kit.driver->Play(*sample, int(voice), rate, gain);
  });
}

bool Initialised() { return g_kit.initialised; }

}  // namespace qb::SoundKit
