// The AdLib music path: the FM song that is part of the program, played on
// the OPL2 chip by the HSC player, which drives itself from the BIOS tick.
#pragma once

#include <cstdint>

namespace qb {

extern const uint8_t* const embeddedSong;

void StartSong(const uint8_t* song);
void StopSong();

}  // namespace qb
