#include "pc/services/dos.h"

#include <cstdlib>

#include "pc/machine/machine.h"

namespace pc::dos {

InterruptHandler GetIntVec(uint8_t n) { return PC().vectors[n]; }

void SetIntVec(uint8_t n, InterruptHandler handler) { PC().vectors[n] = handler; }

namespace {

// The DOS clock as nanoseconds of local time since 1970-01-01.
Nanos ClockNow() {
  Machine& m = PC();
  return m.dos.bootSeconds * kSecond + m.Now() + m.dos.offset;
}

void SetClock(Nanos value) {
  Machine& m = PC();
  m.dos.offset = value - (m.dos.bootSeconds * kSecond + m.Now());
}

Nanos FloorDiv(Nanos a, Nanos b) { return a / b - ((a % b) < 0); }

int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return days[m - 1];
}

}  // namespace

Date GetDate() {
  const int64_t days = FloorDiv(ClockNow(), 86400 * kSecond);
  Date date{};
  CivilFromDays(days, date.year, date.month, date.day);
  date.dayOfWeek = int(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  return date;
}

Time GetTime() {
  const Nanos now = ClockNow();
  const Nanos ofDay = now - FloorDiv(now, 86400 * kSecond) * 86400 * kSecond;
  const int64_t cs = ofDay / (10 * kMillisecond);
  return Time{int(cs / 360000), int(cs / 6000 % 60), int(cs / 100 % 60), int(cs % 100)};
}

bool SetDate(int year, int month, int day) {
  if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  const Nanos now = ClockNow();
  const Nanos ofDay = now - FloorDiv(now, 86400 * kSecond) * 86400 * kSecond;
  SetClock(DaysFromCivil(year, month, day) * 86400 * kSecond + ofDay);
  return true;
}

bool SetTime(int hour, int minute, int second, int hundredths) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || hundredths < 0 ||
      hundredths > 99)
    return false;
  const Nanos day = FloorDiv(ClockNow(), 86400 * kSecond) * 86400 * kSecond;
  SetClock(day + ((hour * 60 + minute) * 60 + second) * kSecond + hundredths * 10 * kMillisecond);
  return true;
}

namespace {
// The heap hands out 8-byte units, as the run time's heap manager does.
size_t Rounded(size_t bytes) { return (bytes + 7) & ~size_t(7); }
}  // namespace

void* GetRecord(size_t dosBytes, size_t hostBytes) {
  DosState& d = PC().dos;
  const size_t size = Rounded(dosBytes == 0 ? 1 : dosBytes);
  if (size > d.heapCapacity - d.heapUsed) return nullptr;
  // The arena counts the rounded size, but the host block is the size asked
  // for, so the sanitizers see a read or write past it.
  void* block = std::malloc(hostBytes == 0 ? 1 : hostBytes);
  if (!block) return nullptr;
  d.blocks[block] = size;
  d.heapUsed += size;
  return block;
}

void* GetMem(size_t bytes) { return GetRecord(bytes, bytes); }

void FreeMem(void* block) {
  if (!block) return;
  DosState& d = PC().dos;
  auto it = d.blocks.find(block);
  if (it == d.blocks.end()) return;  // not ours: leave it alone
  d.heapUsed -= it->second;
  d.blocks.erase(it);
  std::free(block);
}

size_t MemAvail() {
  const DosState& d = PC().dos;
  return d.heapCapacity - d.heapUsed;
}

size_t MaxAvail() { return MemAvail(); }

}  // namespace pc::dos
