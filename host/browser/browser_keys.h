// Keys of the browser's page as the PC's BIOS would report them (US layout,
// scan code set 1), from what a DOM keyboard event says. Pure functions, so
// they test outside a browser.
#pragma once

#include <string>

#include "pc/hostlink/host_link.h"

namespace host {

// A key press as the page hands it over: KeyboardEvent's `key` ("a", "A",
// "Enter", "ArrowUp", "é") and `code` ("KeyA", "Numpad8"), and the modifiers.
struct BrowserKey {
  std::string key;
  std::string code;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool altGraph = false;  // AltGr held: Ctrl and Alt then only type characters
};

// The page writes a press as "MODS\tKEY\tCODE", MODS any of c, a, s, g
// (Ctrl, Alt, Shift, AltGr). False for anything else.
bool ParseBrowserKey(const std::string& line, BrowserKey& out);

// The PC's key for a press; false when the PC has none for it (a modifier
// alone, a key the PC's keyboard lacks, Alt+Enter, which is the page's).
bool MapBrowserKey(const BrowserKey& press, pc::KeyCode& out);

}  // namespace host
