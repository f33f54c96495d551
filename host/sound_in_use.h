// What the PC's sound cards play now, in words a page can show beside the
// picture: the card, and how it plays.
#pragma once

#include <string>

#include "pc/machine.h"

namespace host {

// "Sound Blaster: 16-bit stereo, 44100 Hz", "Gravis Ultrasound: 44100 Hz",
// or empty while neither card plays.
std::string SoundInUse(const pc::Machine& machine);

}  // namespace host
