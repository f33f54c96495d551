// The ANSI interpreter against libvterm fed the same bytes: the issue's whole
// article file and about a megabyte of generated article-like text. The
// interpreter gets the bytes in the 255-byte strings it takes, from column 1
// row 1; libvterm's 80x25 screen is reset and takes them in one write.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/ratios.h"
#include "pc/bios.h"
#include "pc/machine.h"
#include "support/issue_files.h"
#include "textscreen/ansiscreen.h"

#ifdef QB_HAVE_VTERM
#include <vterm.h>
#endif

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

const std::string& Text(bool shipped) {
  static const std::string generated = MakeArticle();
  static const std::string articles = qbbench::IssueFile("qb-04.004");
  return shipped ? articles : generated;
}

void BM_AnsiScreen(benchmark::State& st, bool shipped) {
  const std::string& text = Text(shipped);
  pc::Boot();
  pc::bios::SetVideoMode(3);
  qb::AnsiScreen::Initialise();
  for (auto _ : st) {
    qb::AnsiScreen::MoveCursor(1, 1);
    for (size_t at = 0; at < text.size(); at += 255)
      qb::AnsiScreen::WriteText(std::string_view(text).substr(at, 255));
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(text.size()));
  pc::PowerOff();
}

#ifdef QB_HAVE_VTERM
void BM_Vterm(benchmark::State& st, bool shipped) {
  const std::string& text = Text(shipped);
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 0);  // the bytes are code page 437
  VTermScreen* screen = vterm_obtain_screen(vt);
  for (auto _ : st) {
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, text.data(), text.size());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(text.size()));
  vterm_free(vt);
}
#endif

[[maybe_unused]] const bool kRegistered = [] {
  for (const bool shipped : {true, false}) {
    if (Text(shipped).empty()) continue;
    const std::string n = shipped ? "articles" : "generated";
    benchmark::RegisterBenchmark(("BM_AnsiScreen/" + n).c_str(), BM_AnsiScreen, shipped)
        ->Unit(benchmark::kMillisecond);
#ifdef QB_HAVE_VTERM
    benchmark::RegisterBenchmark(("BM_Vterm/" + n).c_str(), BM_Vterm, shipped)->Unit(benchmark::kMillisecond);
    qbbench::AddRatio(std::string("AnsiScreen / libvterm, ") + (shipped ? "issue articles" : "generated 1 MB"),
                      "BM_AnsiScreen/" + n, "BM_Vterm/" + n, 1 / 3.0);
#endif
  }
  return true;
}();

}  // namespace
