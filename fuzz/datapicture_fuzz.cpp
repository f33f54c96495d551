// A picture inside a data file, shown in mode 13h: the input's first four
// bytes are the offset (little-endian, signed), the rest is the file.
#include "fuzz/qbfuzz.h"
#include "pictures/datapicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbfuzz::Machine();
  qbfuzz::ResetInput();
  qbfuzz::HeapCheck heap;
  qbfuzz::Input in(data, size);
  const auto offset = int32_t(in.Le32());
  qbfuzz::Put("qb-04.003", in.Rest());
  qbfuzz::RunProgram([&] { qb::ShowDataFilePicture(qb::kOpeningPictureFile, offset); });
  return 0;
}
