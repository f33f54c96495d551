#include "host/terminal/terminal_paint.h"

#include <algorithm>
#include <cstdio>

#include "host/core/cp437.h"

namespace host {

namespace {

using Cell = TerminalPainter::Cell;
constexpr Cell kUnknown{0xFFFFFFFF, 0xFFFFFFFF, 0};  // never drawn: forces a write
constexpr uint8_t kUpperHalf = 0xDF;                 // ▀
constexpr uint8_t kMoreAbove = 0x1E, kMoreBelow = 0x1F;  // ▲ ▼: a short terminal's view has rows beyond it

bool BlankGlyph(uint8_t ch) { return ch == 0x00 || ch == ' ' || ch == 0xFF; }

// A cell in its simplest form, so equal-looking cells compare equal.
Cell Normal(uint8_t ch, uint32_t fg, uint32_t bg) {
  if (BlankGlyph(ch) || fg == bg) return Cell{bg, bg, ' '};
  return Cell{fg, bg, ch};
}

void MoveTo(std::string& out, int row, int col) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row + 1, col + 1);
  out += buf;
}

void AppendColour(std::string& out, const char* prefix, uint32_t c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s2;%u;%u;%u", prefix, c >> 16, (c >> 8) & 0xFF, c & 0xFF);
  out += buf;
}

}  // namespace

void TerminalPainter::Resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  shadow_.assign(size_t(cols_) * rows_, kUnknown);
  penFg_ = penBg_ = kUnknown.fg;
  cursorShown_ = -1;
}

const std::string& TerminalPainter::Paint(const pc::DisplayState& s) {
  want_.assign(size_t(cols_) * rows_, Cell{});
  cursorRow_ = -1;
  if (s.mode == pc::VideoMode::Text80x25) {
    ComposeText(s);
  } else if (s.mode == pc::VideoMode::Vga320x200) {
    ComposePixels(s.vgaMemory.data(), 320, 200, s.dac);
  } else if (s.surface.size() >= size_t(pc::kSurfaceWidth) * pc::kSurfaceHeight) {
    ComposePixels(s.surface.data(), pc::kSurfaceWidth, pc::kSurfaceHeight, s.dac);
  }
  Emit();
  return out_;
}

