// The MC146818 real-time clock behind ports 70h/71h, in BCD, 24-hour mode.
#pragma once

#include <cstdint>
#include <ctime>

#include "pc/devices/clock.h"

namespace pc {

// Days since 1970-01-01 of a civil date, and back.
int64_t DaysFromCivil(int y, int m, int d);
void CivilFromDays(int64_t days, int& y, int& m, int& d);

class Cmos {
 public:
  void SetBootTime(const std::tm& local) { boot_ = local; }
  void Write(uint16_t port, uint8_t value);
  uint8_t Read(uint16_t port, Nanos now) const;
  // Register value at time now (BCD for the clock registers).
  uint8_t Register(uint8_t index, Nanos now) const;

 private:
  std::tm boot_{};
  uint8_t index_ = 0;
};

}  // namespace pc
