// How a program ends on the virtual PC. Ending unwinds to the host runner,
// which owns the real process.
#pragma once

namespace pc {

struct ProgramExit {
  int code;
};

// The host asked the program to stop (window closed, signal).
struct HostQuit {};

// Headless input ran out while the program waited for a key.
struct InputExhausted {};

[[noreturn]] void Exit(int code);

}  // namespace pc

namespace pc {
// A point where the PC may catch up with time and deliver interrupts: file
// calls and other services that do not otherwise touch the hardware.
void SafePoint();
}  // namespace pc
