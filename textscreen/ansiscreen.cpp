#include "textscreen/ansiscreen.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "pc/services/crt.h"
#include "pc/services/memory.h"
#include "pc/services/program.h"

namespace qb::AnsiScreen {

uint16_t cursorColumn = 0;
uint16_t cursorRow = 0;
uint16_t highestRow = 0;
uint16_t videoSegment = 0;
uint8_t escapeState = 0;
uint8_t savedColumn = 0, savedRow = 0;
std::string paramText;

namespace {

constexpr int kColumns = 80;
constexpr int kVisibleRows = 25;
constexpr size_t kSurfaceBytes = 32768;
constexpr int kWholeRows = 204;  // the rows that lie on the surface in full
constexpr size_t kMaxParams = 255;

// ANSI colour order to PC colour numbers.
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Where characters go: the memory at videoSegment (none for a segment that
// is not video memory) and currentAttr. Both stay where they are while the
// machine runs, so they are looked up once (an article's word is a few
// bytes) and forgotten when the machine is switched off.
struct Surface {
  uint8_t* cells = nullptr;
  uint8_t* attr = nullptr;
  uint16_t segment = 0;
};
Surface g_surface;

void ForgetSurface() { g_surface = {}; }

const Surface& CurrentSurface() {
  if (!g_surface.attr || g_surface.segment != videoSegment) {
    g_surface = {pc::VideoSegment(videoSegment), &pc::crt::CurrentAttr(), videoSegment};
    pc::AtPowerOff(ForgetSurface);
  }
  return g_surface;
}

uint8_t& Attr() { return *CurrentSurface().attr; }

void PutCellOn(uint8_t* surface, int column, int row, uint8_t ch, uint8_t attr) {
  const long offset = (long(row - 1) * kColumns + (column - 1)) * 2;
  if (offset < 0 || size_t(offset) + 1 >= kSurfaceBytes) return;  // beyond the surface: not written
  if (!surface) return;
  surface[offset] = ch;
  surface[offset + 1] = attr;
}

void PutCell(int column, int row, uint8_t ch, uint8_t attr) { PutCellOn(CurrentSurface().cells, column, row, ch, attr); }

// Bytes the character writer stores as they are: all but the controls it
// acts on (and ESC and TAB, which never reach it).
bool IsPlain(uint8_t b) { return b < 7 || (b > 13 && b != 27); }

// The first byte of [p, end) that is not plain, or end; sixteen bytes a
// step (the compiler's vectors: SIMD where the target has it).
const uint8_t* PlainRunEnd(const uint8_t* p, const uint8_t* end) {
  using Bytes = uint8_t __attribute__((vector_size(16)));
  while (end - p >= 16) {
    Bytes b;
    std::memcpy(&b, p, sizeof b);
    const Bytes stop = Bytes(b - 7 <= 6) | Bytes(b == 27);
    uint64_t half[2];
    std::memcpy(half, &stop, sizeof half);
    if (half[0]) return p + (__builtin_ctzll(half[0]) >> 3);
    if (half[1]) return p + 8 + (__builtin_ctzll(half[1]) >> 3);
    p += 16;
  }
  while (p < end && IsPlain(*p)) ++p;
  return p;
}

// The character writer for a run of plain bytes: each stored at the cursor
// in currentAttr, the cursor moving on and wrapping after column 80, as if
// they came one at a time. The cursor and highestRow are kept in locals
// meanwhile (a store into the surface could change any global as far as the
// compiler knows), and the cells up to a row's end go in one loop where the
// whole row lies on the surface.
[[gnu::always_inline]] inline void WritePlainRun(const uint8_t* p, const uint8_t* end) {
  const Surface& where = CurrentSurface();
  uint8_t* const surface = where.cells;
  const uint8_t attr = *where.attr;
  uint16_t column = cursorColumn, row = cursorRow, highest = highestRow;
  while (p < end) {
    if (surface && column >= 1 && column <= kColumns && row >= 1 && row <= kWholeRows) {
      const uint8_t* const stop = p + std::min<ptrdiff_t>(end - p, kColumns + 1 - column);
      uint8_t* cell = surface + ((row - 1) * kColumns + (column - 1)) * 2;
      column = uint16_t(column + (stop - p));
      for (; p < stop; ++p, cell += 2) {
        cell[0] = *p;
        cell[1] = attr;
      }
    } else {
      PutCellOn(surface, column, row, *p++, attr);
      ++column;
    }
    if (column == kColumns + 1) {
      column = 1;
      ++row;
    }
    highest = std::max(highest, row);
  }
  cursorColumn = column;
  cursorRow = row;
  highestRow = highest;
}

// Keeps blink, brightness and foreground and sets the background to black. The line-end characters
// call it, so a background colour does not run on into the next line.
void ClearBackground() { Attr() &= 0x8F; }

// The numbers of paramText (digits and ';' only), taken left to right: the
// digits before the next ';', or all that is left; an empty run, or nothing
// left, gives 0.
class Numbers {
 public:
  explicit Numbers(std::string_view text) : rest_(text) {}
  bool Empty() const { return rest_.empty(); }
  int16_t Take() {
    uint32_t value = 0;  // 32 bits, wrapping; the low 16 are the number
    size_t i = 0;
    for (; i < rest_.size() && rest_[i] != ';'; ++i) value = value * 10 + uint32_t(rest_[i] - '0');
    rest_.remove_prefix(i < rest_.size() ? i + 1 : i);
    return int16_t(uint16_t(value));
  }
  int TakeCount() {
    const int n = Take();
    return n == 0 ? 1 : n;
  }

 private:
  std::string_view rest_;
};

void ApplyRendition(uint8_t& a, int n) {
  if (n == 0) {
    a = 0x07;
  } else if (n == 1) {
    a |= 0x08;
  } else if (n == 5) {
    a |= 0x80;
  } else if (n == 7) {
    a &= 0xF7;
    const uint8_t fg = a & 0x07, bg = (a >> 4) & 0x07;
    a = uint8_t((a & 0x88) | (fg << 4) | bg);
  } else if (n >= 30 && n <= 37) {
    a = uint8_t((a & 0xF8) | kPcColour[n - 30]);
  } else if (n >= 40 && n <= 47) {
    a = uint8_t((a & 0x8F) | (kPcColour[n - 40] << 4));
  }
}

// An empty parameter list counts as the single number 0. The attribute is
// worked on in a local and stored once.
void SetGraphicRendition(Numbers& numbers) {
  uint8_t a = Attr();
  if (numbers.Empty()) ApplyRendition(a, 0);
  while (!numbers.Empty()) ApplyRendition(a, numbers.Take());
  Attr() = a;
}

// Runs the command of final byte b with the parameter text `params`.
bool RunCommand(uint8_t b, std::string_view params) {
  Numbers numbers(params);
  switch (b) {
    case 'H':
    case 'f': {
      int row = numbers.Take(), column = numbers.Take();
      if (row == 0) row = 1;
      if (column == 0) column = 1;
      cursorRow = uint16_t(std::min(row, kVisibleRows));
      cursorColumn = uint16_t(std::min(column, kColumns));
      return true;
    }
    case 'A':
      cursorRow = uint16_t(std::max(int(cursorRow) - numbers.TakeCount(), 1));
      return true;
    case 'B':
      cursorRow = uint16_t(std::min(int(cursorRow) + numbers.TakeCount(), kVisibleRows));
      return true;
    case 'C':
      cursorColumn = uint16_t(std::min(int(cursorColumn) + numbers.TakeCount(), kColumns));
      return true;
    case 'D':
      cursorColumn = uint16_t(std::max(int(cursorColumn) - numbers.TakeCount(), 1));
      return true;
    case 'J':
      pc::crt::ClrScr();  // the 25 visible rows, in currentAttr
      cursorColumn = 1;
      cursorRow = 1;
      return true;
    case 'K':
      for (int c = cursorColumn; c <= kColumns; ++c) PutCell(c, cursorRow, ' ', Attr());
      return true;
    case 'm':
      SetGraphicRendition(numbers);
      return true;
    case 's':
      savedColumn = uint8_t(cursorColumn);
      savedRow = uint8_t(cursorRow);
      return true;
    case 'u':
      cursorColumn = savedColumn;
      cursorRow = savedRow;
      return true;
    default:
      return false;
  }
}

void Tab() {
  if (cursorColumn >= kColumns) {
    cursorColumn = 1;
    ++cursorRow;
  } else {
    // Goes on to the next multiple of 8, at most 80: 1 to 8, 8 to 16, 79 to 80. No cells are
    // written, and a row gained by a tab enters highestRow with the next character.
    cursorColumn = uint16_t(std::min((cursorColumn / 8 + 1) * 8, kColumns));
  }
}

void WriteCharacter(uint8_t b) {
  switch (b) {
    case 7:
      pc::crt::Sound(2000);
      pc::crt::Delay(75);
      pc::crt::NoSound();
      break;
    case 8:
      if (cursorColumn > 1) {
        --cursorColumn;
        PutCell(cursorColumn, cursorRow, ' ', Attr());
      } else if (cursorColumn == 1 && cursorRow > 1) {
        cursorColumn = kColumns;
        --cursorRow;
        PutCell(cursorColumn, cursorRow, ' ', Attr());
      }
      break;
    case 10:
      ClearBackground();
      ++cursorRow;
      break;
    case 11:
      cursorColumn = 1;
      cursorRow = 1;
      break;
    case 12:
      ClearBackground();
      cursorColumn = 1;
      cursorRow = 1;
      break;
    case 13:
      ClearBackground();
      cursorColumn = 1;
      break;
    default:
      WritePlainRun(&b, &b + 1);
      return;
  }
  highestRow = std::max(highestRow, cursorRow);
}

// Where the sequence at p ends, when p holds a whole one within [p, end)
// whose parameters are digits and ';' within the length paramText keeps;
// else nullptr.
const uint8_t* WholeSequence(const uint8_t* p, const uint8_t* end) {
  if (end - p < 3 || p[0] != 27 || p[1] != '[') return nullptr;
  const uint8_t* q = p + 2;
  while (q < end && ((*q >= '0' && *q <= '9') || *q == ';')) ++q;
  if (q == end || *q == '?' || size_t(q - (p + 2)) > kMaxParams) return nullptr;
  return q + 1;
}

// A whole sequence ESC [ digits and ';' m at p (as WholeSequence finds it),
// taken in one pass: the renditions go onto a copy of the attribute as
// their numbers end (as Numbers splits them: the piece after a last ';' is
// none, an empty list is 0), stored when the final byte is m. Where the
// sequence ends, or nullptr (and nothing changed) when it is not one.
[[gnu::always_inline]] inline const uint8_t* TakeRendition(const uint8_t* p, const uint8_t* end) {
  if (end - p < 3 || p[1] != '[') return nullptr;
  const uint8_t* q = p + 2;
  const uint8_t* const limit = end - q > ptrdiff_t(kMaxParams) ? q + kMaxParams : end;
  uint8_t a = Attr();
  uint32_t value = 0;  // 32 bits, wrapping; the low 16 are the number
  bool pieces = false;
  for (; q < limit; ++q) {
    const uint8_t b = *q;
    if (b >= '0' && b <= '9') {
      value = value * 10 + uint32_t(b - '0');
      pieces = true;
    } else if (b == ';') {
      ApplyRendition(a, int16_t(uint16_t(value)));
      value = 0;
      pieces = false;
    } else {
      break;
    }
  }
  if (q == limit || *q != 'm') return nullptr;
  // The last piece counts when it has digits, or when it is the only one.
  if (pieces || q == p + 2) ApplyRendition(a, int16_t(uint16_t(value)));
  Attr() = a;
  paramText.clear();
  return q + 1;
}

}  // namespace

void Reset() {
  cursorColumn = cursorRow = highestRow = 0;
  videoSegment = 0;
  escapeState = 0;
  savedColumn = savedRow = 0;
  paramText.clear();
}

void Initialise() { videoSegment = 0xB800; }

void MoveCursor(uint8_t column, uint8_t row) {
  cursorColumn = column;
  cursorRow = row;
}

namespace {

bool EndsWord(uint8_t b) { return b == ' ' || b == 'm'; }

// Just after the first byte of [p, end) that ends a word, or end.
const uint8_t* WordEnd(const uint8_t* p, const uint8_t* end) {
  while (p < end && !EndsWord(*p)) ++p;
  return p < end ? p + 1 : end;
}

// Each byte goes through FeedByte, but in the text state three things are
// taken in one step: a run of plain characters (to the character writer),
// CR and LF (to the character writer, as FeedByte hands them), and a whole
// sequence ESC [ digits and ';' up to its final byte (the same as FeedByte
// would do with it byte by byte). Returns where it stopped: by words, at
// the end of the first word after which highestRow is at rowLimit. A run
// of plain characters lies on rows from the cursor's to at most one more
// than it has whole rows of characters (the cursor may be at a row's end),
// so only a run that could reach the limit is written a word at a time. Those runs are looked for sixteen bytes a step; the
// short runs of ANSI art are found sooner a byte at a time.
template <bool kByWords>
const uint8_t* Feed(const uint8_t* p, const uint8_t* const end, uint16_t rowLimit) {
  bool atWordEnd = false;
  while (p < end) {
    if constexpr (kByWords) {
      if (highestRow >= rowLimit) {
        if (!atWordEnd) p = Feed<false>(p, WordEnd(p, end), 0);
        break;
      }
    }
    if (escapeState == 0 && IsPlain(*p)) {
      const uint8_t* run;
      if constexpr (kByWords) {
        run = PlainRunEnd(p + 1, end);
        if (long(cursorRow) + 1 + (run - p) / kColumns >= long(rowLimit)) run = WordEnd(p, run);
      } else {
        run = p + 1;
        while (run < end && IsPlain(*run)) ++run;
      }
      WritePlainRun(p, run);
      p = run;
    } else if (escapeState == 0 && (*p == '\r' || *p == '\n')) {
      WriteCharacter(*p++);
    } else if (const uint8_t* taken = escapeState == 0 && *p == 27 ? TakeRendition(p, end) : nullptr) {
      p = taken;
    } else if (const uint8_t* after = escapeState == 0 ? WholeSequence(p, end) : nullptr) {
      RunCommand(after[-1], std::string_view(reinterpret_cast<const char*>(p + 2), size_t(after - 1 - (p + 2))));
      paramText.clear();
      p = after;
    } else {
      FeedByte(*p++);
    }
    if constexpr (kByWords) atWordEnd = EndsWord(p[-1]);
  }
  return p;
}

}  // namespace

void WriteText(std::string_view text) {
  text = text.substr(0, 255);
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  Feed<false>(p, p + text.size(), 0);
}

size_t WriteWords(std::string_view text, uint16_t rowLimit) {
  const auto* const p = reinterpret_cast<const uint8_t*>(text.data());
  return size_t(Feed<true>(p, p + text.size(), rowLimit) - p);
}

void FeedByte(uint8_t b) {
  switch (escapeState) {
    case 0:
      if (b == 27)
        escapeState = 1;
      else if (b == 9)
        Tab();
      else
        WriteCharacter(b);
      return;
    case 1:
      if (b == '[') {
        paramText.clear();
        escapeState = 2;
      } else {
        escapeState = 0;  // an escape not followed by '[' swallows this byte
      }
      return;
    default:
      if ((b >= '0' && b <= '9') || b == ';') {
        if (paramText.size() < kMaxParams) paramText.push_back(char(b));
        return;
      }
      if (b == '?') return;
      RunCommand(b, paramText);
      paramText.clear();
      escapeState = 0;
      return;
  }
}

}  // namespace qb::AnsiScreen
