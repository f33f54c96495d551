// Console output on a graphics screen, as the VGA BIOS's teletype draws it
// there: each character in the built-in 8x16 font, in a colour on colour 0,
// at the cursor, which moves on, wraps and scrolls the picture up at the
// bottom. Mode 13h holds 40x12 such cells, the 640x480 surface 80x30.
#pragma once

#include <cstdint>

#include "pc/hostlink/videomemory.h"

namespace pc {

class Vga;

namespace teletype {

// The console's cells in a mode (80x25 in the text mode).
int Columns(VideoMode mode);
int Rows(VideoMode mode);

// Draws or acts on one character (CR, LF and backspace move the cursor)
// on the graphics screen `vga` shows.
void Put(Vga& vga, uint8_t c, uint8_t colour);

}  // namespace teletype
}  // namespace pc
