#include "host/terminal/terminal_keys.h"

#include <cstdlib>

#include "host/core/cp437.h"
#include "pc/devices/keyboard.h"

namespace host {

namespace {

constexpr size_t kMaxSequence = 32;  // longer is no key

constexpr pc::KeyCode kShiftTab{0, 0x0F};

pc::KeyCode Function(int n) { return pc::KeyCode{0, uint8_t(0x3B + n - 1)}; }  // F1-F10

// A control byte as the BIOS reports Ctrl with that key.
pc::KeyCode Control(uint8_t b) {
  switch (b) {
    case 0: return {0, 0x03};  // Ctrl-@ (Ctrl-2)
    case 28: return {28, 0x2B};  // Ctrl-backslash
    case 29: return {29, 0x1B};  // Ctrl-]
    case 30: return {30, 0x07};  // Ctrl-^ (Ctrl-6)
    case 31: return {31, 0x0C};  // Ctrl-_ (Ctrl-minus)
    default: return {b, pc::keys::Char(char('a' + b - 1)).scan};  // Ctrl-A .. Ctrl-Z
  }
}

// Esc then a key: the terminal's way of sending Alt with it. The BIOS gives
// Alt+letter and Alt+digit as the scan code alone; 0 when the PC has none.
uint8_t AltScan(uint8_t b) {
  if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) return pc::keys::Char(char(b | 0x20)).scan;
  if (b >= '1' && b <= '9') return uint8_t(0x78 + (b - '1'));
  if (b == '0') return 0x81;
  if (b == '-') return 0x82;
  if (b == '=') return 0x83;
  return 0;
}

// The key of "ESC [ n ~" (also ^ $ @, which rxvt uses for modified keys).
bool TildeKey(int n, pc::KeyCode& key) {
  switch (n) {
    case 1: case 7: key = pc::keys::Home; return true;
    case 2: key = pc::keys::Insert; return true;
    case 3: key = pc::keys::Delete; return true;
    case 4: case 8: key = pc::keys::End; return true;
    case 5: key = pc::keys::PgUp; return true;
    case 6: key = pc::keys::PgDn; return true;
    case 11: case 12: case 13: case 14: case 15: key = Function(n - 10); return true;
    case 17: case 18: case 19: case 20: case 21: key = Function(n - 11); return true;
    default: return false;
  }
}

// Cursor keys and F1-F4 by the final letter that xterm-style terminals send
// after ESC [ or ESC O (rxvt uses lower case for the modified arrows).
bool LetterKey(uint8_t final, pc::KeyCode& key) {
  switch (final) {
    case 'A': case 'a': key = pc::keys::Up; return true;
    case 'B': case 'b': key = pc::keys::Down; return true;
    case 'C': case 'c': key = pc::keys::Right; return true;
    case 'D': case 'd': key = pc::keys::Left; return true;
    case 'H': key = pc::keys::Home; return true;
    case 'F': key = pc::keys::End; return true;
    case 'P': case 'Q': case 'R': case 'S': key = Function(final - 'P' + 1); return true;
    default: return false;
  }
}

}  // namespace

void TerminalKeyDecoder::Feed(std::string_view bytes, pc::Nanos now, std::vector<pc::KeyCode>& out) {
  Flush(now, out);
  for (char c : bytes) Byte(uint8_t(c), out);
  if (!bytes.empty()) last_ = now;
}

void TerminalKeyDecoder::Flush(pc::Nanos now, std::vector<pc::KeyCode>& out) {
  if (state_ == State::Ground || now - last_ < kEscTimeout) return;
  if (state_ == State::Esc) out.push_back(pc::keys::Esc);
  state_ = State::Ground;  // an unfinished sequence or character is dropped
}

std::optional<pc::Nanos> TerminalKeyDecoder::Deadline() const {
  if (state_ == State::Ground) return std::nullopt;
  return last_ + kEscTimeout;
}

void TerminalKeyDecoder::Byte(uint8_t b, std::vector<pc::KeyCode>& out) {
  switch (state_) {
    case State::Ground: Ground(b, out); break;
    case State::Esc: Esc(b, out); break;
    case State::Csi: Csi(b, out); break;
    case State::Ss3: Ss3(b, out); break;
    case State::Utf8: Utf8(b, out); break;
    case State::Apc:
      if (b == 0x1B) state_ = State::ApcEsc;
      break;
    case State::ApcEsc:
      // ESC \ ends it; any other byte after ESC is still inside.
      state_ = b == '\\' ? State::Ground : b == 0x1B ? State::ApcEsc : State::Apc;
      break;
    case State::LinuxFunction:
      // The Linux console's F1-F5: ESC [ [ A .. E.
      state_ = State::Ground;
      if (b >= 'A' && b <= 'E') {
        out.push_back(Function(b - 'A' + 1));
      } else if (b < 0x20 || b >= 0x7F) {
        Ground(b, out);
      }
      break;
  }
}

