// The article viewer over an arbitrary article file: the input's first bytes
// choose the key looked for, the line limit and the keys pressed in the
// scroller; the rest is the file.
#include <iterator>

#include "fuzz/qbfuzz.h"
#include "viewer/articleviewer.h"

namespace {

const char* const kScripts[] = {
    "Esc",
    "End wait:300 Esc",
    "PgDn PgDn PgDn wait:500 PgUp Up wait:200 Home Down wait:200 Esc",
    "Down wait:1000 Enter End PgDn wait:300 Space Up wait:300 Esc",
    "a Enter Esc",
    "",  // left waiting: the run gives up
};
const int16_t kLineLimits[] = {1000, 0, 1, 24, 25, 26, 300, 2000, 32767, -1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbfuzz::Machine();
  qbfuzz::ResetInput();
  qbfuzz::Input in(data, size);
  const uint8_t keyLength = in.Byte() % 32;
  const uint8_t choice = in.Byte();
  const std::string marker(in.Take(keyLength));
  const int16_t lineLimit = kLineLimits[(choice & 0x0F) % std::size(kLineLimits)];
  qbfuzz::Put(qb::kArticleFile, in.Rest());

  qbfuzz::ResetTextScreen();
  qbfuzz::ScriptKeys(kScripts[(choice >> 4) % std::size(kScripts)]);
  qbfuzz::RunProgram([&] { qb::ShowArticle(marker, lineLimit); });
  return 0;
}
