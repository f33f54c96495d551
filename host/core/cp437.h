// Code page 437, the PC's character set, to and from Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The character a code shows on a VGA (0x00-0x1F and 0x7F as their glyphs:
// smiley, hearts, arrows, house); 0x00 and 0xFF show as a space.
char32_t Cp437ToUnicode(uint8_t code);
// UTF-8 text of the same.
const char* Cp437ToUtf8(uint8_t code);
// The code of a typed character, or -1 when code page 437 has none.
int UnicodeToCp437(char32_t ch);
// Decodes one UTF-8 character from s at pos (advancing pos); U+FFFD on bad input.
char32_t DecodeUtf8(const std::string& s, size_t& pos);

}  // namespace host
