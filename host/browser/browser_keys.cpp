/*
 * Turns a key press sent by the page into the ASCII and scan code pair a PC's BIOS would give.
 * ParseBrowserKey splits the line into a BrowserKey, and MapBrowserKey then tries named keys,
 * function keys and finally single characters. The order matters: Ctrl and Alt combinations go by
 * the physical key, so they are settled before the typed character is looked up in CP437.
 */
#include "host/browser/browser_keys.h"

#include <cstdint>

#include "host/core/cp437.h"
#include "pc/devices/keyboard.h"

namespace host {

namespace {

// The cursor block, by key name: scan code plain, with Ctrl.
struct Navigation {
  const char* name;
  uint8_t scan, ctrlScan;
};
constexpr Navigation kNavigation[] = {
    {"Home", 0x47, 0x77},     {"ArrowUp", 0x48, 0x8D},   {"PageUp", 0x49, 0x84}, {"ArrowLeft", 0x4B, 0x73},
    {"ArrowRight", 0x4D, 0x74}, {"End", 0x4F, 0x75},     {"ArrowDown", 0x50, 0x91}, {"PageDown", 0x51, 0x76},
    {"Insert", 0x52, 0x92},   {"Delete", 0x53, 0x93},
};

// F1-F12: plain, Shift, Ctrl, Alt (F11 and F12 have codes of their own).
bool FunctionKey(const BrowserKey& k, uint8_t& scan) {
  // A lone "F" is the letter, so at least one digit must follow.
  if (k.key.size() < 2 || k.key[0] != 'F') return false;
  int n = 0;
  for (size_t i = 1; i < k.key.size(); ++i) {
    if (k.key[i] < '0' || k.key[i] > '9') return false;
    n = n * 10 + (k.key[i] - '0');
  }
  if (n >= 1 && n <= 10) {
    // Alt outranks Ctrl, and Ctrl outranks Shift, when several are held. Ctrl+F3 gives 0x5E + 3 -
    // 1 = 0x60.
    const int base = k.alt ? 0x68 : k.ctrl ? 0x5E : k.shift ? 0x54 : 0x3B;
    scan = uint8_t(base + n - 1);
    return true;
  }
  if (n == 11 || n == 12) {
    const int base = k.alt ? 0x8B : k.ctrl ? 0x89 : k.shift ? 0x87 : 0x85;
    scan = uint8_t(base + n - 11);
    return true;
  }
  return false;
}

// The one character `key` names, or 0 when it names a key ("Enter").
char32_t OneCharacter(const std::string& key) {
  size_t pos = 0;
  const char32_t ch = DecodeUtf8(key, pos);
  // Decoding "Enter" stops after the E, short of the end, so the result is 0.
  return pos == key.size() ? ch : 0;
}

}  // namespace

bool ParseBrowserKey(const std::string& line, BrowserKey& out) {
  const size_t tab1 = line.find('\t');
  // A missing first tab carries npos over, so the one check below covers both.
  const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
  if (tab2 == std::string::npos) return false;
  out = BrowserKey{};
  for (size_t i = 0; i < tab1; ++i) {
    switch (line[i]) {
      case 'c': out.ctrl = true; break;
      case 'a': out.alt = true; break;
      case 's': out.shift = true; break;
      case 'g': out.altGraph = true; break;
      default: return false;
    }
  }
  out.key = line.substr(tab1 + 1, tab2 - tab1 - 1);
  out.code = line.substr(tab2 + 1);
  return !out.key.empty();
}

bool MapBrowserKey(const BrowserKey& press, pc::KeyCode& out) {
  BrowserKey k = press;
  // Without this, a character typed with AltGr would be turned away below as a Ctrl or Alt
  // combination.
  if (k.altGraph) k.ctrl = k.alt = false;
  const auto key = [&](uint8_t ascii, uint8_t scan) {
    out = pc::KeyCode{ascii, scan};
    return true;
  };
  if (k.key == "Enter") return !k.alt && key(k.ctrl ? 10 : 13, 0x1C);
  if (k.key == "Escape") return key(27, 0x01);
  if (k.key == "Backspace") return key(k.ctrl ? 0x7F : 8, 0x0E);
  if (k.key == "Tab") return k.shift ? key(0, 0x0F) : key(9, 0x0F);
  for (const Navigation& nav : kNavigation)
    if (k.key == nav.name) return key(0, k.ctrl ? nav.ctrlScan : nav.scan);
  if (uint8_t scan; FunctionKey(k, scan)) return key(0, scan);

  const char32_t ch = OneCharacter(k.key);
  if (ch == 0) return false;
  // Ctrl and Alt combinations are named by the key's place on a US keyboard
  // (its `code`), whatever the layout puts there.
  const bool letterKey = k.code.size() == 4 && k.code.compare(0, 3, "Key") == 0;
  const char letter = letterKey ? char(k.code[3] - 'A' + 'a') : 0;
  // Ctrl+C gives 'c' - 'a' + 1 = 3, the ASCII control code, with the letter's own scan code.
  if (k.ctrl && !k.alt && letterKey) return key(uint8_t(letter - 'a' + 1), pc::keys::Char(letter).scan);
  if (k.alt && !k.ctrl) {
    if (letterKey) return key(0, pc::keys::Char(letter).scan);
    // The digit row runs 1 to 9, then 0: Digit1 gives 0x78, Digit9 0x80 and Digit0 0x81.
    if (k.code.size() == 6 && k.code.compare(0, 5, "Digit") == 0)
      return key(0, k.code[5] == '0' ? 0x81 : uint8_t(0x78 + (k.code[5] - '1')));
    if (k.code == "Minus") return key(0, 0x82);
    if (k.code == "Equal") return key(0, 0x83);
    return false;
  }
  if (k.ctrl) return false;
  const int code = UnicodeToCp437(ch);
  if (code <= 0 || code > 0xFF) return false;
  return key(uint8_t(code), code < 0x80 ? pc::keys::Char(char(code)).scan : 0);
}

}  // namespace host
