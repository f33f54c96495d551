// What the PC's sound cards play now, in words a page can show beside the
// picture: the card, and how it plays.
#pragma once

#include <string>

#include "pc/machine/machine.h"

namespace host {

// "Sound Blaster: 16-bit stereo, 44100 Hz", "Gravis Ultrasound: 44100 Hz",
// "AdLib: OPL2 FM synthesis" (the FM chip, as -adlib plays it), or empty
// while none plays.
std::string SoundInUse(const pc::Machine& machine);

}  // namespace host
