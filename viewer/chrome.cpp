#include "viewer/chrome.h"

#include <string>

#include "pc/services/bios.h"
#include "pc/services/crt.h"
#include "viewer/fonts.h"
#include "viewer/globals.h"

namespace qb {

Palette savedPalette{};
std::string marqueeText;
uint16_t marqueeStart = 0;
uint16_t marqueeEnd = 0;

void ResetChrome() {
  savedPalette.fill(0);
  marqueeText.clear();
  marqueeStart = marqueeEnd = 0;
}

namespace {

constexpr int kFadeSteps = 64;
constexpr unsigned kMarqueeStepMs = 12;
constexpr int kMarqueeRow = 23;
constexpr uint8_t kLabel = 3, kValue = 11, kSeparator = 9, kMarqueeColour = 9;

void SetCursorShape(uint16_t cx) {
  pc::Registers r;
  r.ax = 0x0100;
  r.cx = cx;
  pc::Intr(0x10, r);
}

void Label(const std::string& text) {
  pc::crt::TextColor(kLabel);
  pc::crt::Write(text);
}

void Value(const std::string& text) {
  pc::crt::TextColor(kValue);
  pc::crt::Write(text);
}

}  // namespace

void BlackOut() {
  ReadPalette();
  savedPalette = paletteBuffer;
  paletteBuffer.fill(0);
  WritePalette();
}

void FadeIn(const Palette& target) {
  for (int step = 0; step < kFadeSteps; ++step) {
    for (size_t i = 0; i < paletteBuffer.size(); ++i)
      if (paletteBuffer[i] < target[i]) ++paletteBuffer[i];
    WaitRetrace();
    WritePalette();
  }
}

void ShowStatus() {
  pc::crt::GotoXY(1, 15);
  Label("You have run Quillbyte ");
  Value(std::to_string(runCount));
  Label(" times");
  pc::crt::WriteLine();
  Label("Music: ");
  Value(musicTitle);
  pc::crt::WriteLine();
  Label("Fading : ");
  Value(fadingOn == 1 ? "on" : "off");
  pc::crt::TextColor(kSeparator);
  pc::crt::Write(" / ");
  Label("Font : ");
  if (const char* name = FontName(fontNumber)) {
    Value(name);
    pc::crt::WriteLine();
  }
  Label("Memory free: ");
  Value(std::to_string(freeMemoryAtStart));
  Label(" bytes");
  pc::crt::WriteLine();
  Label("QuillByte Issue #4 01/08/1997");
  pc::crt::WriteLine();
}

void Marquee() {
  pc::crt::TextColor(kMarqueeColour);
  uint16_t column = marqueeStart;
  do {
    pc::crt::Delay(kMarqueeStepMs);
    pc::crt::GotoXY(column & 0xFF, kMarqueeRow);
    pc::crt::Write(marqueeText);
    --column;
  } while (column != marqueeEnd);
}

void CursorOn() { SetCursorShape(0x0607); }
void CursorOff() { SetCursorShape(0x2020); }
void ClearScreen() { pc::crt::ClrScr(); }

}  // namespace qb