void TerminalKeyDecoder::Ground(uint8_t b, std::vector<pc::KeyCode>& out) {
  if (b == 0x1B) {
    state_ = State::Esc;
  } else if (b == '\r' || b == '\n') {
    out.push_back(pc::keys::Enter);
  } else if (b == 0x7F || b == 0x08) {
    out.push_back(pc::keys::Backspace);
  } else if (b == '\t') {
    out.push_back(pc::keys::Tab);
  } else if (b < 0x20) {
    out.push_back(Control(b));
  } else if (b < 0x7F) {
    out.push_back(pc::keys::Char(char(b)));
  } else {
    seq_.assign(1, char(b));
    utf8Left_ = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : 0;
    if (utf8Left_ > 0) state_ = State::Utf8;  // else a byte no character starts with: dropped
  }
}

void TerminalKeyDecoder::Esc(uint8_t b, std::vector<pc::KeyCode>& out) {
  seq_.clear();
  overlong_ = false;
  if (b == '[') {
    state_ = State::Csi;
  } else if (b == 'O') {
    state_ = State::Ss3;
  } else if (b == 0x1B) {
    out.push_back(pc::keys::Esc);  // Esc pressed twice; the second waits for its own timeout
  } else if (b == '_') {
    state_ = State::Apc;
  } else if (b == kCtrlC.ascii || b == kCtrlBackslash.ascii || b == kCtrlZ.ascii) {
    state_ = State::Ground;  // the keys that stop the program get through whatever came before
    Ground(b, out);
  } else if (b >= 0x80) {
    state_ = State::Ground;  // Alt with a non-ASCII character: take the character
    Ground(b, out);
  } else {
    state_ = State::Ground;
    if (const uint8_t scan = AltScan(b)) out.push_back(pc::KeyCode{0, scan});
  }
}

void TerminalKeyDecoder::Csi(uint8_t b, std::vector<pc::KeyCode>& out) {
  if (b < 0x20 || b >= 0x7F) {  // not part of a sequence: drop what came so far
    state_ = State::Ground;
    Ground(b, out);
    return;
  }
  if (b == '[' && seq_.empty() && !overlong_) {
    state_ = State::LinuxFunction;
    return;
  }
  // rxvt ends modified keys with '$' (ESC [ 2 $); elsewhere it is an
  // intermediate byte of a longer sequence.
  const bool plainNumbers = !seq_.empty() && seq_.find_first_not_of("0123456789;") == std::string::npos;
  if (b >= 0x40 || (b == '$' && plainNumbers)) {
    state_ = State::Ground;
    if (!overlong_) FinishCsi(b, out);
    return;
  }
  if (seq_.size() >= kMaxSequence) {
    overlong_ = true;
    seq_.clear();
  }
  if (!overlong_) seq_ += char(b);
}

void TerminalKeyDecoder::FinishCsi(uint8_t final, std::vector<pc::KeyCode>& out) {
  // Private markers (<, =, >, ?) start reports and mouse events: no keys.
  if (!seq_.empty() && seq_[0] >= 0x3C && seq_[0] <= 0x3F) return;
  if (seq_.find_first_not_of("0123456789;") != std::string::npos) return;
  // The first number names the key; what follows (";5" for Ctrl) is a
  // modifier, taken as the plain key.
  const int first = seq_.empty() || seq_[0] == ';' ? 1 : std::atoi(seq_.c_str());
  pc::KeyCode key;
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    if (!seq_.empty() && TildeKey(first, key)) out.push_back(key);
  } else if (final == 'Z') {
    out.push_back(kShiftTab);
  } else if (LetterKey(final, key)) {
    out.push_back(key);
  }
}

void TerminalKeyDecoder::Ss3(uint8_t b, std::vector<pc::KeyCode>& out) {
  if (b < 0x20 || b >= 0x7F) {
    state_ = State::Ground;
    Ground(b, out);
    return;
  }
  if ((b >= '0' && b <= '9') || b == ';') {  // old xterm modifiers: ESC O 5 A
    if (seq_.size() < kMaxSequence) {
      seq_ += char(b);
    } else {
      state_ = State::Ground;
    }
    return;
  }
  state_ = State::Ground;
  pc::KeyCode key;
  if (b == 'M') {
    out.push_back(pc::keys::Enter);  // keypad Enter
  } else if (LetterKey(b, key)) {
    out.push_back(key);
  }
}

void TerminalKeyDecoder::Utf8(uint8_t b, std::vector<pc::KeyCode>& out) {
  if ((b & 0xC0) != 0x80) {  // the character broke off: drop it, take this byte afresh
    state_ = State::Ground;
    Ground(b, out);
    return;
  }
  seq_ += char(b);
  if (--utf8Left_ > 0) return;
  state_ = State::Ground;
  size_t pos = 0;
  const char32_t ch = DecodeUtf8(seq_, pos);
  if (ch == 0xFFFD) return;
  const int code = UnicodeToCp437(ch);
  if (code >= 0) out.push_back(pc::KeyCode{uint8_t(code), 0});
}

}  // namespace host
