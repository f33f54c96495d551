#include "sound/timerservice.h"

#include <algorithm>

#include "pc/services/dos.h"
#include "pc/services/ports.h"
#include "pc/services/program.h"

namespace qb {

namespace {

constexpr uint32_t kPitHz = 1193182;
constexpr uint8_t kTimerVector = 8;

struct State {
  uint16_t installed = 0;
  TimerService::Callback callback = nullptr;
  pc::dos::InterruptHandler savedVector = nullptr;
  uint16_t inCallback = 0;
  uint16_t step = 0;
  uint16_t accumulator = 0;
};
State g_timer;

void DoNothing() {}

void ProgramDivisor(uint16_t divisor) {
  pc::DisableInterrupts();
  pc::Out(0x43, 0x36);
  pc::Out(0x40, uint8_t(divisor));
  pc::Out(0x40, uint8_t(divisor >> 8));
  pc::EnableInterrupts();
}

void TimerHandler() {
  if (g_timer.inCallback == 0) {
    g_timer.inCallback = 1;
    g_timer.callback();
    g_timer.inCallback = 0;
  }
  const uint32_t sum = uint32_t(g_timer.accumulator) + g_timer.step;
  g_timer.accumulator = uint16_t(sum);
  // Every 65536 timer counts the BIOS gets its tick, 18.2 a second at any rate.
  if (sum > 0xFFFF && g_timer.savedVector)
    g_timer.savedVector();
  else
    pc::Out(0x20, 0x20);
}

// The vector and the timer went with their machine: nothing to put back.
void Forget() { g_timer = State{}; }

uint8_t Bcd(uint8_t v) { return uint8_t((v >> 4) * 10 + (v & 0x0F)); }

uint8_t ReadClock(uint8_t reg) {
  pc::Out(0x70, reg);
  return Bcd(pc::In(0x71));
}

}  // namespace

namespace TimerService {

void Install() {
  if (g_timer.installed) return;
  g_timer.callback = DoNothing;
  g_timer.savedVector = pc::dos::GetIntVec(kTimerVector);
  pc::dos::SetIntVec(kTimerVector, TimerHandler);
  g_timer.inCallback = 0;
  ProgramDivisor(0);
  g_timer.step = 65535;
  g_timer.installed = 1;
  pc::AtPowerOff(Forget);
}

void Remove() {
  if (!g_timer.installed) return;
  ProgramDivisor(0);
  pc::dos::SetIntVec(kTimerVector, g_timer.savedVector);
  g_timer.installed = 0;
}

void SetRate(uint16_t hz) {
  if (!g_timer.installed) return;
  // Below 19 Hz (or at 0) the divisor would not fit in 16 bits: the slowest
  // rate the step can express is taken instead.
  const uint32_t divisor = hz == 0 ? 0xFFFF : std::min<uint32_t>(kPitHz / hz, 0xFFFF);
  g_timer.step = uint16_t(divisor);
  ProgramDivisor(uint16_t(divisor));
}

void SetCallback(Callback callback) { g_timer.callback = callback ? callback : DoNothing; }
bool Installed() { return g_timer.installed != 0; }
uint16_t Step() { return g_timer.step; }

}  // namespace TimerService

void ResyncClock() {
  // DOS refuses what it cannot take (a year before 1980): that part stays.
  const uint8_t second = ReadClock(0), minute = ReadClock(2), hour = ReadClock(4);
  pc::dos::SetTime(hour, minute, second, 0);
  const uint8_t day = ReadClock(7), month = ReadClock(8), year = ReadClock(9);
  pc::dos::SetDate(1900 + year, month, day);
}

}  // namespace qb
