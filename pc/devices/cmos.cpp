#include "pc/devices/cmos.h"

#include "pc/services/dos.h"

namespace pc {

namespace {
uint8_t Bcd(int v) { return uint8_t((v / 10) << 4 | (v % 10)); }
}  // namespace

void Cmos::Write(uint16_t port, uint8_t value) {
  if (port == 0x70) index_ = value & 0x7F;  // bit 7 masks NMI
}

uint8_t Cmos::Read(uint16_t port, Nanos now) const { return port == 0x71 ? Register(index_, now) : 0xFF; }

uint8_t Cmos::Register(uint8_t index, Nanos now) const {
  // The clock runs on from the reading at power-on.
  const int64_t bootDays = dos::DaysFromCivil(boot_.tm_year + 1900, boot_.tm_mon + 1, boot_.tm_mday);
  const int64_t seconds = bootDays * 86400 + boot_.tm_hour * 3600 + boot_.tm_min * 60 + boot_.tm_sec +
                          now / kSecond;
  const int64_t days = seconds / 86400;
  const int sod = int(seconds % 86400);
  int y, m, d;
  dos::CivilFromDays(days, y, m, d);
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
