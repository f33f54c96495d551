// The GIF picture on the 640x480 surface over an arbitrary file: the header,
// the decoder and the click at the end.
#include <memory>

#include "fuzz/qbfuzz.h"
#include "pictures/gifpicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbfuzz::Machine();
  qbfuzz::ResetInput();
  qbfuzz::HeapCheck heap;
  qbfuzz::Put("picture.gif", std::string_view(reinterpret_cast<const char*>(data), size));
  qbfuzz::RunProgram([] {
    auto picture = std::make_unique<qb::GifPicture>();
    picture->Init("picture");
    picture->Draw(true);
    picture->Done();
  });
  return 0;
}
