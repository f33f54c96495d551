// DOS services other than files: interrupt vectors, the DOS clock, the heap
// arena that stands for free conventional memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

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
