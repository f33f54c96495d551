/*
 * Emulates a wavetable card by mixing its voices only when something needs the result. Registers
 * are reached indirectly: a voice and a register are selected, then the data ports read or write
 * the value. Before a change that can be heard, TouchedAt mixes the frames due so far with the old
 * state, and RunTo tracks them in produced_. Mix reads samples from card memory, which the DRAM
 * port and DmaWrite fill, and Render passes the stored frames on.
 */
#include "pc/devices/ultrasound.h"

#include <algorithm>
#include <cmath>

namespace pc {

namespace {

constexpr uint32_t kAddressMask = 0xFFFFF;
constexpr double kSynthClock = 617400.0;
constexpr uint8_t kWiredIrqCode = 5;  // IRQ 11
constexpr uint8_t kWiredDmaCode = 2;  // DMA 3

// For these registers the byte at the data-high port is the whole value, and the data-low byte is
// ignored.
bool EightBitRegister(uint8_t reg) {
  switch (reg) {
    case 0x00: case 0x0C: case 0x0E: case 0x41: case 0x44: case 0x4C:
      return true;
    default:
      return false;
  }
}

// Each half of a 20-bit address can be written alone, leaving the other as it was:
// WithHigh(12345h, 3) is 32345h.
uint32_t WithHigh(uint32_t address, uint16_t high) { return (address & 0xFFFF) | uint32_t(high & 0xF) << 16; }
uint32_t WithLow(uint32_t address, uint16_t low) { return (address & 0xF0000) | low; }

}  // namespace

Ultrasound::Ultrasound(const Clock& clock, Audio& audio) : clock_(clock), audio_(audio), memory_(kMemoryBytes, 0) {}

// Must come before the change itself, or frames already due would be mixed with the new state.
void Ultrasound::TouchedAt(Nanos t) {
  audio_.RenderTo(t);
  RunTo(t);
}

void Ultrasound::Out(uint16_t port, uint8_t value) {
  switch (port - kPort) {
    case 0x000:
      mixControl_ = value;
      return;
    case 0x00B:
      if (mixControl_ & 0x40)
        irqLatch_ = value & 7;
      else
        dmaLatch_ = value & 7;
      return;
    case 0x102:
      voice_ = value & (kVoices - 1);
      return;
    case 0x103:
      register_ = value;
      return;
    case 0x104:
      dataLow_ = value;
      return;
    case 0x105: {
      const uint8_t reg = register_ & 0x7F;
      TouchedAt(clock_.Now());
      // 34h at the low port and then 12h at the high port write 1234h.
      WriteRegister(reg, EightBitRegister(reg) ? value : uint16_t(value << 8 | dataLow_));
      return;
    }
    case 0x107:
      TouchedAt(clock_.Now());
      // The address doesn't advance, so a program sets it anew for each byte.
      memory_[dramAddress_ & kAddressMask] = value;
      return;
    default:
      return;
  }
}

uint8_t Ultrasound::In(uint16_t port) {
  switch (port - kPort) {
    case 0x006:
      return 0;  // no interrupt pending
    case 0x102:
      return voice_;
    case 0x103:
      return register_;
    case 0x104:
    case 0x105: {
      const uint8_t reg = register_ & 0x7F;
      // Catching up first makes the position and the stopped bit read as they stand now.
      TouchedAt(clock_.Now());
      const uint16_t v = ReadRegister(reg);
      if (EightBitRegister(reg)) return port - kPort == 0x105 ? uint8_t(v) : 0;
      return port - kPort == 0x105 ? uint8_t(v >> 8) : uint8_t(v);
    }
    case 0x107:
      return memory_[dramAddress_ & kAddressMask];
    default:
      return 0xFF;
  }
}

void Ultrasound::WriteRegister(uint8_t reg, uint16_t value) {
  Voice& v = voices_[voice_];
  switch (reg) {
    case 0x00:
      // Either stop bit leaves the voice stopped, and both are kept as bit 0: writing 0Ah stores
      // 09h.
      v.control = uint8_t((value & 0x0C) | ((value & 0x03) ? 0x01 : 0x00));
      return;
    case 0x01: v.frequency = value; return;
    case 0x02: v.start = WithHigh(v.start, value); return;
    case 0x03: v.start = WithLow(v.start, value); return;
    case 0x04: v.end = WithHigh(v.end, value); return;
    case 0x05: v.end = WithLow(v.end, value); return;
    case 0x09: v.volume = value; return;
    // Writing either half of the position also clears its 10 fraction bits.
    case 0x0A: v.position = uint64_t(WithHigh(uint32_t(v.position >> 10), value)) << 10; return;
    case 0x0B: v.position = uint64_t(WithLow(uint32_t(v.position >> 10), value)) << 10; return;
    case 0x0C: v.pan = uint8_t(std::min<uint16_t>(value, 15)); return;
    case 0x0E: SetActiveVoices(int(value & 0x1F) + 1); return;
    case 0x41: dmaControl_ = uint8_t(value); return;
    case 0x42: dmaAddress_ = (uint32_t(value) << 4) & kAddressMask; return;
    case 0x43: dramAddress_ = WithLow(dramAddress_, value); return;
    case 0x44: dramAddress_ = WithHigh(dramAddress_, value); return;
    case 0x4C: {
      const bool run = (value & 1) != 0;
      if (!run) {
        // Leaving reset doesn't restart the voices: each stays stopped until its control register
        // is written with both stop bits clear.
        for (Voice& each : voices_) each.control |= 0x01;
        running_ = false;
        output_.Stop();
      } else if (!running_) {
        running_ = true;
        produced_ = 0;
        output_.Start(clock_.Now(), kSynthClock / activeVoices_);
      }
      return;
    }
    default:
      return;
  }
}

uint16_t Ultrasound::ReadRegister(uint8_t reg) {
  const Voice& v = voices_[voice_];
  const uint32_t at = uint32_t(v.position >> 10);
  switch (reg) {
    case 0x00: return v.control;
    case 0x01: return v.frequency;
    case 0x02: return uint16_t(v.start >> 16);
    case 0x03: return uint16_t(v.start);
    case 0x04: return uint16_t(v.end >> 16);
    case 0x05: return uint16_t(v.end);
    case 0x09: return v.volume;
    case 0x0A: return uint16_t((at >> 16) & 0xF);
    case 0x0B: return uint16_t(at);
    case 0x0C: return v.pan;
    case 0x0E: return uint16_t(activeVoices_ - 1);
    case 0x41: return dmaControl_;
    case 0x4C: return running_ ? 1 : 0;
    default: return 0;
  }
}

void Ultrasound::SetActiveVoices(int voices) {
  // More voices mean a lower output rate: 14 give 44100 Hz and 32 about 19294 Hz.
  voices = std::clamp(voices, 14, kVoices);
  if (voices == activeVoices_) return;
  activeVoices_ = voices;
  // The rate change restarts the output, so the count of frames produced starts over with it.
  // Register writes have already mixed the frames due at the old rate.
  if (running_) {
    produced_ = 0;
    output_.Start(clock_.Now(), kSynthClock / activeVoices_);
  }
}

int Ultrasound::Sample(const Voice& v, uint32_t index) const {
  if (v.control & 0x04) {
    const uint32_t b = (index * 2) & kAddressMask;
    return int16_t(memory_[b] | memory_[(b + 1) & kAddressMask] << 8);
  }
  // Scales 8-bit samples to the 16-bit range, so Mix treats both kinds alike.
  return int8_t(memory_[index & kAddressMask]) * 256;
}

void Ultrasound::Mix(size_t frames) {
  mixBuffer_.assign(frames * 2, 0);
  for (int n = 0; n < activeVoices_; ++n) {
    Voice& v = voices_[size_t(n)];
    if (v.control & 0x01) continue;
    const float gain = float(v.volume) / 65535.0f;
    // Pan lowers only the far side: 7 leaves both full, 11 halves the left, and 0 silences the
    // right.
    const float left = gain * (v.pan <= 7 ? 1.0f : float(15 - v.pan) / 8.0f);
    const float right = gain * (v.pan >= 7 ? 1.0f : float(v.pan) / 7.0f);
    const bool loop = (v.control & 0x08) != 0;
    for (size_t f = 0; f < frames; ++f) {
      const uint32_t index = uint32_t(v.position >> 10);
      if (index >= v.end) {
        v.control |= 0x01;
        break;
      }
      // The synthesiser interpolates between neighbouring samples.
      const uint32_t next = index + 1 < v.end ? index + 1 : (loop ? v.start : index);
      const int a = Sample(v, index);
      const int b = Sample(v, next);
      // The low 10 bits of the position weigh the two samples: a fraction of 512 between 100 and
      // 200 gives 150.
      const float s = float(a) + float(b - a) * float(v.position & 1023) / 1024.0f;
      mixBuffer_[f * 2] += int32_t(std::lround(s * left));
      mixBuffer_[f * 2 + 1] += int32_t(std::lround(s * right));
      // A frequency of 1024 moves one sample per output frame, and 512 plays at half that speed.
      v.position += v.frequency;
      if ((v.position >> 10) >= v.end) {
        // Looping subtracts the span instead of jumping to the start, which keeps the overshoot:
        // with a loop from 100 to 200, 203.5 becomes 103.5. An empty span would never get below
        // the end, so that voice stops instead.
        const uint64_t span = uint64_t(v.end > v.start ? v.end - v.start : 0) << 10;
        if (loop && span > 0) {
          while ((v.position >> 10) >= v.end) v.position -= span;
        } else {
          v.position = uint64_t(v.end) << 10;
          v.control |= 0x01;
          break;
        }
      }
    }
  }
  frameBuffer_.resize(frames * 2);
  // Voices are summed in 32 bits and clipped only here, so loud voices that cancel each other out
  // don't distort.
  for (size_t i = 0; i < frames * 2; ++i) frameBuffer_[i] = int16_t(std::clamp(mixBuffer_[i], -32768, 32767));
}

void Ultrasound::RunTo(Nanos t) {
  if (!running_) return;
  int64_t due = output_.DueAt(t);
  while (produced_ < due) {
    // Blocks of at most 1024 frames bound the buffers, however long the gap. Voice positions carry
    // over from one block to the next.
    const size_t n = size_t(std::min<int64_t>(due - produced_, 1024));
    Mix(n);
    output_.Store(produced_, frameBuffer_.data(), n);
    produced_ += int64_t(n);
  }
}

size_t Ultrasound::DmaWrite(const void* data, size_t bytes) {
  // A transfer is taken whole or refused with 0. Both latches must name the card's own lines and
  // the enable bit must be set.
  if (irqLatch_ != kWiredIrqCode || dmaLatch_ != kWiredDmaCode || !(dmaControl_ & 1) || !data) return 0;
  TouchedAt(clock_.Now());
  const uint8_t* b = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < bytes; ++i) memory_[(dmaAddress_ + i) & kAddressMask] = b[i];
  // The next transfer continues where this one ended, wrapping at 1 MB.
  dmaAddress_ = uint32_t((dmaAddress_ + bytes) & kAddressMask);
  return bytes;
}

void Ultrasound::Render(int32_t* mix, size_t frames, Nanos start, int rate) {
  // Mixes up to the end of the requested stretch first, so that its frames are stored before the
  // output reads them.
  RunTo(start + ScaleTime(int64_t(frames), kSecond, rate));
  output_.Render(mix, frames, start, rate);
}

}  // namespace pc
