// DOS services other than files: interrupt vectors, the DOS clock, the heap
// arena that stands for free conventional memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <unordered_map>
#include <vector>

#include "pc/devices/clock.h"

namespace pc {

// State the DOS layer keeps inside the machine.
struct DosState {
  // The DOS clock: local time at power-on plus the PC's elapsed time plus
  // whatever the program set. The host clock is never touched.
  int64_t bootSeconds = 0;   // local time at boot, seconds since 1970-01-01
  Nanos offset = 0;
  // Heap arena.
  size_t heapCapacity = 0;
  size_t heapUsed = 0;
  std::unordered_map<void*, size_t> blocks;
  // Files a program keeps open (OpenKeptStream): DOS closes them when the
  // program ends, here when the machine goes.
  std::vector<std::shared_ptr<void>> leftOpen;
};

namespace dos {

using InterruptHandler = void (*)();
InterruptHandler GetIntVec(uint8_t n);
void SetIntVec(uint8_t n, InterruptHandler handler);

struct Date {
  int year, month, day, dayOfWeek;  // dayOfWeek 0 = Sunday
};
struct Time {
  int hour, minute, second, hundredths;
};
Date GetDate();
Time GetTime();
// DOS refuses dates before 1980 or after 2099 and impossible days or times;
// the result is false then and the clock stays as it was.
bool SetDate(int year, int month, int day);
bool SetTime(int hour, int minute, int second, int hundredths);

// Heap memory: an allocation that does not fit returns nullptr.
void* GetMem(size_t bytes);
// Room for one of the program's records: the arena is charged dosBytes, what
// the record takes in the DOS program, whatever this build's compiler makes
// of the type; the host block is hostBytes, the type's own size. So free
// memory is one figure in every build.
void* GetRecord(size_t dosBytes, size_t hostBytes);
// The same for a type that states its DOS size beside it as kDosBytes.
template <class Record>
void* GetRecord() {
  return GetRecord(Record::kDosBytes, sizeof(Record));
}
void FreeMem(void* block);
size_t MemAvail();  // total free bytes of the arena
size_t MaxAvail();  // largest block that would fit

}  // namespace dos
}  // namespace pc