// The 80x25 cells, centred when the terminal is larger. A terminal
// narrower than 80 columns shows the left of each row and says so on its
// last row; one shorter than the screen shows a view of it that follows
// the cursor (or, with none shown, the rows that change: a menu's bar).
void TerminalPainter::ComposeText(const pc::DisplayState& s) {
  uint32_t colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = pc::DacColour(s.dac, uint8_t(i));
  // A cell can only move by whole rows: the row scan rounds to the nearest.
  const int shift = ((s.presetRowScan & 0x1F) + pc::kCellHeight / 2) / pc::kCellHeight;
  const bool narrow = cols_ < pc::kTextColumns;
  const int rowsFree = narrow ? std::max(0, rows_ - 1) : rows_;
  const int shownCols = std::min(cols_, pc::kTextColumns), shownRows = std::min(rowsFree, pc::kTextRows);
  const int left = (cols_ - shownCols) / 2, top = (rowsFree - shownRows) / 2;
  const bool blinkOn = s.CharacterBlinkOn();
  std::vector<Cell> text(size_t(pc::kTextColumns) * pc::kTextRows);
  std::vector<uint16_t> raw(text.size());
  for (int r = 0; r < pc::kTextRows; ++r)
    for (int c = 0; c < pc::kTextColumns; ++c) {
      const uint16_t cell = s.CellAt(r + shift, c);
      raw[size_t(r) * pc::kTextColumns + size_t(c)] = cell;
      const uint8_t ch = uint8_t(cell), attr = uint8_t(cell >> 8);
      const uint32_t bg = colours[s.blinkEnabled ? (attr >> 4) & 7 : attr >> 4];
      const bool hidden = s.blinkEnabled && (attr & 0x80) && !blinkOn;
      text[size_t(r) * pc::kTextColumns + size_t(c)] = Normal(hidden ? ' ' : ch, colours[attr & 0x0F], bg);
    }
  int cursorRow = -1, cursorCol = -1;
  if (s.CursorVisible()) {
    const int at = s.cursorAddress - s.startAddress;
    cursorRow = at / pc::kTextColumns - shift;
    cursorCol = at % pc::kTextColumns;
  }
  FollowInView(raw, cursorRow, shownRows);
  lastText_ = std::move(raw);
  for (int r = 0; r < shownRows; ++r)
    for (int c = 0; c < shownCols; ++c)
      want_[size_t(top + r) * cols_ + size_t(left + c)] = text[size_t(r + viewTop_) * pc::kTextColumns + size_t(c)];
  // Rows out of the view are marked where the view ends: ▲ above, ▼ below.
  if (shownRows > 0 && shownCols > 0) {
    const size_t lastCol = size_t(left + shownCols - 1);
    if (viewTop_ > 0) want_[size_t(top) * cols_ + lastCol] = Normal(kMoreAbove, 0x000000, 0xAAAAAA);
    if (viewTop_ + shownRows < pc::kTextRows)
      want_[size_t(top + shownRows - 1) * cols_ + lastCol] = Normal(kMoreBelow, 0x000000, 0xAAAAAA);
  }
  if (cursorRow >= viewTop_ && cursorRow < viewTop_ + shownRows && cursorCol < shownCols) {
    cursorRow_ = top + cursorRow - viewTop_;
    cursorCol_ = left + cursorCol;
  }
  if (narrow && rows_ > 0) {
    char notice[96];
    std::snprintf(notice, sizeof notice, " %d of the screen's %d columns shown: widen the terminal ", cols_,
                  pc::kTextColumns);
    Cell* row = &want_[size_t(rows_ - 1) * cols_];
    for (int c = 0; c < cols_ && notice[c]; ++c) row[c] = Normal(uint8_t(notice[c]), 0x000000, 0xAAAAAA);
  }
}

// Moves the view of a screen taller than the terminal (shownRows of the
// 25) as little as keeps the cursor in it, or else the rows whose
// characters or attributes changed since the last frame (not a blink or a
// fade); a whole new screen is shown from its top.
void TerminalPainter::FollowInView(const std::vector<uint16_t>& text, int cursorRow, int shownRows) {
  const int most = pc::kTextRows - shownRows;
  if (most <= 0) {
    viewTop_ = 0;
    return;
  }
  int first = -1, last = -1;
  if (cursorRow >= 0 && cursorRow < pc::kTextRows) {
    first = last = cursorRow;
  } else if (lastText_.size() == text.size()) {
    for (int r = 0; r < pc::kTextRows; ++r) {
      const auto row = text.begin() + r * pc::kTextColumns;
      if (!std::equal(row, row + pc::kTextColumns, lastText_.begin() + r * pc::kTextColumns)) {
        if (first < 0) first = r;
        last = r;
      }
    }
    if (last - first + 1 > shownRows) first = last = 0;  // a new screen
  } else {
    first = last = 0;
  }
  if (first >= 0) {
    if (first < viewTop_) viewTop_ = first;
    if (last >= viewTop_ + shownRows) viewTop_ = last - shownRows + 1;
  }
  viewTop_ = std::clamp(viewTop_, 0, most);
}

