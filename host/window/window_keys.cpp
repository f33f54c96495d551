/*
 * Turns SDL key presses, typed text and pasted text into pairs of ASCII code and scan code for the
 * PC. A press goes through MapKeyDown, which settles keys that type no character, control codes
 * and Alt combinations, and leaves printable keys at None. Their characters come through
 * MapTextInput, so one press must not be taken from both paths; swallowText marks the presses
 * whose text has to be dropped. MapPastedText handles line ends and tabs itself and hands each
 * printable run to MapTextInput. No state is kept between calls.
 */
#include "host/window/window_keys.h"

#include "host/core/cp437.h"

namespace host {

namespace {

// Rows of the US keyboard: the character, unshifted and shifted, and the scan
// code of the row's first key.
struct KeyRow {
  const char* plain;
  const char* shifted;
  uint8_t firstScan;
};
// Position is data here: both strings of a row must have the same length and order, since a key's
// scan code is firstScan plus its index.
constexpr KeyRow kRows[] = {
    {"1234567890-=", "!@#$%^&*()_+", 0x02},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
};

pc::KeyCode Code(uint8_t ascii, uint8_t scan) { return pc::KeyCode{ascii, scan}; }

// Cursor block and keypad keys: scan code plain, with Ctrl.
struct Navigation {
  uint8_t scan, ctrlScan;
};

// Leaves `out` untouched when it returns false. With Num Lock on, a keypad digit matches neither
// switch.
bool NavigationOf(SDL_Keycode sym, SDL_Scancode scancode, uint16_t mod, Navigation& out) {
  // The keypad is the cursor block while Num Lock is off; with it on, its
  // digits arrive as text.
  if (!(mod & KMOD_NUM)) {
    switch (scancode) {
      case SDL_SCANCODE_KP_7: out = {0x47, 0x77}; return true;
      case SDL_SCANCODE_KP_8: out = {0x48, 0x8D}; return true;
      case SDL_SCANCODE_KP_9: out = {0x49, 0x84}; return true;
      case SDL_SCANCODE_KP_4: out = {0x4B, 0x73}; return true;
      case SDL_SCANCODE_KP_6: out = {0x4D, 0x74}; return true;
      case SDL_SCANCODE_KP_1: out = {0x4F, 0x75}; return true;
      case SDL_SCANCODE_KP_2: out = {0x50, 0x91}; return true;
      case SDL_SCANCODE_KP_3: out = {0x51, 0x76}; return true;
      case SDL_SCANCODE_KP_0: out = {0x52, 0x92}; return true;
      case SDL_SCANCODE_KP_PERIOD: out = {0x53, 0x93}; return true;
      default: break;
    }
  }
  switch (sym) {
    case SDLK_HOME: out = {0x47, 0x77}; return true;
    case SDLK_UP: out = {0x48, 0x8D}; return true;
    case SDLK_PAGEUP: out = {0x49, 0x84}; return true;
    case SDLK_LEFT: out = {0x4B, 0x73}; return true;
    case SDLK_RIGHT: out = {0x4D, 0x74}; return true;
    case SDLK_END: out = {0x4F, 0x75}; return true;
    case SDLK_DOWN: out = {0x50, 0x91}; return true;
    case SDLK_PAGEDOWN: out = {0x51, 0x76}; return true;
    case SDLK_INSERT: out = {0x52, 0x92}; return true;
    case SDLK_DELETE: out = {0x53, 0x93}; return true;
    default: return false;
  }
}

// F1-F10 and F11/F12: plain, Shift, Ctrl, Alt.
bool FunctionKeyOf(SDL_Keycode sym, uint16_t mod, uint8_t& scan) {
  int n;
  if (sym >= SDLK_F1 && sym <= SDLK_F10) {
    n = int(sym - SDLK_F1);
    // Alt outranks Ctrl, and Ctrl outranks Shift. Ctrl+F3 gives 0x5E + 2 = 0x60.
    const int base = (mod & KMOD_ALT) ? 0x68 : (mod & KMOD_CTRL) ? 0x5E : (mod & KMOD_SHIFT) ? 0x54 : 0x3B;
    scan = uint8_t(base + n);
    return true;
  }
  // F11 and F12 have their own bases because their codes do not follow on from F10, and each
  // modifier's pair is adjacent: Ctrl+F12 is 0x89 + 1 = 0x8A.
  if (sym == SDLK_F11 || sym == SDLK_F12) {
    n = sym == SDLK_F12 ? 1 : 0;
    const int base = (mod & KMOD_ALT) ? 0x8B : (mod & KMOD_CTRL) ? 0x89 : (mod & KMOD_SHIFT) ? 0x87 : 0x85;
    scan = uint8_t(base + n);
    return true;
  }
  return false;
}

}  // namespace

// Shifted and plain characters of one key share a code: '%' and '5' are both at index 4 of the
// first row, giving 0x02 + 4 = 0x06.
uint8_t ScanCodeOfAscii(uint8_t ch) {
  switch (ch) {
    case ' ': return 0x39;
    case 8: return 0x0E;
    case 9: return 0x0F;
    case 13: return 0x1C;
    case 27: return 0x01;
    default: break;
  }
  for (const KeyRow& row : kRows)
    for (int i = 0; row.plain[i]; ++i)
      if (row.plain[i] == char(ch) || row.shifted[i] == char(ch)) return uint8_t(row.firstScan + i);
  return 0;
}

KeyDownResult MapKeyDown(SDL_Keycode sym, SDL_Scancode scancode, uint16_t mod) {
  KeyDownResult r;
  // Captures `r` by reference, so a swallowText set before the call is kept in the result.
  auto key = [&](uint8_t ascii, uint8_t scan) {
    r.kind = KeyDownResult::Key;
    r.key = Code(ascii, scan);
    return r;
  };
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  const bool shift = (mod & KMOD_SHIFT) != 0;
  // Right Alt is AltGr on many layouts and types characters, so only the
  // left one makes Alt combinations for the PC.
  const bool pcAlt = (mod & KMOD_LALT) && !ctrl;

  if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) {
    // Either Alt key counts here, unlike in the Alt combinations below.
    if (mod & KMOD_ALT) {
      r.kind = KeyDownResult::ToggleFullScreen;
      r.swallowText = true;
      return r;
    }
    return key(ctrl ? 10 : 13, 0x1C);
  }
  if (sym == SDLK_ESCAPE) return key(27, 0x01);
  if (sym == SDLK_BACKSPACE) return key(ctrl ? 0x7F : 8, 0x0E);
  if (sym == SDLK_TAB) return shift ? key(0, 0x0F) : key(9, 0x0F);

