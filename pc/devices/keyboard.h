// The BIOS keyboard buffer and where its keys come from: the host's front
// end, or a script with times (headless).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "pc/devices/clock.h"
#include "pc/hostlink/host_link.h"

namespace pc {

// Named keys for scripts and tests.
namespace keys {
constexpr KeyCode Esc{27, 0x01}, Enter{13, 0x1C}, Backspace{8, 0x0E}, Tab{9, 0x0F}, Space{' ', 0x39};
constexpr KeyCode Home{0, 0x47}, Up{0, 0x48}, PgUp{0, 0x49}, Left{0, 0x4B}, Right{0, 0x4D};
constexpr KeyCode End{0, 0x4F}, Down{0, 0x50}, PgDn{0, 0x51}, Insert{0, 0x52}, Delete{0, 0x53};
KeyCode Char(char c);  // a printable character with its US-layout scan code
// Parses a script such as "Down Down Enter 'hello' Esc" (names above, F1-F10,
// quoted text typed character by character, "wait:500" for 500 ms).
bool ParseScript(const std::string& script, std::vector<std::pair<Nanos, KeyCode>>& out,
                 std::string* error = nullptr);
}  // namespace keys

class Keyboard {
 public:
  static constexpr size_t kBufferSize = 15;  // what the BIOS buffer holds

  // A key that arrives once the clock reaches `at` (0: at once).
  void Script(KeyCode key, Nanos at = 0);
  void ScriptText(const std::string& text, Nanos at = 0);
  // Keys scheduled relative to now, in order (each after the delay before it).
  void ScriptKeys(const std::vector<std::pair<Nanos, KeyCode>>& keys, Nanos now);
  bool ScriptPending() const { return !script_.empty(); }
  Nanos NextScriptTime() const;

  void Push(KeyCode key);  // from the host; dropped when the buffer is full
  void Collect(Nanos now); // moves due scripted keys into the buffer

  bool Available() const { return !buffer_.empty(); }
  KeyCode Peek() const { return buffer_.front(); }
  KeyCode Take();
  size_t Buffered() const { return buffer_.size(); }
  void Clear() { buffer_.clear(); }

  // Headless: the program waits for a key no script will give.
  bool Exhausted() const { return script_.empty() && buffer_.empty(); }

 private:
  std::deque<KeyCode> buffer_;
  std::deque<std::pair<Nanos, KeyCode>> script_;
};

}  // namespace pc
