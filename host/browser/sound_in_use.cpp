/*
 * Asks the cards in a fixed order and describes the first one active, so a playing Sound Blaster
 * hides the others. Rates are rounded to whole hertz.
 */
#include "host/browser/sound_in_use.h"

#include <cmath>

namespace host {

std::string SoundInUse(const pc::Machine& machine) {
  const auto hz = [](double rate) { return std::to_string(std::lround(rate)) + " Hz"; };
  if (machine.soundBlaster.Playing())
    return "Sound Blaster: " + std::to_string(machine.soundBlaster.Bits()) + "-bit " +
           (machine.soundBlaster.Channels() == 2 ? "stereo, " : "mono, ") + hz(machine.soundBlaster.Rate());
  if (machine.ultrasound.Running()) return "Gravis Ultrasound: " + hz(machine.ultrasound.Rate());
  if (machine.opl.Sounding()) return "AdLib: OPL2 FM synthesis";
  return {};
}

}  // namespace host
