// How a program ends on the virtual PC. Ending unwinds to the host runner,
// which owns the real process (the host's own stop, HostQuit, comes through
// the link: pc/hostlink/host_link.h).
#pragma once

namespace pc {

struct ProgramExit {
  int code;
};

// Headless input ran out while the program waited for a key.
struct InputExhausted {};

[[noreturn]] void Exit(int code);

}  // namespace pc

namespace pc {
// A point where the PC may catch up with time and deliver interrupts: file
// calls and other services that do not otherwise touch the hardware.
void SafePoint();

// Program state that belongs to the machine it was set up on (a hooked
// interrupt, a card brought up, handles into its heap) goes when that
// machine goes. The hook runs once, when the machine it was set on is
// switched off or a new boot replaces it: it forgets what it kept and does
// not touch the hardware. Setting the same hook twice on a machine sets it
// once.
using PowerOffHook = void (*)();
void AtPowerOff(PowerOffHook hook);
}  // namespace pc
