// The run counter and the reader's two choices, kept in a three-byte file:
// byte 0 the run count, byte 1 the fading choice, byte 2 the font number.
#pragma once

namespace qb {

constexpr const char* kPreferencesFile = "qb-04.008";

// Loads runCount, fadingOn and fontNumber, and writes the increased run
// count back at once. Any failure stops the program with the I/O error report.
void ReadPreferences();
// Writes fadingOn and fontNumber back (bytes 1 and 2).
void WritePreferences();

}  // namespace qb
