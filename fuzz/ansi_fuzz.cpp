// The ANSI interpreter fed arbitrary bytes, from a fresh interpreter state.
#include "fuzz/qbfuzz.h"
#include "textscreen/ansiscreen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbfuzz::Machine();
  qbfuzz::ResetInput();
  qbfuzz::ResetTextScreen();
  qbfuzz::RunProgram([&] {
    for (size_t i = 0; i < size; ++i) qb::AnsiScreen::FeedByte(data[i]);
  });
  qbfuzz::Check(qb::AnsiScreen::paramText.size() <= 255, "parameter text stays within 255 characters");
  return 0;
}
