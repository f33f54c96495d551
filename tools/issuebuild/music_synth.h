// The instrument synthesizer: turns an instrument's settings into the 8-bit
// signed sample the module holds, tuned so that note C-4 (module note 49)
// plays middle C, with a seamless loop for looped sounds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/issuebuild/music_score.h"

namespace music {

struct SynthSample {
  std::vector<int8_t> data;
  bool loop = false;
  uint32_t loopStart = 0, loopEnd = 0;  // loopEnd exclusive
  uint16_t rate = 0;                    // playback rate at note 49
};

// Throws ScoreError (naming `file` and the instrument's line) when the
// sample cannot be made within the module's limits. `layer` is the
// instrument that def's "layer" key names, mixed in as it sounds at C-4.
SynthSample Synthesize(const InstrumentDef& def, const std::string& file, const InstrumentDef* layer = nullptr);

}  // namespace music
