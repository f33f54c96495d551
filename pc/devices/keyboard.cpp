#include "pc/devices/keyboard.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace pc {

namespace keys {

namespace {
// US layout, set 1 scan codes of the printable ASCII characters (shifted
// characters share the key of their unshifted one).
uint8_t ScanOf(char c) {
  static const char* rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  static const char* shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
  static const uint8_t firstScan[] = {0x02, 0x10, 0x1E, 0x2B};
  if (c == ' ') return 0x39;
  for (int r = 0; r < 4; ++r) {
    if (const char* p = std::strchr(rows[r], c); p && c) return uint8_t(firstScan[r] + (p - rows[r]));
    if (const char* p = std::strchr(shifted[r], c); p && c) return uint8_t(firstScan[r] + (p - shifted[r]));
  }
  return 0;
}
}  // namespace

KeyCode Char(char c) { return KeyCode{uint8_t(c), ScanOf(c)}; }

bool ParseScript(const std::string& script, std::vector<std::pair<Nanos, KeyCode>>& out, std::string* error) {
  static const struct {
    const char* name;
    KeyCode key;
  } named[] = {{"Esc", Esc},     {"Enter", Enter}, {"Backspace", Backspace}, {"Tab", Tab},  {"Space", Space},
               {"Home", Home},   {"Up", Up},       {"PgUp", PgUp},           {"Left", Left}, {"Right", Right},
               {"End", End},     {"Down", Down},   {"PgDn", PgDn},           {"Insert", Insert},
               {"Delete", Delete}};
  Nanos wait = 0;
  size_t i = 0;
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return false;
  };
  while (i < script.size()) {
    if (std::isspace(static_cast<unsigned char>(script[i])) || script[i] == ',') {
      ++i;
      continue;
    }
    if (script[i] == '\'') {
      const size_t end = script.find('\'', i + 1);
      if (end == std::string::npos) return fail("unterminated quoted text");
      for (size_t k = i + 1; k < end; ++k) {
        out.push_back({wait, Char(script[k])});
        wait = 0;
      }
      i = end + 1;
      continue;
    }
    size_t end = i;
    while (end < script.size() && !std::isspace(static_cast<unsigned char>(script[end])) && script[end] != ',')
      ++end;
    const std::string word = script.substr(i, end - i);
    i = end;
    if (word.rfind("wait:", 0) == 0) {
      char* stop = nullptr;
      const long ms = std::strtol(word.c_str() + 5, &stop, 10);
      if (*stop || ms < 0) return fail("bad wait: " + word);
      wait += ms * kMillisecond;
      continue;
    }
    bool found = false;
    for (const auto& n : named)
      if (strcasecmp(word.c_str(), n.name) == 0) {
        out.push_back({wait, n.key});
        found = true;
        break;
      }
    if (!found && (word[0] == 'F' || word[0] == 'f') && word.size() <= 3) {
      const int f = std::atoi(word.c_str() + 1);
      if (f >= 1 && f <= 10) {
        out.push_back({wait, KeyCode{0, uint8_t(0x3A + f)}});
        found = true;
      }
    }
    if (!found && word.size() == 1) {
      out.push_back({wait, Char(word[0])});
      found = true;
    }
    if (!found) return fail("unknown key: " + word);
    wait = 0;
  }
  return true;
}

}  // namespace keys

void Keyboard::Script(KeyCode key, Nanos at) { script_.push_back({at, key}); }

void Keyboard::ScriptText(const std::string& text, Nanos at) {
  for (char c : text) script_.push_back({at, keys::Char(c)});
}

void Keyboard::ScriptKeys(const std::vector<std::pair<Nanos, KeyCode>>& keys, Nanos now) {
  Nanos at = now;
  for (const auto& [delay, key] : keys) {
    at += delay;
    script_.push_back({at, key});
  }
}

Nanos Keyboard::NextScriptTime() const { return script_.empty() ? -1 : script_.front().first; }

void Keyboard::Push(KeyCode key) {
  if (buffer_.size() < kBufferSize) buffer_.push_back(key);
}

void Keyboard::Collect(Nanos now) {
  while (!script_.empty() && script_.front().first <= now && buffer_.size() < kBufferSize) {
    buffer_.push_back(script_.front().second);
    script_.pop_front();
  }
}

KeyCode Keyboard::Take() {
  KeyCode k = buffer_.front();
  buffer_.pop_front();
  return k;
}

}  // namespace pc
