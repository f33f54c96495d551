// What the commands that play sound to a WAV file share: their --wav and
// --seconds options, and the captured audio written out.
#pragma once

#include <string>

#include "pc/machine/machine.h"

namespace qbtool {

struct CaptureOptions {
  std::string wav;
  double seconds = 0;
  bool Complete() const { return !wav.empty() && seconds > 0; }
};

enum class Taken { kNo, kYes, kBad };

// Takes argv[i] and its value when it is --wav or --seconds, moving i onto
// the value; kBad (with the message printed) for a bad number of seconds.
Taken TakeCaptureOption(int argc, char** argv, int& i, CaptureOptions& options);

// Runs the machine on for the seconds asked, the audio rendered up to then.
void PlayFor(pc::Machine& machine, const CaptureOptions& options);

// The audio captured so far into the WAV file; false, with the message
// printed, when it cannot be written.
bool WriteCapture(const pc::Machine& machine, const CaptureOptions& options);

}  // namespace qbtool
