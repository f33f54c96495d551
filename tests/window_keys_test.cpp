/*
 * Checks how SDL key presses, typed text and pasted text become PC key codes, each an ASCII byte
 * paired with a scan byte. MapKeyDown sorts a press into a key for the PC, a host action such as
 * paste or full screen, or nothing, while MapTextInput and MapPastedText turn UTF-8 text into
 * lists of codes. Press and text have to divide the keyboard between them: a character claimed by
 * both would be typed twice, and one claimed by neither would be lost.
 */
#include "host/window/window_keys.h"

#include <gtest/gtest.h>

namespace host {
namespace {

// One press and the code expected from it. The name only labels failure messages, since the cases
// run in a loop and would otherwise look alike.
struct KeyCase {
  const char* name;
  SDL_Keycode sym;
  SDL_Scancode scancode;
  uint16_t mod;
  // Compared only when the press should give a key; tables that expect no key leave both at 0.
  uint8_t ascii, scan;
};

TEST(WindowKeys, KeyPressesGiveBiosCodes) {
  // Modifiers can change either byte. Shift turns F1 from scan 0x3B into 0x54 and Ctrl turns Left
  // from 0x4B into 0x73, while Ctrl with a letter keeps the scan and gives the letter's place in
  // the alphabet, so Ctrl+C is 3 with 0x2E. Alt leaves no ASCII, so only the scan tells Alt+X from
  // Alt+1.
  const KeyCase cases[] = {
      {"Home", SDLK_HOME, SDL_SCANCODE_HOME, 0, 0, 0x47},
      {"Up", SDLK_UP, SDL_SCANCODE_UP, 0, 0, 0x48},
      {"PgUp", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, 0, 0, 0x49},
      {"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, 0, 0, 0x4B},
      {"Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0, 0, 0x4D},
      {"End", SDLK_END, SDL_SCANCODE_END, 0, 0, 0x4F},
      {"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, 0, 0, 0x50},
      {"PgDn", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, 0, 0, 0x51},
      {"Insert", SDLK_INSERT, SDL_SCANCODE_INSERT, 0, 0, 0x52},
      {"Delete", SDLK_DELETE, SDL_SCANCODE_DELETE, 0, 0, 0x53},
      {"Ctrl+Left", SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_LCTRL, 0, 0x73},
      {"keypad 8, Num Lock off", SDLK_KP_8, SDL_SCANCODE_KP_8, 0, 0, 0x48},
      {"keypad 3, Num Lock off", SDLK_KP_3, SDL_SCANCODE_KP_3, 0, 0, 0x51},
      {"F1", SDLK_F1, SDL_SCANCODE_F1, 0, 0, 0x3B},
      {"F10", SDLK_F10, SDL_SCANCODE_F10, 0, 0, 0x44},
      {"Shift+F1", SDLK_F1, SDL_SCANCODE_F1, KMOD_LSHIFT, 0, 0x54},
      {"F12", SDLK_F12, SDL_SCANCODE_F12, 0, 0, 0x86},
      {"Esc", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, 27, 0x01},
      {"Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, 0, 13, 0x1C},
      {"keypad Enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NUM, 13, 0x1C},
      {"Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, 8, 0x0E},
      {"Tab", SDLK_TAB, SDL_SCANCODE_TAB, 0, 9, 0x0F},
      {"Shift+Tab", SDLK_TAB, SDL_SCANCODE_TAB, KMOD_RSHIFT, 0, 0x0F},
      {"Ctrl+A", SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL, 1, 0x1E},
      {"Ctrl+C", SDLK_c, SDL_SCANCODE_C, KMOD_RCTRL, 3, 0x2E},
      {"Ctrl+Shift+Z", SDLK_z, SDL_SCANCODE_Z, KMOD_LCTRL | KMOD_LSHIFT, 26, 0x2C},
      {"Alt+X", SDLK_x, SDL_SCANCODE_X, KMOD_LALT, 0, 0x2D},
      {"Alt+1", SDLK_1, SDL_SCANCODE_1, KMOD_LALT, 0, 0x78},
  };
  for (const KeyCase& c : cases) {
    const KeyDownResult r = MapKeyDown(c.sym, c.scancode, c.mod);
    // A wrong kind ends the test here, because the key bytes mean something only for a Key result;
    // the byte checks below let the remaining cases run.
    ASSERT_EQ(r.kind, KeyDownResult::Key) << c.name;
    EXPECT_EQ(r.key.ascii, c.ascii) << c.name;
    EXPECT_EQ(r.key.scan, c.scan) << c.name;
  }
}

TEST(WindowKeys, CharacterKeysWaitForTheirText) {
  // Printable keys give their character through text input, not the press;
  // so does the keypad with Num Lock on, and AltGr (right Alt) combinations.
  const KeyCase cases[] = {
      {"a", SDLK_a, SDL_SCANCODE_A, 0, 0, 0},
      {"Shift+a", SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT, 0, 0},
      {"space", SDLK_SPACE, SDL_SCANCODE_SPACE, 0, 0, 0},
      {"keypad 8, Num Lock on", SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NUM, 0, 0},
      {"AltGr+q", SDLK_q, SDL_SCANCODE_Q, KMOD_RALT, 0, 0},
      {"Shift alone", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, 0, 0},
  };
  for (const KeyCase& c : cases) {
    const KeyDownResult r = MapKeyDown(c.sym, c.scancode, c.mod);
    EXPECT_EQ(r.kind, KeyDownResult::None) << c.name;
    // The text event that follows carries the character, so the press must not ask for it to be
    // dropped.
    EXPECT_FALSE(r.swallowText) << c.name;
  }
  // Alt+letter is the PC's, and the letter X11 also types with it is not.
  EXPECT_TRUE(MapKeyDown(SDLK_x, SDL_SCANCODE_X, KMOD_LALT).swallowText);
}

TEST(WindowKeys, AltEnterTogglesFullScreenAndStaysWithTheHost) {
  // Both Enter keys count, with either Alt, and Num Lock must not get in the way. The casts give
  // the modifier list one element type, which the braces need because an OR of two flags is an
  // int.
  for (SDL_Keycode sym : {SDLK_RETURN, SDLK_KP_ENTER})
    for (uint16_t mod : {uint16_t(KMOD_LALT), uint16_t(KMOD_RALT), uint16_t(KMOD_LALT | KMOD_NUM)}) {
      const KeyDownResult r = MapKeyDown(sym, SDL_GetScancodeFromKey(sym), mod);
      EXPECT_EQ(r.kind, KeyDownResult::ToggleFullScreen) << sym << " " << mod;
    }
}

TEST(WindowKeys, TypedTextGivesCodePage437WithScanCodes) {
  struct TextCase {
    const char* text;
    // Expected ASCII and scan pairs in typing order; an empty list means the text types nothing.
    std::vector<std::pair<uint8_t, uint8_t>> keys;
  };
  // Shifted characters share the scan of their key, so 1 and ! both give 0x02. Characters outside
  // ASCII get their code page byte with scan 0, and a broken sequence is dropped without losing
  // the good characters before it.
  const TextCase cases[] = {
      {"a", {{'a', 0x1E}}},
      {"A", {{'A', 0x1E}}},
      {"q", {{'q', 0x10}}},
      {"m", {{'m', 0x32}}},
      {" ", {{' ', 0x39}}},
      {"1", {{'1', 0x02}}},
      {"!", {{'!', 0x02}}},
      {"0", {{'0', 0x0B}}},
      {"?", {{'?', 0x35}}},
      {"\\", {{'\\', 0x2B}}},
      {"~", {{'~', 0x29}}},
      {"ok", {{'o', 0x18}, {'k', 0x25}}},
      {"\xC3\xA9", {{0x82, 0}}},           // é
      {"\xC2\xA3", {{0x9C, 0}}},           // £
      {"\xE2\x82\xAC", {}},                // € has no code in 437
      {"\xFF\xC3", {}},                    // broken UTF-8
      {"x\xE2\x82", {{'x', 0x2D}}},        // cut short after a good one
  };
  for (const TextCase& c : cases) {
    const std::vector<pc::KeyCode> got = MapTextInput(c.text);
    // Plain pairs compare as a whole vector, so a missing, extra or reordered key fails too.
    std::vector<std::pair<uint8_t, uint8_t>> pairs;
    for (const pc::KeyCode& k : got) pairs.emplace_back(k.ascii, k.scan);
    EXPECT_EQ(pairs, c.keys) << c.text;
  }
}

// Shift+Insert and Ctrl+Shift+V paste (Ctrl+V and Insert stay the PC's);
// pasted lines end in Enter whatever line ends the clipboard has.
TEST(WindowKeys, PasteTypesTheClipboardsLines) {
  EXPECT_EQ(MapKeyDown(SDLK_INSERT, SDL_SCANCODE_INSERT, KMOD_LSHIFT).kind, KeyDownResult::Paste);
  EXPECT_EQ(MapKeyDown(SDLK_v, SDL_SCANCODE_V, KMOD_LCTRL | KMOD_LSHIFT).kind, KeyDownResult::Paste);
  // Word() holds the scan in the high byte and the ASCII in the low one: 0x2F16 is scan 0x2F with
  // 22, the control code of V.
  EXPECT_EQ(MapKeyDown(SDLK_v, SDL_SCANCODE_V, KMOD_LCTRL).key.Word(), 0x2F16);
  EXPECT_EQ(MapKeyDown(SDLK_INSERT, SDL_SCANCODE_INSERT, 0).key.Word(), 0x5200);

  std::string typed;
  // CR LF must give one Enter, and a lone LF or CR one each. The tab stays, the control byte 1 is
  // dropped, and the two UTF-8 bytes of the last letter become the single byte 0x82.
  for (const pc::KeyCode& k : MapPastedText("ab\r\ncd\ne\rf\tg\x01h\xC3\xA9")) {
    typed += char(k.ascii);
    // A pasted Enter must carry the same scan as the real key.
    if (k.ascii == 13) {
      EXPECT_EQ(k.scan, 0x1C);
    }
  }
  EXPECT_EQ(typed, "ab\rcd\re\rf\tgh\x82");
}

}  // namespace
}  // namespace host
