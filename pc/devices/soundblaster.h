// The Sound Blaster 16 of the virtual PC, jumpered to port 220h, IRQ 7 and
// DMA 1. Its DSP answers the reset handshake (0xAA), the version and
// identification commands, and plays 8-bit or 16-bit, mono or stereo sound
// in auto-initialised DMA mode at the rate set by a time constant (0x40) or
// in Hz (0x41). The mixer reports the jumpers in registers 80h and 81h.
//
// Ports from the base: 4 mixer index, 5 mixer data, 6 DSP reset, A DSP read
// data, C DSP write command/data (read: bit 7 set while busy), E DSP read
// status (bit 7 set while data waits).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "pc/devices/audio.h"
#include "pc/devices/cardoutput.h"
#include "pc/devices/bus.h"
#include "pc/devices/clock.h"

namespace pc {

class SoundBlaster : public PortDevice, public AudioSource {
 public:
  static constexpr uint16_t kPort = 0x220;
  static constexpr uint8_t kIrq = 7;
  static constexpr uint8_t kDma = 1;

  // It reads the time from the clock, and brings the sound up to now before
  // it starts or stops playing.
  SoundBlaster(const Clock& clock, Audio& audio) : clock_(clock), audio_(audio) {}

  void Out(uint16_t port, uint8_t value) override;
  uint8_t In(uint16_t port) override;
  void Render(int32_t* mix, size_t frames, Nanos start, int rate) override;

  // DMA channel 1: the card takes whole frames while it plays, as many as it
  // has room for; returns the bytes taken.
  size_t DmaWrite(const void* data, size_t bytes);
  // Bytes taken but not yet played.
  size_t DmaPending() const;

  // What it plays (for tests and tools).
  bool Playing() const { return output_.Running(); }
  double Rate() const { return output_.Rate(); }
  int Channels() const { return channels_; }
  int Bits() const { return bits_; }

 private:
  void Reset();
  void Command(uint8_t value);
  void Execute();
  void StartPlayback(int bits, bool stereo, bool isSigned, double rate);
  void StopPlayback();
  double TimeConstantRate() const;

  const Clock& clock_;
  Audio& audio_;
  bool resetLatched_ = false;
  std::deque<uint8_t> readData_;
  int command_ = -1;              // waiting for its parameters
  std::vector<uint8_t> params_;
  uint8_t timeConstant_ = 0;
  uint16_t outputRate_ = 0;       // command 0x41, 0 until set
  uint8_t mixerIndex_ = 0;
  uint8_t mixer_[256]{};

  int bits_ = 8;
  int channels_ = 1;
  bool signed_ = false;
  CardOutput output_;
  std::vector<int16_t> scratch_;
};

}  // namespace pc
