/*
 * Interprets the stream one byte at a time: FeedByte passes plain bytes to WriteCharacter or Tab,
 * gathers the parameters of an escape sequence in paramText and gives its final byte to
 * RunCommand. Colours are not kept here but in the CRT unit's current attribute, which the console
 * shares. Reset leaves the cursor at 0,0, outside the 1-based range, and the segment at 0, so
 * Initialise and a cursor position must come before text that is to show.
 */
#include "textscreen/ansiscreen.h"

#include <algorithm>

#include "pc/crt.h"
#include "pc/memory.h"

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
constexpr size_t kMaxParams = 255;

// ANSI colour order to PC colour numbers.
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

uint8_t& Attr() { return pc::crt::CurrentAttr(); }

void PutCell(int column, int row, uint8_t ch, uint8_t attr) {
  const long offset = (long(row - 1) * kColumns + (column - 1)) * 2;
  // The surface holds a little over 204 rows: the last cell that fits is row 205, column 64, at
  // offset 32766. Cursor 0,0 gives -162 and is dropped as well.
  if (offset < 0 || size_t(offset) + 1 >= kSurfaceBytes) return;  // beyond the surface: not written
  uint8_t* surface = pc::VideoSegment(videoSegment);
  if (!surface) return;
  surface[offset] = ch;
  surface[offset + 1] = attr;
}

// Keeps blink, brightness and foreground and sets the background to black. The line-end characters
// call it, so a background colour does not run on into the next line.
void ClearBackground() { Attr() &= 0x8F; }

// Takes the next number from paramText, left to right.
int16_t TakeNumber() {
  const size_t semicolon = paramText.find(';');
  const std::string digits = paramText.substr(0, semicolon);
  // Removes the number together with its semicolon: "12;5" gives 12 and leaves "5", the next call
  // gives 5 and leaves nothing. An empty list gives 0.
  paramText.erase(0, semicolon == std::string::npos ? std::string::npos : semicolon + 1);
  uint32_t value = 0;
  for (char c : digits) value = value * 10 + uint32_t(c - '0');  // 32 bits, wrapping
  return int16_t(uint16_t(value));
}

// A count left out or given as 0 moves by one place.
int TakeCount() {
  const int n = TakeNumber();
  return n == 0 ? 1 : n;
}

void ApplyRendition(int n) {
  uint8_t& a = Attr();
  if (n == 0) {
    a = 0x07;
  } else if (n == 1) {
    a |= 0x08;
  } else if (n == 5) {
    a |= 0x80;
  } else if (n == 7) {
    a &= 0xF7;
    const uint8_t fg = a & 0x07, bg = (a >> 4) & 0x07;
    // Swaps foreground and background after brightness was cleared, keeping blink: 0x1F, bright
    // white on blue, becomes 0x71, blue on light grey.
    a = uint8_t((a & 0x88) | (fg << 4) | bg);
  } else if (n >= 30 && n <= 37) {
    // Replaces the three colour bits only, so brightness set earlier stays: 31 turns 0x0F into
    // 0x0C.
    a = uint8_t((a & 0xF8) | kPcColour[n - 30]);
  } else if (n >= 40 && n <= 47) {
    a = uint8_t((a & 0x8F) | (kPcColour[n - 40] << 4));
  }
}

// An empty parameter list counts as the single number 0.
void SetGraphicRendition() {
  // Numbers apply from left to right, each on the result of the one before: "0;1;33" goes 0x07,
  // 0x0F, 0x0E. Unknown numbers change nothing.
  if (paramText.empty()) ApplyRendition(0);
  while (!paramText.empty()) ApplyRendition(TakeNumber());
}

bool RunCommand(uint8_t b) {
  switch (b) {
    case 'H':
    case 'f': {
      // The row must be taken first, because each call uses up the front of the list.
      int row = TakeNumber(), column = TakeNumber();
      if (row == 0) row = 1;
      if (column == 0) column = 1;
      cursorRow = uint16_t(std::min(row, kVisibleRows));
      cursorColumn = uint16_t(std::min(column, kColumns));
      return true;
    }
    case 'A':
      cursorRow = uint16_t(std::max(int(cursorRow) - TakeCount(), 1));
      return true;
    case 'B':
      cursorRow = uint16_t(std::min(int(cursorRow) + TakeCount(), kVisibleRows));
      return true;
    case 'C':
      cursorColumn = uint16_t(std::min(int(cursorColumn) + TakeCount(), kColumns));
      return true;
    case 'D':
      cursorColumn = uint16_t(std::max(int(cursorColumn) - TakeCount(), 1));
      return true;
    case 'J':
      pc::crt::ClrScr();  // the 25 visible rows, in currentAttr
      cursorColumn = 1;
      cursorRow = 1;
      return true;
    case 'K':
      // Blanks from the cursor to the end of the row in the current colours; the cursor stays
      // where it is.
      for (int c = cursorColumn; c <= kColumns; ++c) PutCell(c, cursorRow, ' ', Attr());
      return true;
    case 'm':
      SetGraphicRendition();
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
      // Moves down only and keeps the column, so a new line needs the CR as well.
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
      PutCell(cursorColumn, cursorRow, b, Attr());
      // Wraps as soon as column 80 is filled. A full row followed by CR LF therefore leaves an
      // empty row below it.
      if (++cursorColumn == kColumns + 1) {
        cursorColumn = 1;
        ++cursorRow;
      }
      break;
  }
  highestRow = std::max(highestRow, cursorRow);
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

void WriteText(std::string_view text) {
  for (char c : text.substr(0, 255)) FeedByte(static_cast<uint8_t>(c));
}

// The state outlives the call, so a sequence may be split between two pieces of text.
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
        // Parameters past the limit are dropped, but the sequence still runs to its final byte.
        if (paramText.size() < kMaxParams) paramText.push_back(char(b));
        return;
      }
      if (b == '?') return;
      // An unknown final byte ends the sequence without printing anything.
      RunCommand(b);
      paramText.clear();
      escapeState = 0;
      return;
  }
}

}  // namespace qb::AnsiScreen
