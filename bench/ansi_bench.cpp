// The ANSI interpreter against libvterm and against the least a writer of
// the same cells can do (copying each run of plain text as cells: the limit),
// on equal work: the same bytes in, the same cells (and rows) out, compared
// once before timing (a difference fails the rows with an error), no
// scrolling on any side, each input on a cleared screen.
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
//   Real ANSI art: the files ansilove ships as examples (bench/real), against
//   the writer only (libvterm does not show C0 bytes as glyphs).
// The interpreter takes the bytes in the 255-byte strings of WriteText, as
// the viewer hands them over; the others one article or the whole text in
// one call. The clearing of the interpreter's and the writer's 32 KB
// surfaces is in the times; libvterm's screen reset is not.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/issue_articles.h"
#include "bench/ratios.h"
#include "bench/real_inputs.h"
#include "pc/services/bios.h"
#include "pc/services/crt.h"
#include "pc/machine/machine.h"
#include "pc/services/memory.h"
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

// One input: the articles (each a text of its own), the generated pages, or
// a real ANSI art file.
struct Input {
  std::vector<std::string_view> texts;
  std::vector<int> rows;  // libvterm's screen height for each text
  std::string name, what;
  bool vterm = true;  // libvterm reads it alike (no C0 bytes shown as glyphs)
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
  static const Input input{{text}, {kPageRows}, "generated", "generated 1 MB, pages of 150 rows begun with ESC[H"};
  return input;
}

// ANSI art as it ships (bench/real/unpack.sh), SAUCE record and all: the
// interpreter shows the bytes after Ctrl-Z as characters, and so does the
// writer. libvterm takes bytes below 20h (glyphs here) as controls, so it has
// no rows for them.
const std::vector<Input>& InputsInTurn() {
  static const std::vector<qbbench::RealInput> art = qbbench::RealInputs("ansi");
  static const std::vector<Input> inputs = [] {
    std::vector<Input> all;
    Input articles = Articles();
    articles.name = "articles";
    articles.what = "the issue's 33 articles, each from its own start";
    if (!articles.texts.empty()) all.push_back(articles);
    all.push_back(Generated());
    for (const qbbench::RealInput& r : art) {
      const std::string name = r.name;
      Input in{{r.bytes}, {0}, "art_" + name.substr(0, name.find('.')), "real ANSI art " + name + " (ansilove)", false};
      all.push_back(in);
    }
    return all;
  }();
  return inputs;
}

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

// The limit of a writer of these cells: runs of plain bytes found with a
// scan and copied as cells in one loop per row (the character, the current
// attribute), wrapping at column 80; CR and LF (which clear the background,
// as the interpreter's do); and the sequences ESC[...m (colours), ESC[H and
// ESC[nC (cursor forward, to column 80 at most). Nothing else: no other
// control or sequence, no sequence split between calls, no state but the
// cursor, the attribute and the lowest row reached.
class RunCopyWriter {
 public:
  void Clear() {
    std::memset(cells_, 0, sizeof cells_);
    row_ = column_ = 0;
    highest_ = 0;
    attr_ = 0x07;
  }
  void Write(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* const end = p + text.size();
    int row = row_, column = column_, highest = highest_;
    uint8_t attr = attr_;
    while (p < end) {
      const uint8_t b = *p;
      if (IsPlain(b)) {
        const uint8_t* run = p + 1;
        while (run < end && IsPlain(*run)) ++run;
        while (p < run) {
          const int n = int(std::min<ptrdiff_t>(run - p, kColumns - column));
          if (row < kSurfaceRows) {
            uint8_t* cell = cells_ + (row * kColumns + column) * 2;
            for (int i = 0; i < n; ++i) {
              cell[2 * i] = p[i];
              cell[2 * i + 1] = attr;
            }
          }
          p += n;
          column += n;
          if (column == kColumns) {
            column = 0;
            ++row;
          }
        }
        highest = std::max(highest, row);
        continue;
      }
      ++p;
      if (b == '\r') {
        column = 0;
        attr &= 0x8F;
      } else if (b == '\n') {
        ++row;
        attr &= 0x8F;
      } else if (b == 0x1b) {
        p = Sequence(p, end, attr, row, column);
        continue;
      }
      highest = std::max(highest, row);
    }
    row_ = row;
    column_ = column;
    highest_ = highest;
    attr_ = attr;
  }
  const uint8_t* Cells() const { return cells_; }
  int Rows() const { return highest_ + 1; }  // 1-based, as the interpreter counts

 private:
  // What the interpreter writes as a character.
  static bool IsPlain(uint8_t b) { return b < 7 || (b > 13 && b != 27); }

