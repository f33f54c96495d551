// The Sound Blaster family on the DSP: the first Sound Blaster mono 8-bit up
// to 22050 Hz, the 2.01 mono 8-bit up to 44100 Hz, the Pro stereo 8-bit up to
// 22050 Hz, the 16 stereo 16-bit up to 44100 Hz. The driver mixes in
// software (the music by libopenmpt, the cues by the voice mixer below) and
// sends each slice to the card over DMA.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "pc/services/dma.h"
#include "pc/services/ports.h"
#include "sound/kitdriver.h"
#include "sound/loaders.h"
#include "sound/soundconfig.h"

namespace qb::SoundKit {

namespace {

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

class Blaster : public Driver {
 public:
  bool Open(const SoundConfig& config) override {
    base_ = config.ioPort;
    dma_ = config.dmaChannel;
    type_ = config.Card();
    if (!ResetDsp()) return false;
    if (!WriteDsp(0xE1)) return false;
    const int major = ReadDsp();
    ReadDsp();
    if (major < 1 || (type_ == CardType::kSoundBlaster16 && major < 4)) return false;
    if (!(MixerRead(0x80) & IrqBit(config.irqLine)) || !(MixerRead(0x81) & DmaBit(config.dmaChannel))) return false;
    StartOutput(config.mixRate);
    for (Voice& v : voices_) v = Voice{};
    return true;
  }

  void Close() override {
    WriteDsp(type_ == CardType::kSoundBlaster16 ? 0xD9 : 0xDA);
    WriteDsp(0xD3);
    if (type_ == CardType::kSoundBlasterPro) MixerWrite(0x0E, uint8_t(MixerRead(0x0E) & ~0x02));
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

  void Poll(Music& music) override {
    const size_t frameBytes = size_t(channels_ * bits_ / 8);
    const int64_t slice = int64_t(std::lround(rate_ / kPollHz));
    const int64_t pending = int64_t(pc::DmaPending(dma_) / frameBytes);
    // A late tick is made up at the next.
    const int64_t wanted = std::min(QueuedAfterPoll(slice) - pending, 3 * slice);
    if (wanted <= 0) return;
    const size_t frames = size_t(wanted);
    const size_t samples = frames * size_t(channels_);
    mix_.resize(samples);
    music.Render(mix_.data(), frames, channels_, MusicRate());
    const float musicGain = music.volume / 255.0f;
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
    const double ceiling = MixRateLimit(type_);
    const double wanted = std::clamp(double(mixRate), 4000.0, ceiling);
    // One slice per DMA block (the kit feeds the card from Poll, not from the
    // card's block interrupt).
    const uint16_t block = uint16_t(std::lround(wanted / kPollHz));
    if (type_ == CardType::kSoundBlaster16) {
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
    channels_ = type_ == CardType::kSoundBlasterPro ? 2 : 1;
    bits_ = 8;
    // Rounded so that the card never runs faster than the type allows.
    const int timeConstant = std::clamp(256 - int(std::ceil(1000000.0 / (wanted * channels_) - 1e-9)), 0, 255);
    rate_ = 1000000.0 / (256 - timeConstant) / channels_;
    if (type_ == CardType::kSoundBlasterPro) MixerWrite(0x0E, uint8_t(MixerRead(0x0E) | 0x02));
    WriteDsp(0xD1);  // speaker on
    WriteDsp(0x40);
    WriteDsp(uint8_t(timeConstant));
    const uint16_t length = uint16_t(block * channels_ - 1);
    WriteDsp(0x48);
    WriteDsp(uint8_t(length));
    WriteDsp(uint8_t(length >> 8));
    // High-speed mode above 22050 bytes a second (and for SB Pro stereo).
    WriteDsp(type_ == CardType::kSoundBlasterPro || (type_ == CardType::kSoundBlaster201 && wanted * channels_ > 22050) ? 0x90 : 0x1C);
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
        // A step may be longer than the loop: it can pass it many times.
        v.position = v.loopStart + std::fmod(v.position - v.loopStart, double(v.loopEnd - v.loopStart));
        if (v.position >= end) v.position = v.loopStart;  // rounding at the loop's end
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
  CardType type_ = CardType::kNone;
  int channels_ = 1;
  int bits_ = 8;
  double rate_ = 22050;
  Voice voices_[kSampleVoices];
  std::vector<float> mix_;
  std::vector<uint8_t> bytes_;
};

}  // namespace

Driver& BlasterDriver() {
  static Blaster driver;
  return driver;
}

}  // namespace qb::SoundKit
