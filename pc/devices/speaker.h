// The PC speaker: PIT channel 2's square wave, gated by port 61h bits 0-1.
#pragma once

#include <cstdint>

#include "pc/devices/audio.h"

namespace pc {

class Speaker : public AudioSource {
 public:
  // Port 61h bits 0 (timer gate) and 1 (speaker data) at time now.
  void SetGate(uint8_t bits, Nanos now);
  void SetFrequency(double hz, Nanos now);
  uint8_t Bits() const { return bits_; }
  bool Sounding(Nanos t) const;
  void Render(int32_t* mix, size_t frames, Nanos start, int rate) override;

  static constexpr int kAmplitude = 6000;

 private:
  uint8_t bits_ = 0;
  double hz_ = 1193182.0 / 65536;
  Nanos onSince_ = 0;
  Nanos offAt_ = 0;  // a short pulse plays on to here, so a click is heard
  bool on_ = false;
};

}  // namespace pc
