// The screen fonts: six character sets in the font file, or the VGA's
// built-in one, loaded into the character generator through the BIOS.
#pragma once

#include <cstdint>

namespace qb {

constexpr const char* kFontFile = "qb-04.002";
constexpr uint16_t kBuiltinFont = 6;

// Name of a font number as the status block shows it; nullptr for numbers
// outside 0..6.
const char* FontName(uint16_t number);
// Byte offset of a set in the font file (0 for 0 and unknown numbers).
int32_t FontOffset(uint16_t number);

void LoadFont();           // the set of fontNumber
void RestoreTextScreen();  // text mode, then the chosen font again
void SetTextMode();        // BIOS mode 3: clears text memory, built-in font

}  // namespace qb
