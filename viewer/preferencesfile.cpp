#include "viewer/preferencesfile.h"

#include <cstdint>

#include "pc/services/dosfile.h"
#include "viewer/globals.h"

namespace qb {

namespace {

void Check(int result) {
  if (result != pc::dos::kOk) pc::dos::IoErrorReport(result, kPreferencesFile);
}

uint8_t ReadByte(pc::dos::File& file) {
  uint8_t b = 0;
  Check(file.Read(&b, 1));
  return b;
}

void WriteByte(pc::dos::File& file, uint8_t b) { Check(file.Write(&b, 1)); }

}  // namespace

void ReadPreferences() {
  pc::dos::File file;
  Check(file.Open(kPreferencesFile, pc::dos::Access::ReadWrite));
  runCount = uint8_t(ReadByte(file) + 1);
  Check(file.Seek(0));
  WriteByte(file, runCount);
  fadingOn = ReadByte(file);
  fontNumber = ReadByte(file);
  Check(file.Close());
}

void WritePreferences() {
  pc::dos::File file;
  Check(file.Open(kPreferencesFile, pc::dos::Access::ReadWrite));
  Check(file.Seek(1));
  WriteByte(file, uint8_t(fadingOn));
  WriteByte(file, uint8_t(fontNumber));
  Check(file.Close());
}

}  // namespace qb
