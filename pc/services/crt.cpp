/*
 * Writes console text into the emulated machine's video state and reads keys back. Row and column
 * are worked out from the VGA cursor address and stored back there, while the attribute and a
 * half-read extended key live in the machine's console state. Both character and string output go
 * through Put, which handles control codes, wrapping and scrolling; the machine is serviced once
 * after the whole text.
 */
#include "pc/services/crt.h"

#include <cstring>

#include "pc/machine/machine.h"
#include "pc/services/bios.h"
#include "pc/services/ports.h"
#include "pc/services/teletype.h"

namespace pc::crt {

namespace {

// The console text kept for the host from a graphics screen: a screenful.
constexpr size_t kGraphicsConsoleKept = 80 * 30 * 2;

// The cursor in the cells of the current mode (the BIOS keeps it for the
// graphics modes too).
void CursorPosition(Machine& m, int& row, int& col) {
  // With 80 columns and 25 rows, address 2005 gives row 25, column 5; the row is then held at 24
  // so callers do not index cells below the screen.
  const int columns = teletype::Columns(m.vga.mode), rows = teletype::Rows(m.vga.mode);
  const uint16_t at = m.vga.CursorAddress();
  row = at / columns;
  col = at % columns;
  if (row >= rows) row = rows - 1;
}

void PlaceCursor(Machine& m, int row, int col) {
  m.vga.SetCursorAddress(uint16_t(row * teletype::Columns(m.vga.mode) + col));
}

void ScrollUp(Machine& m) {
  uint8_t* mem = m.vga.textMemory.data();
  std::memmove(mem, mem + kTextColumns * 2, size_t(kTextColumns) * (kTextRows - 1) * 2);
  uint8_t* last = mem + size_t(kTextColumns) * (kTextRows - 1) * 2;
  for (int c = 0; c < kTextColumns; ++c) {
    last[c * 2] = ' ';
    last[c * 2 + 1] = m.console.textAttr;
  }
}

void LineFeed(Machine& m, int& row) {
  if (++row >= kTextRows) {
    ScrollUp(m);
    row = kTextRows - 1;
  }
}

void Put(Machine& m, char ch) {
  const uint8_t c = static_cast<uint8_t>(ch);
  // The echo runs only while the screen does not count as used; the tap gets every character, bell
  // included.
  if (!m.ScreenUsed() && m.consoleEcho) m.consoleEcho(c);
  m.KeepStartupText(c);
  if (m.consoleTap) m.consoleTap(c);
  if (c == 7) {
    Sound(800);
    Delay(50);
    NoSound();
    return;
  }
  // On a graphics screen the BIOS draws it, in the text colour.
  if (m.vga.mode != VideoMode::Text80x25) {
    teletype::Put(m.vga, c, m.console.textAttr & 0x0F);
    if (m.vga.graphicsConsole.size() < kGraphicsConsoleKept) m.vga.graphicsConsole += char(c);
    return;
  }
  int row, col;
  CursorPosition(m, row, col);
  switch (c) {
    case 8:
      if (col > 0) --col;
      break;
    case 10:
      LineFeed(m, row);
      break;
    case 13:
      col = 0;
      break;
    default: {
      uint8_t* cell = &m.vga.textMemory[size_t(row * kTextColumns + col) * 2];
      cell[0] = c;
      cell[1] = m.console.textAttr;
      // The wrap happens as soon as the last column is filled, so a character in the bottom right
      // cell scrolls the screen at once.
      if (++col >= kTextColumns) {
        col = 0;
        LineFeed(m, row);
      }
      break;
    }
  }
  PlaceCursor(m, row, col);
}

}  // namespace

uint8_t& CurrentAttr() { return PC().console.textAttr; }

void TextColor(uint8_t colour) {
  uint8_t& a = CurrentAttr();
  // Mask 70h keeps the background and drops blink: 9Fh with colour 4 becomes 14h.
  a = uint8_t((a & 0x70) | (colour & 0x0F));
}

void TextBackground(uint8_t colour) {
  uint8_t& a = CurrentAttr();
  a = uint8_t((a & 0x8F) | ((colour & 0x07) << 4));
}

void Write(char c) {
  Machine& m = PC();
  Put(m, c);
  m.Service();
}

void Write(std::string_view text) {
  Machine& m = PC();
  for (char c : text) Put(m, c);
  m.Service();
}

void WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
}

int WhereX() {
  int row, col;
  CursorPosition(PC(), row, col);
  return col + 1;
}

int WhereY() {
  int row, col;
  CursorPosition(PC(), row, col);
  return row + 1;
}

void GotoXY(int x, int y) {
  Machine& m = PC();
  // Noted before the range check, so even an ignored position counts as screen use.
  m.NoteScreenUse();
  if (x < 1 || x > teletype::Columns(m.vga.mode) || y < 1 || y > teletype::Rows(m.vga.mode))
    return;  // as the console does: ignored
  PlaceCursor(m, y - 1, x - 1);
}

void ClrScr() {
  Machine& m = PC();
  m.NoteScreenUse();
  m.NoteScreenCleared();
  for (int i = 0; i < kTextColumns * kTextRows; ++i) {
    m.vga.textMemory[size_t(i) * 2] = ' ';
    m.vga.textMemory[size_t(i) * 2 + 1] = m.console.textAttr;
  }
  PlaceCursor(m, 0, 0);
}

void ClrEol() {
  Machine& m = PC();
  m.NoteScreenUse();
  int row, col;
  CursorPosition(m, row, col);
  for (int c = col; c < kTextColumns; ++c) {
    m.vga.textMemory[size_t(row * kTextColumns + c) * 2] = ' ';
    m.vga.textMemory[size_t(row * kTextColumns + c) * 2 + 1] = m.console.textAttr;
  }
}

void Delay(unsigned milliseconds) {
  Machine& m = PC();
  m.Sync();
  m.Advance(Nanos(milliseconds) * kMillisecond);
}

void Sound(unsigned hz) {
  if (hz == 0) hz = 1;
  // At 800 Hz the divisor is 1491 (05D3h); after B6h selects channel 2, the timer expects D3h, the
  // low byte, before 05h.
  const unsigned divisor = unsigned(1193181 / hz);
  Out(0x43, 0xB6);
  Out(0x42, uint8_t(divisor));
  Out(0x42, uint8_t(divisor >> 8));
  Out(0x61, uint8_t(In(0x61) | 0x03));
}

void NoSound() { Out(0x61, uint8_t(In(0x61) & 0xFC)); }

bool KeyPressed() {
  Machine& m = PC();
  if (m.console.pendingScan >= 0) return true;
  return bios::detail::KeyWaiting(m);
}

char ReadKey() {
  Machine& m = PC();
  // Second half of an extended key: the Up arrow reads as 0 first, then as 48h from pendingScan,
  // and -1 marks it consumed.
  if (m.console.pendingScan >= 0) {
    const char scan = static_cast<char>(m.console.pendingScan);
    m.console.pendingScan = -1;
    return scan;
  }
  const KeyCode k = bios::detail::WaitKey(m);
  if (k.ascii == 0 || k.ascii == 0xE0) {
    // E0h without a scan code is a character in its own right, not an extended-key prefix.
    if (k.ascii == 0xE0 && k.scan == 0) return static_cast<char>(0xE0);
    m.console.pendingScan = k.scan;
    return 0;
  }
  return static_cast<char>(k.ascii);
}

void Reset() {
  Machine& m = PC();
  m.console = {};
  PlaceCursor(m, 0, 0);
}

}  // namespace pc::crt
