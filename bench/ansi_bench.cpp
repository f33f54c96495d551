// The ANSI interpreter's speed over a large generated article (bytes a second).
#include <benchmark/benchmark.h>

#include <string>

#include "pc/bios.h"
#include "pc/machine.h"
#include "textscreen/ansiscreen.h"

namespace {

// About 1 MB of article-like text: words, colour changes, line ends, and a
// form feed every 150 lines so the text stays on the surface.
std::string MakeArticle() {
  std::string text;
  const char* words[] = {"the ", "magazine ", "\x1b[1;33m", "scrolls ", "\x1b[0m", "smoothly ",
                         "\xB3 ", "\x1b[44m", "with ", "\x1b[37;40m", "inertia, ", "bouncing "};
  int line = 0;
  while (text.size() < (1 << 20)) {
    size_t width = 0;
    for (int w = 0; width < 70; ++w) {
      const std::string word = words[(line * 7 + w) % 12];
      text += word;
      width += word[0] == '\x1b' ? 0 : word.size();
    }
    text += "\r\n";
    if (++line % 150 == 0) text += '\f';
  }
  return text;
}

void BM_AnsiScreen(benchmark::State& st) {
  const std::string article = MakeArticle();
  pc::Boot();
  pc::bios::SetVideoMode(3);
  qb::AnsiScreen::Initialise();
  for (auto _ : st) {
    qb::AnsiScreen::MoveCursor(1, 1);
    for (size_t at = 0; at < article.size(); at += 255)
      qb::AnsiScreen::WriteText(std::string_view(article).substr(at, 255));
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(article.size()));
}
BENCHMARK(BM_AnsiScreen)->Unit(benchmark::kMillisecond);

}  // namespace
