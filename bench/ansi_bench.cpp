// The ANSI interpreter against libvterm and against the least a byte-to-cell
// writer can do for the same text, on equal work: the same bytes in, the
// same cells out (compared once before timing; a difference skips the rows
// with an error), no scrolling on any side, each input on a cleared screen.
//   Articles: each of the issue's 33 articles from its own start, one after
//   another: the lines after its marker with their CR LF line ends (the last
//   one left off), as the interpreter lays them out from row 1; libvterm's
//   screen has as many rows as the article takes.
//   Generated: about 1 MB of article-like text in pages of 150 rows, each
//   page begun with ESC[H (home, which all three read alike; a form feed
//   libvterm would take as a line feed) on an 80x150 libvterm screen; colours
//   are reset before each line end, as the interpreter's CR and LF clear the
//   background and libvterm's do not. No bytes 80h-9Fh (C1 controls to
//   libvterm).
// The interpreter takes the bytes in the 255-byte strings of WriteText; the
// other two one article or the whole text in one call. libvterm's reset and
// the clearing of the interpreter's and the writer's 32 KB surfaces are in
// the times.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/issue_articles.h"
#include "bench/ratios.h"
#include "pc/bios.h"
#include "pc/crt.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "textscreen/ansiscreen.h"

#ifdef QB_HAVE_VTERM
#include <vterm.h>
#endif

namespace {

constexpr int kColumns = 80;
constexpr int kSurfaceRows = 204;  // the interpreter's 32 KB text surface
constexpr int kPageRows = 150;
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// About 1 MB of article-like text: words, colour changes, line ends, pages.
std::string MakeArticle() {
  std::string text;
  const char* words[] = {"the ", "magazine ", "\x1b[1;33m", "scrolls ", "\x1b[0m", "smoothly ",
                         "\xB3 ", "\x1b[44m", "with ", "\x1b[37;40m", "inertia, ", "bouncing "};
  int line = 0;
  while (text.size() < (1 << 20)) {
    if (line % kPageRows == 0)
      text += "\x1b[H";
    else
      text += "\r\n";
    size_t width = 0;
    for (int w = 0; width < 70; ++w) {
      const std::string word = words[(line * 7 + w) % 12];
      text += word;
      width += word[0] == '\x1b' ? 0 : word.size();
    }
    text += "\x1b[0m";
    ++line;
  }
  return text;
}

// One input: the articles (each a text of its own) or the generated pages.
struct Input {
  std::vector<std::string_view> texts;
  std::vector<int> rows;  // libvterm's screen height for each text
};

const Input& Articles() {
  static const Input input = [] {
    Input in;
    for (const qbbench::IssueArticle& a : qbbench::IssueArticles()) {
      const std::string_view text = qbbench::ArticleText(a);
      int rows = 1;  // one per line end, and a row more where a line wraps
      int column = 0;
      for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\x1b') {
          while (i < text.size() && text[i] != 'm') ++i;
        } else if (c == '\n') {
          ++rows;
        } else if (c == '\r') {
          column = 0;
        } else if (++column > kColumns) {
          column = 1;
          ++rows;
        }
      }
      in.texts.push_back(text);
      in.rows.push_back(rows);
    }
    return in;
  }();
  return input;
}

const Input& Generated() {
  static const std::string text = MakeArticle();
  static const Input input{{text}, {kPageRows}};
  return input;
}

const Input& InputOf(bool articles) { return articles ? Articles() : Generated(); }

// --- the three writers ------------------------------------------------------

void ClearInterpreter() {
  std::memset(pc::TextMemoryPointer(), 0, pc::kTextMemoryBytes);
  pc::crt::CurrentAttr() = 0x07;
  qb::AnsiScreen::highestRow = 0;
  qb::AnsiScreen::MoveCursor(1, 1);
}

void RunInterpreter(std::string_view text) {
  ClearInterpreter();
  for (size_t at = 0; at < text.size(); at += 255) qb::AnsiScreen::WriteText(text.substr(at, 255));
}

