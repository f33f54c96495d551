// A built module judged by ear's proxies: libopenmpt renders one pass at
// 44100 Hz stereo (and the start of the next, to hear the loop), and the
// render is measured.
#pragma once

#include <string>

namespace music {

// Prints the report to stdout; writes the one-pass render to `wav` when it
// is not empty. Returns the process exit code (non-zero when the module
// does not load or the WAV cannot be written).
int CheckModule(const std::string& path, const std::string& wav);

}  // namespace music
