// Keys of the window as the PC's BIOS would report them (US layout, scan
// code set 1). Pure functions over SDL's key data, so they test without a
// display.
#pragma once

#include <SDL_keyboard.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pc/hostlink/host_link.h"

namespace host {

struct KeyDownResult {
  enum Kind {
    None,              // nothing yet: a printable key, whose character comes as text
    Key,               // `key` goes to the PC
    ToggleFullScreen,  // the host's own (Alt+Enter)
    Paste,             // the host's own (Shift+Insert, Ctrl+Shift+V): the clipboard typed in
  } kind = None;
  pc::KeyCode key;
  // The same press also delivers text (Alt+letter does on X11); drop it.
  bool swallowText = false;
};

// A key press (SDL_KEYDOWN, repeats included).
KeyDownResult MapKeyDown(SDL_Keycode sym, SDL_Scancode scancode, uint16_t mod);

// Typed text (SDL_TEXTINPUT): one key per character code page 437 has.
std::vector<pc::KeyCode> MapTextInput(const std::string& utf8);

// Pasted text as the keys that type it: a line end (LF, CR or CR LF) is
// Enter, a tab Tab, other control characters are left out.
std::vector<pc::KeyCode> MapPastedText(const std::string& utf8);

// The scan code of the key that types an ASCII character, 0 if none does.
uint8_t ScanCodeOfAscii(uint8_t ch);

}  // namespace host
