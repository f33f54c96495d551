// SOUND.CFG: which sound card to drive and how. Its 8 bytes are exactly the
// record's bytes, little-endian. Shared by the viewer and setup.
#pragma once

#include <array>
#include <cstdint>

#include "sound/cardtype.h"

namespace qb {

constexpr const char* kSoundConfigFile = "SOUND.CFG";

struct SoundConfig {
  uint8_t cardType = 0;  // a CardType; the byte as the file holds it
  uint8_t reserved = 0;
  uint16_t ioPort = 0;
  uint8_t irqLine = 0;
  uint8_t dmaChannel = 0;
  uint16_t mixRate = 0;

  CardType Card() const { return CardTypeFromByte(cardType); }

  std::array<uint8_t, 8> Bytes() const {
    return {cardType, reserved, uint8_t(ioPort), uint8_t(ioPort >> 8), irqLine, dmaChannel,
            uint8_t(mixRate), uint8_t(mixRate >> 8)};
  }
  static SoundConfig FromBytes(const uint8_t* b) {
    SoundConfig c;
    c.cardType = b[0];
    c.reserved = b[1];
    c.ioPort = uint16_t(b[2] | b[3] << 8);
    c.irqLine = b[4];
    c.dmaChannel = b[5];
    c.mixRate = uint16_t(b[6] | b[7] << 8);
    return c;
  }
};

// Reads SOUND.CFG from the current directory. True means failure: the file
// cannot be opened or holds fewer than 8 bytes; the record is then left as
// it was. Bytes after the eighth are ignored, and no field is checked.
bool ReadSoundConfig(SoundConfig& config);

}  // namespace qb