// The least a writer of cells does for this text: each byte a cell at the
// cursor in the current attribute, wrapping at column 80; CR and LF (which
// clear the background, as the interpreter's do); ESC[H; and the colours of
// ESC[...m. Nothing else: no other control or sequence, no sequence split
// between calls, no state but the cursor and the attribute.
class MinimalWriter {
 public:
  void Clear() {
    std::memset(cells_, 0, sizeof cells_);
    row_ = column_ = 0;
    attr_ = 0x07;
  }
  void Write(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* const end = p + text.size();
    int row = row_, column = column_;
    uint8_t attr = attr_;
    while (p < end) {
      const uint8_t b = *p++;
      if (b == '\r') {
        column = 0;
        attr &= 0x8F;
      } else if (b == '\n') {
        ++row;
        attr &= 0x8F;
      } else if (b == 0x1b) {
        p = Sequence(p + 1, end, attr, row, column);
      } else {
        if (row < kSurfaceRows) {
          uint8_t* cell = cells_ + (row * kColumns + column) * 2;
          cell[0] = b;
          cell[1] = attr;
        }
        if (++column == kColumns) {
          column = 0;
          ++row;
        }
      }
    }
    row_ = row;
    column_ = column;
    attr_ = attr;
  }
  const uint8_t* Cells() const { return cells_; }

 private:
  // After ESC [: the numbers up to the final byte, H or m.
  static const uint8_t* Sequence(const uint8_t* p, const uint8_t* end, uint8_t& attr, int& row, int& column) {
    const uint8_t* numbers = p;
    while (p < end && (*p < 0x40)) ++p;
    if (p == end) return p;
    if (*p == 'H') {
      row = column = 0;
      return p + 1;
    }
    if (p == numbers) attr = 0x07;
    for (const uint8_t* q = numbers; q < p; ++q) {
      int n = 0;
      while (q < p && *q != ';') n = n * 10 + (*q++ - '0');
      if (n == 0) {
        attr = 0x07;
      } else if (n == 1) {
        attr |= 0x08;
      } else if (n == 5) {
        attr |= 0x80;
      } else if (n >= 30 && n <= 37) {
        attr = uint8_t((attr & 0xF8) | kPcColour[n - 30]);
      } else if (n >= 40 && n <= 47) {
        attr = uint8_t((attr & 0x8F) | kPcColour[n - 40] << 4);
      }
    }
    return p + 1;
  }

  uint8_t cells_[kSurfaceRows * kColumns * 2];
  int row_ = 0, column_ = 0;
  uint8_t attr_ = 0x07;
};

MinimalWriter& Writer() {
  static MinimalWriter writer;
  return writer;
}

#ifdef QB_HAVE_VTERM
// One libvterm terminal per text, as tall as the text needs.
struct Terminals {
  std::vector<VTerm*> terms;
  explicit Terminals(const Input& in) {
    for (int rows : in.rows) {
      VTerm* vt = vterm_new(rows, kColumns);
      vterm_set_utf8(vt, 0);  // the bytes are code page 437
      vterm_obtain_screen(vt);
      terms.push_back(vt);
    }
  }
  ~Terminals() {
    for (VTerm* vt : terms) vterm_free(vt);
  }
};

void RunVterm(VTerm* vt, std::string_view text) {
  vterm_screen_reset(vterm_obtain_screen(vt), 1);
  vterm_input_write(vt, text.data(), text.size());
}

// A libvterm cell as a PC attribute: its colours in the interpreter's
// numbering, bold as bright.
uint8_t VtermAttr(const VTermScreenCell& cell) {
  auto colour = [](const VTermColor& c, bool foreground) -> uint8_t {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return foreground ? 7 : 0;
    return VTERM_COLOR_IS_INDEXED(&c) ? kPcColour[c.indexed.idx & 7] : 0xFF;
  };
  VTermColor fg = cell.fg, bg = cell.bg;
  if (cell.attrs.reverse) std::swap(fg, bg);
  return uint8_t(colour(fg, true) | (cell.attrs.bold ? 0x08 : 0) | colour(bg, false) << 4 |
                 (cell.attrs.blink ? 0x80 : 0));
}
#endif

