/*
 * Separates a terminal's replies from typed keys and turns them into a drawing mode. Take fills
 * TerminalAnswers from the raw bytes; its cell width and height can then serve as the fallback for
 * CellSize, whose result tells ChooseGraphics whether pictures are possible. ParseGraphicsSetting
 * decides whether those answers count or a fixed mode replaces them.
 */
#include "host/terminal/terminal_graphics.h"

#include <cstdlib>
#include <vector>

namespace host {

namespace {

// The numbers of a CSI sequence's parameters ("?62;4;22" gives 62 4 22).
std::vector<int> Numbers(std::string_view params) {
  std::vector<int> out;
  int n = 0;
  bool any = false;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      if (n < 100000) n = n * 10 + (c - '0');  // larger is as absurd, and cannot overflow
      any = true;
    } else if (c == ';') {
      // An empty parameter keeps its place as 0, so later ones don't shift: "6;;10" gives 6 0 10.
      // A trailing empty one is dropped.
      out.push_back(any ? n : 0);
      n = 0;
      any = false;
    }
  }
  if (any) out.push_back(n);
  return out;
}

}  // namespace

bool PlausibleCell(int w, int h) { return w >= 1 && w <= kMaxCellWidth && h >= 1 && h <= kMaxCellHeight; }

bool CellSize(int cols, int rows, int xpixel, int ypixel, int askedW, int askedH, int& w, int& h) {
  w = h = 0;
  // The divisions round down: 1290 pixels over 80 columns gives 16. The zero checks come first to
  // prevent dividing by zero.
  if (cols > 0 && rows > 0 && xpixel > 0 && ypixel > 0 && PlausibleCell(xpixel / cols, ypixel / rows)) {
    w = xpixel / cols;
    h = ypixel / rows;
  } else if (PlausibleCell(askedW, askedH)) {
    w = askedW;
    h = askedH;
  }
  return w > 0;
}

void TerminalAnswers::Take(std::string& bytes) {
  std::string rest;
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] != '\x1b' || i + 1 >= bytes.size()) {
      if (bytes[i] == '\x1b') break;  // may be the start of an answer still coming
      rest += bytes[i++];
      continue;
    }
    const char kind = bytes[i + 1];
    if (kind == '_') {  // APC ... ESC '\'
      const size_t end = bytes.find("\x1b\\", i + 2);
      if (end == std::string::npos) break;
      const std::string_view body(bytes.data() + i + 2, end - i - 2);
      if (body.rfind("Gi=31;", 0) == 0 && body.substr(6, 2) == "OK") kitty = true;
      // Every complete APC string is removed, whether or not it is the OK reply.
      i = end + 2;
      continue;
    }
    if (kind == '[') {
      size_t j = i + 2;
      while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' || bytes[j] == '?')) ++j;
      if (j >= bytes.size()) break;
      const std::string_view params(bytes.data() + i + 2, j - i - 2);
      const char final = bytes[j];
      const bool isPrivate = !params.empty() && params[0] == '?';
      const std::vector<int> n = Numbers(params);
      bool answer = true;
      if (final == 'c' && isPrivate) {
        deviceAttributes = true;
        // Starts at 1 because the first number is the terminal's class, not an attribute.
        for (size_t k = 1; k < n.size(); ++k) sixel = sixel || n[k] == 4;
      } else if (final == 't' && !isPrivate && n.size() == 3 && n[0] == 6) {
        // The reply gives height before width: ESC [ 6;20;10 t is a cell 10 wide and 20 high.
        const bool plausible = PlausibleCell(n[2], n[1]);
        cellHeight = plausible ? n[1] : 0;
        cellWidth = plausible ? n[2] : 0;
      } else if (final == 'S' && isPrivate && n.size() == 3 && n[0] == 1) {
        // Status 0 means success; a refused request leaves the earlier count alone.
        if (n[1] == 0) colourRegisters = n[2];
      } else {
        answer = false;  // a key (an arrow...): typed, not answered
      }
      if (answer) {
        i = j + 1;
        continue;
      }
    }
    // Only the ESC is copied here; the rest of the key sequence follows as ordinary bytes.
    rest += bytes[i++];
  }
  // Keeps the unfinished tail after the typed keys, so bytes appended later complete it.
  rest.append(bytes, i, std::string::npos);
  bytes = std::move(rest);
}

bool ParseGraphicsSetting(std::string_view value, TerminalGraphics& forced, bool& ask) {
  ask = false;
  if (value.empty()) {
    ask = true;
  } else if (value == "kitty") {
    forced = TerminalGraphics::Kitty;
  } else if (value == "sixel") {
    forced = TerminalGraphics::Sixel;
  } else if (value == "text") {
    forced = TerminalGraphics::Text;
  } else {
    return false;
  }
  return true;
}

TerminalGraphics ChooseGraphics(bool ask, TerminalGraphics forced, const TerminalAnswers& answers,
                                bool cellSizeKnown) {
  TerminalGraphics g = forced;
  if (ask) g = answers.kitty ? TerminalGraphics::Kitty : answers.sixel ? TerminalGraphics::Sixel : TerminalGraphics::Text;
  // Applies to a forced mode too.
  if (g != TerminalGraphics::Text && !cellSizeKnown) return TerminalGraphics::Text;
  return g;
}

}  // namespace host
