// Build step: assembles the article file from one source per article and
// checks that every article renders exactly to its row count.
//
//   articles_build SOURCE_DIR LIST OUTPUT
//
// LIST names the articles in file order, one "KEY ROWS" a line. Each
// article's source is SOURCE_DIR/KEY.txt: UTF-8 text whose characters all
// exist in code page 437, one line a row; colour sequences are written as
// {1;33m} (becomes ESC [ 1;33 m; any final letter works), a literal brace as
// {{. The output gets marker lines (0xFE KEY 0xFE), CR LF line ends and a
// final Ctrl-Z. The check renders each key with its row count through the
// viewer's own interpreter and reader: it must reach exactly that row, and
// show the article as written, nothing of the article after it. Rendering
// stops after the word (a chunk ending in a blank or an 'm') that reaches the
// last row, so an article's last row is a single word such as a rule line.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/cp437.h"
#include "pc/services/bios.h"
#include "pc/services/crt.h"
#include "pc/services/dosfile.h"
#include "pc/machine/machine.h"
#include "pc/services/memory.h"
#include "pc/services/program.h"
#include "textscreen/ansiscreen.h"
#include "viewer/articleviewer.h"

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string key;
  int rows;
};

bool Fail(const std::string& what) {
  std::fprintf(stderr, "articles_build: %s\n", what.c_str());
  return false;
}

// One source line to code page 437 bytes with escape sequences.
bool ConvertLine(const std::string& key, int lineNo, const std::string& line, std::string& out) {
  const std::string where = key + ".txt:" + std::to_string(lineNo) + ": ";
  size_t pos = 0;
  while (pos < line.size()) {
    if (line[pos] == '{') {
      if (pos + 1 < line.size() && line[pos + 1] == '{') {
        out += '{';
        pos += 2;
        continue;
      }
      const size_t end = line.find('}', pos);
      if (end == std::string::npos) return Fail(where + "unclosed {");
      const std::string seq = line.substr(pos + 1, end - pos - 1);
      if (seq.empty() || !std::isalpha(static_cast<unsigned char>(seq.back())) ||
          seq.find_first_not_of("0123456789;") != seq.size() - 1)
        return Fail(where + "bad sequence {" + seq + "}");
      out += "\x1B[" + seq;
      pos = end + 1;
      continue;
    }
    if (line[pos] == '\t') return Fail(where + "a tab (use spaces)");
    const char32_t ch = host::DecodeUtf8(line, pos);
    const int code = host::UnicodeToCp437(ch);
    if (code < 0 || ch == 0xFFFD) return Fail(where + "a character code page 437 does not have");
    if (code < 32 && code != 27) return Fail(where + "a control character");
    out += char(code);
  }
  return true;
}

bool ReadList(const fs::path& list, std::vector<Entry>& entries) {
  std::ifstream in(list);
  if (!in) return Fail("cannot read " + list.string());
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    Entry e;
    if (!(words >> e.key >> e.rows) || e.rows <= 0) return Fail("bad list line: " + line);
    entries.push_back(e);
  }
  return !entries.empty() || Fail("empty list");
}

bool Assemble(const fs::path& dir, const Entry& e, std::string& out) {
  std::ifstream in(dir / (e.key + ".txt"), std::ios::binary);
  if (!in) return Fail("no source for " + e.key);
  out += qb::ArticleMarker(e.key) + "\r\n";
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!ConvertLine(e.key, lineNo, line, out)) return false;
    out += "\r\n";
  }
  return true;
}

// Renders one article from `file` in `dir`; returns highestRow and the text
// surface.
bool Render(const fs::path& dir, const std::string& key, int rows, int& highest, std::vector<uint8_t>& surface) {
  pc::Boot();
  pc::dos::SetIssueDirectory(dir);
  pc::bios::SetVideoMode(3);
  qb::AnsiScreen::Initialise();
  qb::AnsiScreen::escapeState = 0;
  try {
    if (!qb::RenderArticle(qb::ArticleMarker(key), int16_t(rows))) return Fail(key + " not found");
  } catch (const pc::ProgramExit& e) {
    return Fail("rendering " + key + " stopped with error " + std::to_string(e.code));
  }
  highest = qb::AnsiScreen::highestRow;
  surface.assign(pc::TextMemoryPointer(), pc::TextMemoryPointer() + pc::kTextMemoryBytes);
  return true;
}

bool Check(const fs::path& outDir, const std::string& whole, const std::vector<Entry>& entries,
           const std::vector<std::string>& alone) {
  const fs::path scratch = outDir / ".articles-check";
  fs::create_directories(scratch);
  bool ok = true;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    int fullRows = 0, aloneRows = 0;
    std::vector<uint8_t> fullSurface, aloneSurface;
    std::ofstream(scratch / "qb-04.004", std::ios::binary | std::ios::trunc) << whole;
    if (!Render(scratch, e.key, e.rows, fullRows, fullSurface)) return false;
    std::ofstream(scratch / "qb-04.004", std::ios::binary | std::ios::trunc) << alone[i] << '\x1A';
    if (!Render(scratch, e.key, 32767, aloneRows, aloneSurface)) return false;
    if (aloneRows != e.rows) {
      ok = Fail(e.key + " is " + std::to_string(aloneRows) + " rows long, its menu item shows " +
                std::to_string(e.rows));
    } else if (fullRows != e.rows || fullSurface != aloneSurface) {
      // Rendering stops after the word that reaches the last row: that row
      // must be one word (no blank, no 'm') and the article must end on it.
      ok = Fail(e.key + ": the viewer does not show it as written; its last row must be a single word "
                        "(no blanks, no 'm') with text on it");
    }
  }
  fs::remove_all(scratch);
  pc::PowerOff();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: articles_build SOURCE_DIR LIST OUTPUT\n");
    return 2;
  }
  const fs::path dir = argv[1], out = argv[3];
  std::vector<Entry> entries;
  if (!ReadList(argv[2], entries)) return 1;
  std::string whole;
  std::vector<std::string> alone;
  for (const Entry& e : entries) {
    std::string one;
    if (!Assemble(dir, e, one)) return 1;
    whole += one;
    alone.push_back(one);
  }
  whole += '\x1A';
  if (!Check(out.parent_path(), whole, entries, alone)) return 1;
  const fs::path tmp = out.string() + ".tmp";
  std::ofstream(tmp, std::ios::binary | std::ios::trunc) << whole;
  fs::rename(tmp, out);
  std::printf("articles_build: %zu articles, %zu bytes\n", entries.size(), whole.size());
  return 0;
}
