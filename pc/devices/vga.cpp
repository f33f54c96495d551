#include "pc/devices/vga.h"

#include <algorithm>
#include <cstring>

#include "pc/devices/builtin_font.h"

namespace pc {

namespace {

// The 256-colour power-on palette: the 16 text colours, a grey ramp, then
// nine 24-step colour wheels (three intensities at three saturations).
Dac MakeDefaultPalette() {
  Dac dac{};
  static const uint8_t text16[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
      {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (int i = 0; i < 16; ++i) std::memcpy(&dac[i * 3], text16[i], 3);
  static const uint8_t grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) dac[(16 + i) * 3] = dac[(16 + i) * 3 + 1] = dac[(16 + i) * 3 + 2] = grey[i];
  static const uint8_t levels[9][5] = {{0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                       {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                       {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  int at = 32;
  for (const auto& v : levels) {
    // Blue, to magenta, red, yellow, green, cyan and back towards blue.
    const uint8_t lo = v[0], hi = v[4];
    uint8_t wheel[24][3];
    int n = 0;
    for (int i = 0; i <= 4; ++i) wheel[n][0] = v[i], wheel[n][1] = lo, wheel[n][2] = hi, ++n;
    for (int i = 3; i >= 0; --i) wheel[n][0] = hi, wheel[n][1] = lo, wheel[n][2] = v[i], ++n;
    for (int i = 1; i <= 4; ++i) wheel[n][0] = hi, wheel[n][1] = v[i], wheel[n][2] = lo, ++n;
    for (int i = 3; i >= 0; --i) wheel[n][0] = v[i], wheel[n][1] = hi, wheel[n][2] = lo, ++n;
    for (int i = 1; i <= 4; ++i) wheel[n][0] = lo, wheel[n][1] = hi, wheel[n][2] = v[i], ++n;
    for (int i = 3; i >= 1; --i) wheel[n][0] = lo, wheel[n][1] = v[i], wheel[n][2] = hi, ++n;
    for (int i = 0; i < 24; ++i) std::memcpy(&dac[(at + i) * 3], wheel[i], 3);
    at += 24;
  }
  return dac;  // 248..255 stay black
}

}  // namespace

const Dac& Vga::DefaultPalette() {
  static const Dac palette = MakeDefaultPalette();
  return palette;
}

Vga::Vga() { SetTextMode(); }

// Around the edges processed last the schedule is known for sure (a repace
// changes the formula only from the next retrace on); further back the
// formula answers.
bool Vga::InRetrace(Nanos t) const {
  if (nextFrame_ > 0 && t >= lastStart_) return t < lastStart_ + kRetraceLength;
  const int64_t n = FrameAt(t);
  return n >= 0 && t < RetraceStart(n) + kRetraceLength;
}

Nanos Vga::NextRetraceStart(Nanos after) const {
  const Nanos next = RetraceStart(nextFrame_);
  if (after < next && (nextFrame_ == 0 || after >= lastStart_)) return next;
  return RetraceStart(FrameAt(after) + 1);
}

void Vga::Repace(Nanos next, double periodNanos) {
  refresh.SetPeriod(nextFrame_, std::max(next, NextEdge()), periodNanos);
}

Nanos Vga::NextEdge() const {
  return endPending_ ? lastStart_ + kRetraceLength : RetraceStart(nextFrame_);
}

bool Vga::ProcessEdge() {
  if (endPending_) {
    // The frame after a retrace shows the start address taken at its start
    // with the preset row scan taken at its end: a program that writes the
    // one before the retrace and the other during it moves the picture in
    // one piece.
    latchedStart = startLatch_;
    latchedRowScan = crtc[0x08] & 0x1F;
    endPending_ = false;
    return true;
  }
  startLatch_ = StartAddress();
  lastStart_ = RetraceStart(nextFrame_);
  ++nextFrame_;
  ++frames_;
  endPending_ = true;
  return false;
}

void Vga::SetCursorAddress(uint16_t cell) {
  crtc[0x0E] = uint8_t(cell >> 8);
  crtc[0x0F] = uint8_t(cell);
}

void Vga::SetCursorShape(uint8_t start, uint8_t end) {
  crtc[0x0A] = start;
  crtc[0x0B] = end;
}

void Vga::LoadBuiltinFont() {
  font.fill(0);
  for (int c = 0; c < 256; ++c)
    std::memcpy(&font[c * kFontBytesPerChar], &kBuiltinFont8x16[c * 16], 16);
}

void Vga::LoadDefaultPalette() { dac = DefaultPalette(); }

void Vga::LoadUserFont(const uint8_t* data, int bytesPerChar, int first, int count) {
  bytesPerChar = std::clamp(bytesPerChar, 0, kFontBytesPerChar);
  for (int i = 0; i < count; ++i) {
    const int c = first + i;
    if (c < 0 || c > 255) break;
    std::memcpy(&font[c * kFontBytesPerChar], data + size_t(i) * bytesPerChar, size_t(bytesPerChar));
  }
}

void Vga::SetTextMode() {
  mode = VideoMode::Text80x25;
  // Blank cells, grey on black: a pair of bytes repeated, in copies that
  // double.
  textMemory[0] = ' ';
  textMemory[1] = 0x07;
  for (size_t done = 2; done < textMemory.size(); done *= 2)
    std::memcpy(textMemory.data() + done, textMemory.data(), std::min(done, textMemory.size() - done));
  crtc.fill(0);
  crtc[0x09] = 0x4F;  // 16 scan lines a character row
  crtc[0x0A] = 0x0D;  // underline cursor on lines 13-14
  crtc[0x0B] = 0x0E;
  crtc[0x13] = 40;    // 80 columns
  latchedStart = startLatch_ = 0;
  latchedRowScan = 0;
  blinkEnabled = true;
  attr_.fill(0);
  attr_[0x10] = 0x0C;  // line graphics and blink
  for (int i = 0; i < 16; ++i) attr_[i] = uint8_t(i);
  LoadBuiltinFont();
  LoadDefaultPalette();
  surface.clear();
  graphicsConsole.clear();
}

void Vga::SetMode13h() {
  mode = VideoMode::Vga320x200;
  vgaMemory.fill(0);
  crtc[0x0C] = crtc[0x0D] = crtc[0x08] = 0;
  latchedStart = startLatch_ = 0;
  latchedRowScan = 0;
  LoadDefaultPalette();
  surface.clear();
  SetCursorAddress(0);
  graphicsConsole.clear();
}

void Vga::SetSurfaceMode() {
  mode = VideoMode::Svga640x480;
  surface.assign(size_t(kSurfaceWidth) * kSurfaceHeight, 0);
  LoadDefaultPalette();
  SetCursorAddress(0);
  graphicsConsole.clear();
}

void Vga::Out(uint16_t port, uint8_t value) {
  switch (port) {
    case 0x3C0:
      if (!attrFlipFlop_) {
        attrIndex_ = value & 0x1F;
      } else if (attrIndex_ < attr_.size()) {
        attr_[attrIndex_] = value;
        if (attrIndex_ == 0x10) blinkEnabled = (value & 0x08) != 0;
      }
      attrFlipFlop_ = !attrFlipFlop_;
      break;
    case 0x3C4: seqIndex_ = value & 7; break;
    case 0x3C5: seq_[seqIndex_] = value; break;
    case 0x3C7:
      dacReadIndex_ = value;
      dacComponent_ = 0;
      dacReading_ = true;
      break;
    case 0x3C8:
      dacWriteIndex_ = value;
      dacComponent_ = 0;
      dacReading_ = false;
      break;
    case 0x3C9: WriteDacData(&value, 1); break;
    case 0x3CE: gcIndex_ = value < 9 ? value : 8; break;
    case 0x3CF: gc_[gcIndex_] = value; break;
    case 0x3D4: crtcIndex = value; break;
    case 0x3D5:
      if (crtcIndex < crtc.size()) crtc[crtcIndex] = value;
      break;
    default: break;
  }
}

// The index and component in locals: a store into the DAC could be one to
// them as far as the compiler knows.
void Vga::WriteDacData(const uint8_t* values, size_t count) {
  unsigned index = dacWriteIndex_, component = dacComponent_;
  for (size_t i = 0; i < count; ++i) {
    dac[index * 3 + component] = values[i] & 0x3F;
    if (++component == 3) {
      component = 0;
      index = (index + 1) & 0xFF;
    }
  }
  dacWriteIndex_ = uint8_t(index);
  dacComponent_ = uint8_t(component);
}

uint8_t Vga::In(uint16_t port, Nanos now) {
  switch (port) {
    case 0x3C1: return attrIndex_ < attr_.size() ? attr_[attrIndex_] : 0;
    case 0x3C5: return seq_[seqIndex_];
    case 0x3C6: return 0xFF;
    case 0x3C7: return dacReading_ ? 3 : 0;
    case 0x3C8: return dacWriteIndex_;
    case 0x3C9: {
      const uint8_t v = dac[dacReadIndex_ * 3 + dacComponent_];
      if (++dacComponent_ == 3) {
        dacComponent_ = 0;
        ++dacReadIndex_;
      }
      return v;
    }
    case 0x3CF: return gc_[gcIndex_];
    case 0x3D4: return crtcIndex;
    case 0x3D5: return crtcIndex < crtc.size() ? crtc[crtcIndex] : 0;
    case 0x3DA: {
      attrFlipFlop_ = false;
      const bool vertical = InRetrace(now);
      hretrace_ = !hretrace_;  // display-enable toggles as lines go by
      return uint8_t((vertical ? 0x08 : 0) | ((vertical || hretrace_) ? 0x01 : 0));
    }
    default: return 0xFF;
  }
}

}  // namespace pc