  // After ESC: [, the numbers, then the final byte H, C or m. An ESC not
  // followed by [ swallows the byte after it, as the interpreter's does.
  static const uint8_t* Sequence(const uint8_t* p, const uint8_t* end, uint8_t& attr, int& row, int& column) {
    if (p == end) return p;
    if (*p != '[') return p + 1;
    const uint8_t* numbers = ++p;
    while (p < end && (*p < 0x40)) ++p;
    if (p == end) return p;
    if (*p == 'H') {
      row = column = 0;
      return p + 1;
    }
    if (*p == 'C') {
      int n = 0;
      for (const uint8_t* q = numbers; q < p; ++q) n = n * 10 + (*q - '0');
      column = std::min(column + std::max(n, 1), kColumns - 1);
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
  int row_ = 0, column_ = 0, highest_ = 0;
  uint8_t attr_ = 0x07;
};

RunCopyWriter& Writer() {
  static RunCopyWriter writer;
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

void ResetVterm(VTerm* vt) { vterm_screen_reset(vterm_obtain_screen(vt), 1); }

void RunVterm(VTerm* vt, std::string_view text) {
  ResetVterm(vt);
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
      found = "the run-copying writer's cells differ, text " + std::to_string(t);
    else if (rows != Writer().Rows())
      found = "the run-copying writer took " + std::to_string(Writer().Rows()) + " rows, the interpreter " +
              std::to_string(rows) + ", text " + std::to_string(t);
    else if (in.vterm && rows != in.rows[t])
      found = "the interpreter took " + std::to_string(rows) + " rows, text " + std::to_string(t);
#ifdef QB_HAVE_VTERM
    if (!in.vterm) continue;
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

// Checked once for each input before the first of its benchmarks runs.
bool SameCells(benchmark::State& st, const Input& in) {
  static std::map<const Input*, std::string> differences;
  auto it = differences.find(&in);
  if (it == differences.end()) it = differences.emplace(&in, Differences(in)).first;
  if (!it->second.empty()) st.SkipWithError(("output not equal: " + it->second).c_str());
  return it->second.empty();
}

int64_t Bytes(const Input& in) {
  int64_t n = 0;
  for (std::string_view t : in.texts) n += int64_t(t.size());
  return n;
}

void BM_AnsiScreen(benchmark::State& st, const Input* in) {
  if (!SameCells(st, *in)) return;
  pc::Boot();
  pc::bios::SetVideoMode(3);
  qb::AnsiScreen::Initialise();
  for (auto _ : st)
    for (std::string_view text : in->texts) RunInterpreter(text);
  benchmark::DoNotOptimize(pc::TextMemoryPointer()[0]);
  st.SetBytesProcessed(int64_t(st.iterations()) * Bytes(*in));
  pc::PowerOff();
}

void BM_RunCopyWriter(benchmark::State& st, const Input* in) {
  if (!SameCells(st, *in)) return;
  RunCopyWriter& writer = Writer();
  for (auto _ : st)
    for (std::string_view text : in->texts) {
      writer.Clear();
      writer.Write(text);
      benchmark::DoNotOptimize(writer.Cells()[0]);
    }
  st.SetBytesProcessed(int64_t(st.iterations()) * Bytes(*in));
}

#ifdef QB_HAVE_VTERM
void BM_Vterm(benchmark::State& st, const Input* in) {
  if (!SameCells(st, *in)) return;
  Terminals vterms(*in);
  for (auto _ : st) {
    st.PauseTiming();
    for (VTerm* vt : vterms.terms) ResetVterm(vt);
    st.ResumeTiming();
    for (size_t t = 0; t < in->texts.size(); ++t)
      vterm_input_write(vterms.terms[t], in->texts[t].data(), in->texts[t].size());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * Bytes(*in));
}
#endif

[[maybe_unused]] const bool kRegistered = [] {
  for (const qbbench::RealInput& r : qbbench::RealInputs("ansi"))
    qbbench::AddNote("Real ANSI art " + r.name + ": " + r.source);
  if (qbbench::RealInputs("ansi").empty())
    qbbench::AddNote("Real ANSI art rows left out: nothing in " + qbbench::RealInputDirectory() +
                     "/ansi (bench/real/unpack.sh could not fetch ansilove)");
  for (const Input& in : InputsInTurn()) {
    const std::string& n = in.name;
    benchmark::RegisterBenchmark(("BM_AnsiScreen/" + n).c_str(), BM_AnsiScreen, &in)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_RunCopyWriter/" + n).c_str(), BM_RunCopyWriter, &in)
        ->Unit(benchmark::kMicrosecond);
#ifdef QB_HAVE_VTERM
    if (in.vterm) {
      benchmark::RegisterBenchmark(("BM_Vterm/" + n).c_str(), BM_Vterm, &in)->Unit(benchmark::kMicrosecond);
      qbbench::AddRatio("AnsiScreen / libvterm (80 x the rows the text takes, no scrolling, same cells), " + in.what,
                        "BM_AnsiScreen/" + n, "BM_Vterm/" + n, 1 / 3.0);
    }
#endif
    qbbench::AddRatio("AnsiScreen / run-copying writer (the limit, same cells), " + in.what, "BM_AnsiScreen/" + n,
                      "BM_RunCopyWriter/" + n, 1.5,
                      "profile: the sequences other than colours (cursor moves in art) go through "
                      "WholeSequence and RunCommand, two passes; the text comes in 255-byte strings");
  }
  return true;
}();

}  // namespace
