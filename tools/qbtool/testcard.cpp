// The test card: a DOS-style program that exercises the text screen of the
// virtual PC — every character, the colours, box drawing, blinking, the
// cursor, a palette fade and a one-pixel smooth scroll through a tall page.
#include <array>
#include <cstdio>
#include <string>

#include "pc/services/bios.h"
#include "pc/services/crt.h"
#include "pc/hostlink/display.h"
#include "pc/services/memory.h"
#include "pc/services/ports.h"
#include "tools/qbtool/commands.h"

namespace qbtool {

namespace {

constexpr int kPageRows = 204;  // all of text memory
uint8_t* g_text = nullptr;

void Put(int col, int row, uint8_t ch, uint8_t attr) {  // 1-based, any row of text memory
  uint8_t* cell = g_text + (size_t(row - 1) * pc::kTextColumns + size_t(col - 1)) * 2;
  cell[0] = ch;
  cell[1] = attr;
}

void PutText(int col, int row, const std::string& s, uint8_t attr) {
  for (size_t i = 0; i < s.size() && col + int(i) <= pc::kTextColumns; ++i)
    Put(col + int(i), row, uint8_t(s[i]), attr);
}

void Box(int left, int top, int right, int bottom, const char* corners, uint8_t h, uint8_t v, uint8_t attr) {
  Put(left, top, uint8_t(corners[0]), attr);
  Put(right, top, uint8_t(corners[1]), attr);
  Put(left, bottom, uint8_t(corners[2]), attr);
  Put(right, bottom, uint8_t(corners[3]), attr);
  for (int x = left + 1; x < right; ++x) Put(x, top, h, attr), Put(x, bottom, h, attr);
  for (int y = top + 1; y < bottom; ++y) Put(left, y, v, attr), Put(right, y, v, attr);
}

void WaitRetrace() {
  while (pc::In(0x3DA) & 0x08) {
  }
  while (!(pc::In(0x3DA) & 0x08)) {
  }
}

void ReadPalette(std::array<uint8_t, 768>& p) {
  pc::Out(0x3C7, 0);
  for (uint8_t& v : p) v = pc::In(0x3C9);
}

void WritePalette(const std::array<uint8_t, 768>& p) {
  pc::Out(0x3C8, 0);
  for (uint8_t v : p) pc::Out(0x3C9, v);
}

// Fades between black and `full` over 32 retraces.
void Fade(const std::array<uint8_t, 768>& full, bool in) {
  std::array<uint8_t, 768> step{};
  for (int i = 0; i <= 32; ++i) {
    const int level = in ? i : 32 - i;
    for (size_t k = 0; k < step.size(); ++k) step[k] = uint8_t(full[k] * level / 32);
    WaitRetrace();
    WritePalette(step);
  }
}

// Shows the text screen from pixel row y of text memory: the start address
// before the retrace, the row scan inside it.
void ScrollTo(int y) {
  const int start = (y / 16) * pc::kTextColumns;
  pc::OutW(0x3D4, uint16_t((start & 0xFF00) | 0x0C));
  pc::OutW(0x3D4, uint16_t(((start & 0xFF) << 8) | 0x0D));
  WaitRetrace();
  pc::OutW(0x3D4, uint16_t(((y % 16) << 8) | 0x08));
  while (pc::In(0x3DA) & 0x08) {
  }
}

void DrawCard() {
  const uint8_t frame = 0x1F;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) Put(col, row, ' ', 0x07);
  Box(1, 1, 80, 3, "\xC9\xBB\xC8\xBC", 0xCD, 0xBA, frame);
  for (int col = 2; col < 80; ++col) Put(col, 2, ' ', frame);
  PutText(24, 2, "QuillByte virtual PC \xFA test card", frame);

