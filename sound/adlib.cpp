// The FM player and the song arrive with the AdLib chip of the virtual PC;
// until then -adlib starts nothing and stopping has nothing to stop.
#include "sound/adlib.h"

namespace qb {

const uint8_t* const embeddedSong = nullptr;

void StartSong(const uint8_t*) {}
void StopSong() {}

}  // namespace qb
