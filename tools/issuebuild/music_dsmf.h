// The RIFF "DSMF" module writer: the one form both our loader and
// libopenmpt read alike (SONG first and 192 bytes, no pad bytes, INST rate
// in bytes 32-33 with 34-35 zero, flags loop and signed only).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/issuebuild/music_score.h"
#include "tools/issuebuild/music_synth.h"

namespace music {

// The module's bytes; `samples` holds one sample per instrument, in order.
// Only patterns the order list names are written, renumbered in definition
// order.
std::string WriteModule(const Score& score, const std::vector<SynthSample>& samples);

// One pattern's PATT payload (length word included).
std::string EncodePattern(const Pattern& pattern, int channels);

}  // namespace music