  // Every character, each column in its own colour.
  PutText(3, 4, "Characters 00-FF", 0x0F);
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) {
      const uint8_t fg = uint8_t(c);
      Put(3 + c * 2, 5 + r, uint8_t(r * 16 + c), fg == 0 ? 0x70 : fg);
    }
    char hex[4];
    std::snprintf(hex, sizeof hex, "%X", r);
    PutText(36, 5 + r, hex, 0x08);
  }

  // Foreground on background.
  PutText(40, 4, "Colours: 16 foregrounds on 8 backgrounds", 0x0F);
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < 16; ++fg) {
      Put(40 + fg * 2, 5 + bg, 0xFE, uint8_t(bg << 4 | fg));
      Put(41 + fg * 2, 5 + bg, 'A', uint8_t(bg << 4 | fg));
    }

  // Boxes: the ninth column joins line characters.
  Box(40, 14, 52, 18, "\xDA\xBF\xC0\xD9", 0xC4, 0xB3, 0x0B);
  PutText(42, 16, "single", 0x0B);
  Box(54, 14, 66, 18, "\xC9\xBB\xC8\xBC", 0xCD, 0xBA, 0x0E);
  PutText(56, 16, "double", 0x0E);
  Box(68, 14, 78, 18, "\xD5\xB8\xD4\xBE", 0xCD, 0xB3, 0x0D);
  PutText(70, 16, "mixed", 0x0D);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 9; ++k) Put(40 + i * 10 + k, 19, uint8_t(0xB0 + (i < 3 ? i : 0x2B)), 0x0A);

  PutText(40, 21, " BLINK ", 0x8E);
  PutText(48, 21, " blinking cell ", 0xCF);
  PutText(64, 21, "cursor:", 0x07);
  PutText(3, 22, "Space pauses the scroll, Home goes back to the top, F fades, Esc ends.", 0x07);

  // The tall page below the screen, for the smooth scroll.
  for (int row = 26; row <= kPageRows; ++row) {
    const uint8_t attr = uint8_t(((row / 8) % 7 + 1) << 4 | 0x0F);
    for (int col = 1; col <= 80; ++col) Put(col, row, ' ', attr);
    char line[80];
    std::snprintf(line, sizeof line, " Row %3d of text memory  \xB3 one pixel row a frame \xB3 ", row);
    PutText(2, row, line, attr);
    for (int col = 58; col <= 79; ++col) Put(col, row, uint8_t(col % 2 ? 0xB1 : 0xB2), attr);
  }
  Put(80, kPageRows, 0xDB, 0x0C);
}

}  // namespace

int TestCardMain(int, char**) {
  pc::bios::SetVideoMode(0x03);
  g_text = pc::TextMemoryPointer();
  DrawCard();
  pc::crt::GotoXY(72, 21);
  pc::bios::SetCursorShape(6, 7);

  std::array<uint8_t, 768> palette{};
  ReadPalette(palette);
  Fade(palette, true);

  const int bottom = (kPageRows - pc::kTextRows) * pc::kCellHeight;
  int y = 0, direction = 1, pauseFrames = 140;
  bool paused = false;
  for (;;) {
    while (pc::crt::KeyPressed()) {
      const char key = pc::crt::ReadKey();
      if (key == 27) {
        Fade(palette, false);
        pc::bios::SetVideoMode(0x03);
        pc::crt::WriteLine("Test card ended.");
        return 0;
      }
      if (key == 0) {
        if (pc::crt::ReadKey() == 0x47) y = 0, direction = 1, pauseFrames = 140;
      } else if (key == ' ') {
        paused = !paused;
      } else if (key == 'f' || key == 'F') {
        Fade(palette, false);
        Fade(palette, true);
      }
    }
    if (!paused && pauseFrames > 0) {
      --pauseFrames;
    } else if (!paused) {
      y += direction;
      if (y >= bottom || y <= 0) {
        direction = -direction;
        pauseFrames = 140;
      }
    }
    ScrollTo(y);
  }
}

}  // namespace qbtool
