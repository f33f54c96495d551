#include "pc/devices/cmos.h"

namespace pc {

namespace {
uint8_t Bcd(int v) { return uint8_t((v / 10) << 4 | (v % 10)); }
}  // namespace

// Civil-date arithmetic over the proleptic Gregorian calendar.
int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(yoe + era * 400 + (m <= 2));
}

void Cmos::Write(uint16_t port, uint8_t value) {
  if (port == 0x70) index_ = value & 0x7F;  // bit 7 masks NMI
}

uint8_t Cmos::Read(uint16_t port, Nanos now) const { return port == 0x71 ? Register(index_, now) : 0xFF; }

uint8_t Cmos::Register(uint8_t index, Nanos now) const {
  // The clock runs on from the reading at power-on.
  const int64_t bootDays = DaysFromCivil(boot_.tm_year + 1900, boot_.tm_mon + 1, boot_.tm_mday);
  const int64_t seconds = bootDays * 86400 + boot_.tm_hour * 3600 + boot_.tm_min * 60 + boot_.tm_sec +
                          now / kSecond;
  const int64_t days = seconds / 86400;
  const int sod = int(seconds % 86400);
  int y, m, d;
  CivilFromDays(days, y, m, d);
  switch (index) {
    case 0x00: return Bcd(sod % 60);
    case 0x02: return Bcd(sod / 60 % 60);
    case 0x04: return Bcd(sod / 3600);
    case 0x06: return Bcd(int((days + 4) % 7) + 1);  // 1 = Sunday
    case 0x07: return Bcd(d);
    case 0x08: return Bcd(m);
    case 0x09: return Bcd(y % 100);
    case 0x0A: return 0x26;  // divider on, update not in progress
    case 0x0B: return 0x02;  // 24-hour, BCD
    case 0x0D: return 0x80;  // battery good
    case 0x32: return Bcd(y / 100);
    default: return 0;
  }
}

}  // namespace pc
