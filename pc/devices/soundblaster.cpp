/*
 * Turns port writes into DSP commands and DMA bytes into stereo 16-bit frames for the card output.
 * Out collects a command and its parameters, Execute acts on them, and replies queue up in
 * readData_ for In to return. A playback command fixes the sample format and rate, after which
 * DmaWrite converts data to that format and Render plays it. Sound is rendered up to the present
 * before playback starts or stops, so earlier sound keeps its old settings.
 */
#include "pc/devices/soundblaster.h"

#include <algorithm>

namespace pc {

namespace {

// Must cover each parameter that Execute reads. A command listed here but not handled there still
// has its parameters swallowed, so they aren't taken for new commands.
int ParameterCount(uint8_t command) {
  if (command >= 0xB0 && command <= 0xCF) return 3;  // mode, length low, length high
  switch (command) {
    case 0x10: case 0x40: case 0xE0:
      return 1;
    case 0x14: case 0x41: case 0x42: case 0x48:
      return 2;
    default:
      return 0;
  }
}

}  // namespace

void SoundBlaster::Out(uint16_t port, uint8_t value) {
  switch (port - kPort) {
    case 0x4:
      mixerIndex_ = value;
      return;
    case 0x5:
      if (mixerIndex_ == 0x00) {
        std::fill(std::begin(mixer_), std::end(mixer_), uint8_t(0));
      } else if (mixerIndex_ < 0x80) {
        mixer_[mixerIndex_] = value;
      }  // 80h and up report the jumpers and the interrupt status
      return;
    case 0x6:
      // A reset takes two writes, bit 0 set and then clear. A clear without an earlier set does
      // nothing.
      if (value & 1) {
        resetLatched_ = true;
      } else if (resetLatched_) {
        resetLatched_ = false;
        Reset();
      }
      return;
    case 0xC:
      Command(value);
      return;
    default:
      return;
  }
}

uint8_t SoundBlaster::In(uint16_t port) {
  switch (port - kPort) {
    case 0x5:
      if (mixerIndex_ == 0x80) return 0x04;  // IRQ 7
      if (mixerIndex_ == 0x81) return 0x02;  // DMA 1
      if (mixerIndex_ == 0x82) return 0x00;
      // Registers above 82h read 0, as Out stores nothing from 80h up.
      return mixer_[mixerIndex_];
    case 0xA: {
      if (readData_.empty()) return 0xFF;
      const uint8_t v = readData_.front();
      readData_.pop_front();
      return v;
    }
    case 0xC:
      return 0x7F;  // never busy
    case 0xE:
    case 0xF:
      return readData_.empty() ? 0x7F : 0xFF;
    default:
      return 0xFF;
  }
}

// Drops unread replies and a half-received command before queuing the AAh that answers the
// handshake. The time constant, the rate in Hz and the mixer registers keep their values.
void SoundBlaster::Reset() {
  StopPlayback();
  readData_.clear();
  command_ = -1;
  params_.clear();
  readData_.push_back(0xAA);
}

// The first byte is the command and later ones its parameters. A command without parameters runs
// at once, while B6h waits for three more bytes.
void SoundBlaster::Command(uint8_t value) {
  if (command_ < 0) {
    command_ = value;
    params_.clear();
  } else {
    params_.push_back(value);
  }
  if (int(params_.size()) >= ParameterCount(uint8_t(command_))) {
    Execute();
    command_ = -1;
  }
}

double SoundBlaster::TimeConstantRate() const {
  // The divisor is at least 1, as the constant is a byte. D3h (211) gives 1000000 / 45, about
  // 22222 Hz, or half that with stereo on.
  const double rate = 1000000.0 / (256 - timeConstant_);
  // With the mixer's stereo switch on, the time constant paces both channels.
  return (mixer_[0x0E] & 0x02) ? rate / 2 : rate;
}

void SoundBlaster::Execute() {
  const uint8_t c = uint8_t(command_);
  if (c >= 0xB0 && c <= 0xCF) {
    const uint8_t mode = params_[0];
    // A rate in Hz wins over the time constant until command 40h sets it back to 0.
    const double rate = outputRate_ ? outputRate_ : TimeConstantRate();
    StartPlayback(c < 0xC0 ? 16 : 8, (mode & 0x20) != 0, (mode & 0x10) != 0, rate);
    return;
  }
  switch (c) {
    case 0x14: case 0x1C: case 0x90: case 0x91:
      // These older commands carry no mode byte: samples are unsigned, stereo comes from the
      // mixer, and a rate in Hz is ignored.
      StartPlayback(8, (mixer_[0x0E] & 0x02) != 0, false, TimeConstantRate());
      return;
    case 0x40:
      timeConstant_ = params_[0];
      outputRate_ = 0;
      return;
    case 0x41: case 0x42:
      // The high byte comes first here: 56h, 22h is 22050 Hz.
      outputRate_ = uint16_t(params_[0] << 8 | params_[1]);
      return;
    case 0xD0: case 0xD5: case 0xD9: case 0xDA:
      StopPlayback();
      return;
    case 0xD8:
      readData_.push_back(0xFF);
      return;
    case 0xE0:
      readData_.push_back(uint8_t(~params_[0]));
      return;
    case 0xE1:
      readData_.push_back(4);
      readData_.push_back(5);
      return;
    default:
      return;
  }
}

void SoundBlaster::StartPlayback(int bits, bool stereo, bool isSigned, double rate) {
  const Nanos now = clock_.Now();
  audio_.RenderTo(now);
  bits_ = bits;
  channels_ = stereo ? 2 : 1;
  signed_ = isSigned;
  output_.Start(now, std::clamp(rate, 4000.0, 48000.0));
}

void SoundBlaster::StopPlayback() {
  if (!output_.Running()) return;
  audio_.RenderTo(clock_.Now());
  output_.Stop();
}

size_t SoundBlaster::DmaPending() const {
  if (!output_.Running()) return 0;
  // End lies behind the due frame once the card has run dry, and then nothing is pending. In
  // 16-bit stereo, 100 frames ahead make 400 bytes.
  const int64_t ahead = output_.End() - output_.DueAt(clock_.Now());
  return ahead > 0 ? size_t(ahead) * size_t(channels_ * bits_ / 8) : 0;
}

size_t SoundBlaster::DmaWrite(const void* data, size_t bytes) {
  if (!output_.Running() || !data) return 0;
  const size_t frameBytes = size_t(channels_ * bits_ / 8);
  const int64_t due = output_.DueAt(clock_.Now());
  // New data follows what is stored, or starts at the frame due now if playback has overtaken it.
  const int64_t first = std::max(output_.End(), due);
  // At most half the output's capacity is filled ahead of the playing position. The result can be
  // less than asked for, and a trailing partial frame is not taken.
  const int64_t room = CardOutput::kCapacity / 2 - (first - due);
  const size_t frames = std::min(bytes / frameBytes, size_t(std::max<int64_t>(room, 0)));
  if (frames == 0) return 0;
  scratch_.resize(frames * 2);
  const uint8_t* b = static_cast<const uint8_t*>(data);
  for (size_t f = 0; f < frames; ++f) {
    int16_t s[2] = {0, 0};
    for (int ch = 0; ch < channels_; ++ch) {
      const uint8_t* at = b + f * frameBytes + size_t(ch * bits_ / 8);
      // Unsigned samples are centred on zero and 8-bit ones scaled up: 80h becomes 0 and FFh
      // becomes 127 * 256 = 32512.
      if (bits_ == 8)
        s[ch] = int16_t((signed_ ? int(int8_t(at[0])) : int(at[0]) - 128) * 256);
      else
        s[ch] = int16_t(signed_ ? int(int16_t(at[0] | at[1] << 8)) : int(at[0] | at[1] << 8) - 32768);
    }
    scratch_[f * 2] = s[0];
    // The output takes stereo, so a mono sample goes to both sides.
    scratch_[f * 2 + 1] = channels_ == 2 ? s[1] : s[0];
  }
  output_.Store(first, scratch_.data(), frames);
  return frames * frameBytes;
}

void SoundBlaster::Render(int32_t* mix, size_t frames, Nanos start, int rate) {
  output_.Render(mix, frames, start, rate);
}

}  // namespace pc