// An indexed picture in upper-half blocks (two square pixels a cell),
// at 4:3 as large as fits, centred; each terminal pixel is the average of
// the source pixels it covers.
void TerminalPainter::ComposePixels(const uint8_t* pixels, int width, int height, const pc::Dac& dac) {
  const int pw = std::min(cols_, rows_ * 2 * 4 / 3);
  const int ph = pw * 3 / 4;
  if (pw < 1 || ph < 1) return;
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = pc::DacColour(dac, uint8_t(i));
  std::vector<int> xFrom(size_t(pw) + 1), yFrom(size_t(ph) + 1);
  for (int x = 0; x <= pw; ++x) xFrom[size_t(x)] = x * width / pw;
  for (int y = 0; y <= ph; ++y) yFrom[size_t(y)] = y * height / ph;
  auto sample = [&](int x, int y) -> uint32_t {
    const int x0 = xFrom[size_t(x)], x1 = std::max(x0 + 1, xFrom[size_t(x) + 1]);
    const int y0 = yFrom[size_t(y)], y1 = std::max(y0 + 1, yFrom[size_t(y) + 1]);
    uint32_t r = 0, g = 0, b = 0;
    for (int sy = y0; sy < y1; ++sy) {
      const uint8_t* row = pixels + size_t(sy) * width;
      for (int sx = x0; sx < x1; ++sx) {
        const uint32_t p = colours[row[sx]];
        r += p >> 16;
        g += (p >> 8) & 0xFF;
        b += p & 0xFF;
      }
    }
    const uint32_t n = uint32_t((x1 - x0) * (y1 - y0));
    return ((r + n / 2) / n) << 16 | ((g + n / 2) / n) << 8 | ((b + n / 2) / n);
  };
  const int cellRows = (ph + 1) / 2;
  const int left = (cols_ - pw) / 2, top = (rows_ - cellRows) / 2;
  for (int r = 0; r < cellRows; ++r)
    for (int x = 0; x < pw; ++x) {
      const uint32_t upper = sample(x, 2 * r);
      const uint32_t lower = 2 * r + 1 < ph ? sample(x, 2 * r + 1) : 0;
      want_[size_t(top + r) * cols_ + size_t(left + x)] = Normal(kUpperHalf, upper, lower);
    }
}

// Writes the cells that differ from what the terminal shows, then places
// the cursor.
void TerminalPainter::Emit() {
  out_.clear();
  int atRow = -1, atCol = -1;  // where the terminal's cursor is, if known
  for (int r = 0; r < rows_; ++r)
    for (int c = 0; c < cols_; ++c) {
      const size_t i = size_t(r) * cols_ + size_t(c);
      const Cell& cell = want_[i];
      if (cell == shadow_[i]) continue;
      if (out_.empty()) out_ = "\x1b[?2026h";  // let terminals that can show the frame whole
      if (atRow != r || atCol != c) MoveTo(out_, r, c);
      const bool needFg = cell.ch != ' ' && cell.fg != penFg_;
      if (needFg || cell.bg != penBg_) {
        out_ += "\x1b[";
        if (needFg) AppendColour(out_, "38;", cell.fg);
        if (needFg && cell.bg != penBg_) out_ += ';';
        if (cell.bg != penBg_) AppendColour(out_, "48;", cell.bg);
        out_ += 'm';
        if (needFg) penFg_ = cell.fg;
        penBg_ = cell.bg;
      }
      out_ += Cp437ToUtf8(cell.ch);
      shadow_[i] = cell;
      atRow = r;
      atCol = c + 1;
      if (atCol >= cols_) atRow = -1;  // without autowrap the cursor stays put
    }
  const bool showCursor = cursorRow_ >= 0;
  const bool moved = showCursor && (!out_.empty() || cursorRow_ != shownRow_ || cursorCol_ != shownCol_);
  if (moved) {
    MoveTo(out_, cursorRow_, cursorCol_);
    shownRow_ = cursorRow_;
    shownCol_ = cursorCol_;
  }
  if (int(showCursor) != cursorShown_) {
    out_ += showCursor ? "\x1b[?25h" : "\x1b[?25l";
    cursorShown_ = showCursor;
  }
  if (out_.rfind("\x1b[?2026h", 0) == 0) out_ += "\x1b[?2026l";
}

}  // namespace host