  // Tested before the navigation keys and Ctrl+letters, which would otherwise claim Insert and V.
  const bool pasteKeys = (shift && !ctrl && sym == SDLK_INSERT) || (ctrl && shift && sym == SDLK_v);
  if (pasteKeys && !(mod & KMOD_ALT)) {
    r.kind = KeyDownResult::Paste;
    r.swallowText = true;
    return r;
  }
  if (Navigation nav; NavigationOf(sym, scancode, mod, nav)) return key(0, ctrl ? nav.ctrlScan : nav.scan);
  if (uint8_t scan; FunctionKeyOf(sym, mod, scan)) return key(0, scan);

  // Ctrl+C becomes ASCII 3 with scan 0x2B + 3 = 0x2E. With Alt held as well, the letter is left to
  // arrive as text.
  if (ctrl && !(mod & KMOD_ALT) && sym >= SDLK_a && sym <= SDLK_z)
    return key(uint8_t(sym - SDLK_a + 1), ScanCodeOfAscii(uint8_t(sym)));
  if (pcAlt) {
    if (sym >= SDLK_a && sym <= SDLK_z) {
      r.swallowText = true;
      return key(0, ScanCodeOfAscii(uint8_t(sym)));
    }
    uint8_t scan = 0;
    // Digits run from 1, with 0 after 9: Alt+3 is 0x78 + 2 = 0x7A, Alt+9 is 0x80 and Alt+0 is
    // 0x81.
    if (sym >= SDLK_1 && sym <= SDLK_9) scan = uint8_t(0x78 + (sym - SDLK_1));
    if (sym == SDLK_0) scan = 0x81;
    if (sym == SDLK_MINUS) scan = 0x82;
    if (sym == SDLK_EQUALS) scan = 0x83;
    // Zero means no Alt code was found; the press then stays None and its text is not swallowed.
    if (scan) {
      r.swallowText = true;
      return key(0, scan);
    }
  }
  return r;
}

std::vector<pc::KeyCode> MapTextInput(const std::string& utf8) {
  std::vector<pc::KeyCode> keys;
  for (size_t pos = 0; pos < utf8.size();) {
    const size_t before = pos;
    const int code = UnicodeToCp437(DecodeUtf8(utf8, pos));
    if (pos <= before) pos = before + 1;  // never stall on bad input
    if (code <= 0 || code > 0xFF) continue;
    // Codes from 0x80 up are on no key of the table, so they go with scan code 0 and the character
    // alone identifies them.
    keys.push_back(Code(uint8_t(code), code < 0x80 ? ScanCodeOfAscii(uint8_t(code)) : 0));
  }
  return keys;
}

std::vector<pc::KeyCode> MapPastedText(const std::string& utf8) {
  std::vector<pc::KeyCode> keys;
  for (size_t i = 0; i < utf8.size();) {
    const char c = utf8[i];
    if (c == '\r' || c == '\n') {
      keys.push_back(Code(13, 0x1C));
      // CR LF is consumed as a pair so that it yields one Enter; LF CR yields two.
      i += c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n' ? 2 : 1;
      continue;
    }
    // No `continue` is needed: a tab is below 0x20, so the run that follows is empty and the step
    // below moves past it.
    if (c == '\t') keys.push_back(Code(9, 0x0F));
    // The run is measured in unsigned bytes, so UTF-8 bytes from 0x80 up stay in it and no
    // multi-byte character is cut in two.
    size_t end = i;
    while (end < utf8.size() && uint8_t(utf8[end]) >= 0x20 && utf8[end] != 0x7F) ++end;
    if (end == i) {
      ++i;  // a control character: left out
      continue;
    }
    const std::vector<pc::KeyCode> text = MapTextInput(utf8.substr(i, end - i));
    keys.insert(keys.end(), text.begin(), text.end());
    i = end;
  }
  return keys;
}

}  // namespace host
