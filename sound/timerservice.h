// Speeds up the system timer and calls one procedure at every tick, while
// the BIOS keeps its ticks at the usual average rate; and the DOS clock set
// again from the real-time clock.
#pragma once

#include <cstdint>

namespace qb::TimerService {

using Callback = void (*)();

void Install();
void Remove();
void SetRate(uint16_t hz);
void SetCallback(Callback callback);
bool Installed();
uint16_t Step();

}  // namespace qb::TimerService

namespace qb {
// Copies the real-time clock's time and date into DOS.
void ResyncClock();
}  // namespace qb
