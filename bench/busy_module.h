// A music module that keeps the mixer busy: 8 channels of looped
// instruments, a note on every channel every four rows.
#pragma once

#include <string>

#include "support/soundfiles.h"

namespace qbbench {

inline std::string BusyModule() {
  constexpr int kChannels = 8;
  using namespace soundtest;
  Song song;
  song.channels = kChannels;
  song.samples = 4;
  std::string chunks = Chunk("SONG", song.Payload());
  const std::string shapes[] = {Square(4000, 64), Noise(8000), Square(3000, 17, 60), Noise(12000, 99)};
  for (const std::string& data : shapes) {
    Instrument inst;
    inst.data = data;
    inst.rate = 16000;
    chunks += Chunk("INST", inst.Payload());
  }
  std::string rows;
  for (int row = 0; row < 64; ++row) {
    if (row % 4 == 0)
      for (int c = 0; c < kChannels; ++c)
        rows += std::string{char(0xC0 | c), char(37 + (row / 4 + c * 5) % 24), char(1 + c % 4)};
    rows += '\0';
  }
  chunks += Chunk("PATT", Le16(uint32_t(2 + rows.size())) + rows);
  return DsmfForm(chunks);
}

}  // namespace qbbench
