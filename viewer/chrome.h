// What every menu screen is built from: the palette black-out and fade-in,
// the status block, the title that slides in on row 23, the cursor, and the
// clear before an article. All text goes through the console.
#pragma once

#include <cstdint>
#include <string>

#include "textscreen/vgapalette.h"

namespace qb {

extern Palette savedPalette;  // the palette before the last BlackOut
extern std::string marqueeText;
extern uint16_t marqueeStart;  // first (rightmost) column of the slide
extern uint16_t marqueeEnd;    // the slide stops when the column reaches it
void ResetChrome();  // the four above as a fresh process has them

void BlackOut();
void FadeIn(const Palette& target);
void ShowStatus();
void Marquee();
void CursorOn();
void CursorOff();
void ClearScreen();

}  // namespace qb
