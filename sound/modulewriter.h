// The module the kit was given, written out as a RIFF DSMF form for the
// player: the loaders keep it as records, the player reads files. Its
// samples are prepared already, so they go out as plain signed 8-bit, read
// back from wherever the driver keeps them, and its song header says what
// the kit plays where the player would read the file its own way.
#pragma once

#include <cstdint>
#include <vector>

namespace qb {

struct ModuleRecord;

namespace SoundKit {

class Driver;

// What SetVoices set for the music.
struct MusicVoices {
  uint16_t voices;       // 1..4: the module's channels 0 to voices - 1 are heard
  uint8_t masterVolume;  // read as the song header's byte 45: 0x80 automatic, else its low 7 bits
};

std::vector<uint8_t> ModuleBytes(const ModuleRecord& module, Driver& driver, const MusicVoices& voices);

}  // namespace SoundKit
}  // namespace qb
