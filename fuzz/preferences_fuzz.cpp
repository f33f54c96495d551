// The preferences file as an arbitrary file: read (with the run count written
// back), the font it names loaded, and the choices written again.
#include "fuzz/qbfuzz.h"
#include "viewer/fonts.h"
#include "viewer/globals.h"
#include "viewer/preferencesfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbfuzz::Machine();
  qbfuzz::ResetInput();
  static const bool fonts = (qbfuzz::Put(qb::kFontFile, std::string(22080, '\x55')), true);
  (void)fonts;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  qbfuzz::Put(qb::kPreferencesFile, file);
  qb::runCount = 0;
  qb::fadingOn = 1;
  qb::fontNumber = 0;
  bool read = false;
  qbfuzz::RunProgram([&] {
    qb::ReadPreferences();
    read = true;
    (void)qb::FontName(qb::fontNumber);
    qb::LoadFont();
    qb::WritePreferences();
  });
  qbfuzz::Check(read == (size >= 3), "three bytes are a preferences file, fewer are an I/O error");
  if (size >= 1) {
    const std::string after = qbfuzz::Get(qb::kPreferencesFile);
    qbfuzz::Check(after.size() == size, "the file keeps its size");
    qbfuzz::Check(!after.empty() && uint8_t(after[0]) == uint8_t(data[0] + 1), "the run count is written back at once");
  }
  return 0;
}