// The interpreter's cells after each text against the writer's and
// libvterm's; empty when all agree, else where they first differ.
std::string Differences(const Input& in) {
  pc::Boot();
  pc::bios::SetVideoMode(3);
  qb::AnsiScreen::Initialise();
  std::string found;
#ifdef QB_HAVE_VTERM
  Terminals vterms(in);
#endif
  for (size_t t = 0; t < in.texts.size() && found.empty(); ++t) {
    RunInterpreter(in.texts[t]);
    Writer().Clear();
    Writer().Write(in.texts[t]);
    const uint8_t* ours = pc::TextMemoryPointer();
    const int rows = std::min(int(qb::AnsiScreen::highestRow), kSurfaceRows);
    if (std::memcmp(ours, Writer().Cells(), size_t(kSurfaceRows) * kColumns * 2) != 0)
      found = "the minimal writer's cells differ, text " + std::to_string(t);
    if (rows != in.rows[t]) found = "the interpreter took " + std::to_string(rows) + " rows, text " + std::to_string(t);
#ifdef QB_HAVE_VTERM
    RunVterm(vterms.terms[t], in.texts[t]);
    const VTermScreen* screen = vterm_obtain_screen(vterms.terms[t]);
    for (int r = 0; r < rows && found.empty(); ++r)
      for (int c = 0; c < kColumns && found.empty(); ++c) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
        const uint8_t ch = ours[(r * kColumns + c) * 2], attr = ours[(r * kColumns + c) * 2 + 1];
        const bool written = ch != 0 || attr != 0;
        // libvterm shows bytes A0h-FFh as their 7-bit characters.
        const uint32_t expected = ch >= 0xA0 ? uint32_t(ch & 0x7F) : ch;
        if (written ? cell.chars[0] != expected || VtermAttr(cell) != attr : cell.chars[0] != 0)
          found = "libvterm's cell differs, text " + std::to_string(t) + " row " + std::to_string(r + 1) +
                  " column " + std::to_string(c + 1);
      }
#endif
  }
  pc::PowerOff();
  return found;
}

// Checked once for both inputs before the first of their benchmarks runs.
bool SameCells(benchmark::State& st, bool articles) {
  static const std::string differences[2] = {Differences(Generated()), Differences(Articles())};
  const std::string& d = differences[articles ? 1 : 0];
  if (!d.empty()) st.SkipWithError(("not equal work: " + d).c_str());
  return d.empty();
}

int64_t Bytes(const Input& in) {
  int64_t n = 0;
  for (std::string_view t : in.texts) n += int64_t(t.size());
  return n;
}

void BM_AnsiScreen(benchmark::State& st, bool articles) {
  if (!SameCells(st, articles)) return;
  const Input& in = InputOf(articles);
  pc::Boot();
  pc::bios::SetVideoMode(3);
  qb::AnsiScreen::Initialise();
  for (auto _ : st)
    for (std::string_view text : in.texts) RunInterpreter(text);
  benchmark::DoNotOptimize(pc::TextMemoryPointer()[0]);
  st.SetBytesProcessed(int64_t(st.iterations()) * Bytes(in));
  pc::PowerOff();
}

void BM_MinimalCellWriter(benchmark::State& st, bool articles) {
  if (!SameCells(st, articles)) return;
  const Input& in = InputOf(articles);
  MinimalWriter& writer = Writer();
  for (auto _ : st)
    for (std::string_view text : in.texts) {
      writer.Clear();
      writer.Write(text);
      benchmark::DoNotOptimize(writer.Cells()[0]);
    }
  st.SetBytesProcessed(int64_t(st.iterations()) * Bytes(in));
}

#ifdef QB_HAVE_VTERM
void BM_Vterm(benchmark::State& st, bool articles) {
  if (!SameCells(st, articles)) return;
  const Input& in = InputOf(articles);
  Terminals vterms(in);
  for (auto _ : st)
    for (size_t t = 0; t < in.texts.size(); ++t) RunVterm(vterms.terms[t], in.texts[t]);
  st.SetBytesProcessed(int64_t(st.iterations()) * Bytes(in));
}
#endif

[[maybe_unused]] const bool kRegistered = [] {
  for (const bool articles : {true, false}) {
    if (InputOf(articles).texts.empty()) continue;
    const std::string n = articles ? "articles" : "generated";
    const std::string what = articles ? "the issue's 33 articles, each from its own start"
                                      : "generated 1 MB, pages of 150 rows begun with ESC[H";
    benchmark::RegisterBenchmark(("BM_AnsiScreen/" + n).c_str(), BM_AnsiScreen, articles)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_MinimalCellWriter/" + n).c_str(), BM_MinimalCellWriter, articles)
        ->Unit(benchmark::kMillisecond);
#ifdef QB_HAVE_VTERM
    benchmark::RegisterBenchmark(("BM_Vterm/" + n).c_str(), BM_Vterm, articles)->Unit(benchmark::kMillisecond);
    qbbench::AddRatio("AnsiScreen / libvterm (80 x the rows the text takes, no scrolling, same cells), " + what,
                      "BM_AnsiScreen/" + n, "BM_Vterm/" + n, 1 / 3.0);
#endif
    qbbench::AddRatio("AnsiScreen / minimal byte-to-cell writer (the limit, same cells), " + what,
                      "BM_AnsiScreen/" + n, "BM_MinimalCellWriter/" + n, 2.0);
  }
  return true;
}();

}  // namespace
