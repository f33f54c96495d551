// The Gravis Ultrasound: 14 active voices, so the card mixes at 44100 Hz.
// The driver streams the music into card memory: voices 0 and 1 loop over
// two rings of 16-bit music (left, right) that Poll keeps filled ahead of
// the play position. Cues play on the card's own voices from their uploaded
// copies: the kit's sample voices 0-3 are card voices 2-5.
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "pc/services/dma.h"
#include "pc/services/ports.h"
#include "sound/kitdriver.h"
#include "sound/loaders.h"
#include "sound/soundconfig.h"

namespace qb::SoundKit {

namespace {

class Ultrasound : public Driver {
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

  void MusicVolumeChanged(uint8_t musicVolume) override {
    const uint16_t volume = uint16_t(musicVolume * 257);
    for (uint8_t v = 0; v < 2; ++v) {
      Select(v);
      Write16(0x09, volume);
    }
  }

  void Poll(Music& music) override {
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
    music.Render(mix_.data(), frames, 2, 44100);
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

}  // namespace

Driver& UltrasoundDriver() {
  static Ultrasound driver;
  return driver;
}

}  // namespace qb::SoundKit
