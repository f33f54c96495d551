// Bytes a terminal sends for key presses, turned into the keys the PC's BIOS
// would report (US layout, scan code set 1). Pure: bytes and times in, keys
// out, so it tests without a terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/devices/clock.h"
#include "pc/hostlink/host_link.h"

namespace host {

// Control keys the terminal front end keeps for itself, as a terminal's
// line discipline would: Ctrl-C and Ctrl-\ end the program, Ctrl-Z
// suspends it. (No program of the PC takes them as keys.)
constexpr pc::KeyCode kCtrlC{3, 0x2E}, kCtrlBackslash{28, 0x2B}, kCtrlZ{26, 0x2C};

class TerminalKeyDecoder {
 public:
  // An Esc with nothing after it for this long is the Esc key itself; a
  // sequence left unfinished that long is dropped.
  static constexpr pc::Nanos kEscTimeout = 50 * pc::kMillisecond;

  // Bytes read at `now`; keys they complete are appended to `out`.
  void Feed(std::string_view bytes, pc::Nanos now, std::vector<pc::KeyCode>& out);
  // Settles what is pending once it has waited kEscTimeout.
  void Flush(pc::Nanos now, std::vector<pc::KeyCode>& out);
  // When Flush will have something to settle; empty when nothing is pending.
  std::optional<pc::Nanos> Deadline() const;

 private:
  // Apc: an application program command (ESC _ ... ESC \), which is how
  // the terminal answers a graphics query; never a key.
  enum class State { Ground, Esc, Csi, Ss3, LinuxFunction, Utf8, Apc, ApcEsc };

  void Byte(uint8_t b, std::vector<pc::KeyCode>& out);
  void Ground(uint8_t b, std::vector<pc::KeyCode>& out);
  void Esc(uint8_t b, std::vector<pc::KeyCode>& out);
  void Csi(uint8_t b, std::vector<pc::KeyCode>& out);
  void Ss3(uint8_t b, std::vector<pc::KeyCode>& out);
  void Utf8(uint8_t b, std::vector<pc::KeyCode>& out);
  void FinishCsi(uint8_t final, std::vector<pc::KeyCode>& out);

  State state_ = State::Ground;
  std::string seq_;       // parameters of an escape sequence, or a UTF-8 character so far
  bool overlong_ = false;  // a sequence too long to be a key: skip to its end
  int utf8Left_ = 0;
  pc::Nanos last_ = 0;     // when the pending sequence last grew
};

}  // namespace host
