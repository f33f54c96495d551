// The VGA: text and graphics memory, CRT controller, attribute controller,
// DAC and character generator, and the vertical retrace (70 Hz, or paced by
// the host display: see refresh.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/devices/clock.h"
#include "pc/hostlink/display.h"
#include "pc/devices/refresh.h"

namespace pc {

class Vga {
 public:
  Vga();

  // Memory the programs address directly: B800:0000 and A000:0000.
  std::array<uint8_t, kTextMemoryBytes> textMemory{};
  std::array<uint8_t, kVgaMemoryBytes> vgaMemory{};
  std::vector<uint8_t> surface;  // 640x480 of the graphics interface when up

  VideoMode mode = VideoMode::Text80x25;
  std::array<uint8_t, 0x19> crtc{};
  uint8_t crtcIndex = 0;
  Dac dac{};
  std::array<uint8_t, 256 * kFontBytesPerChar> font{};
  bool blinkEnabled = true;

  // Retrace timing: retrace n starts at refresh.Start(n) (n/70 s unless the
  // host display paces it) and lasts two lines.
  static constexpr int kRefreshHz = RefreshClock::kVgaHz;
  static constexpr Nanos kRetraceLength = 63'555;
  RefreshClock refresh;
  Nanos RetraceStart(int64_t n) const { return refresh.Start(n); }
  int64_t FrameAt(Nanos t) const { return refresh.FrameAt(t); }  // last retrace started by t
  bool InRetrace(Nanos t) const;
  Nanos NextRetraceStart(Nanos after) const;  // first start > after
  // Retraces from the next one on come every `periodNanos`, the next one at
  // `next` (not before the last edge processed).
  void Repace(Nanos next, double periodNanos);
  int64_t NextFrameIndex() const { return nextFrame_; }
  // Next latch edge after the last one processed.
  Nanos NextEdge() const;
  bool NextEdgeStartsRetrace() const { return !endPending_; }
  // End of the retrace under way, else of the next one.
  Nanos NextRetraceEnd() const { return (endPending_ ? lastStart_ : RetraceStart(nextFrame_)) + kRetraceLength; }
  // Processes the edge at NextEdge(); returns true when it ended a retrace,
  // which is when the frame it latched can be shown.
  bool ProcessEdge();
  uint64_t Frames() const { return frames_; }

  // The last input status read saw the retrace (see the port bus).
  bool statusSawRetrace = false;

  // What the display shows: the start address latched at the start of the
  // last retrace and the preset row scan latched at its end.
  uint16_t latchedStart = 0;
  uint8_t latchedRowScan = 0;

  // Ports 3C0h-3DFh.
  void Out(uint16_t port, uint8_t value);
  uint8_t In(uint16_t port, Nanos now);
  // count writes to the DAC's data port (3C9h): each as Out takes it, the
  // index moving on after every third.
  void WriteDacData(const uint8_t* values, size_t count);

  // Mode set as the BIOS does it (the graphics interface's driver sets the
  // 640x480 surface).
  void SetTextMode();
  void SetMode13h();
  void SetSurfaceMode();
  // What the console drew on the graphics screen since its mode was set:
  // the host repeats it once the picture is gone.
  std::string graphicsConsole;
  void LoadBuiltinFont();
  void LoadDefaultPalette();
  // Loads `count` characters of `bytesPerChar` scan lines from data into the
  // top scan lines of the cells from `first`; the other lines stay.
  void LoadUserFont(const uint8_t* data, int bytesPerChar, int first, int count);

  uint16_t StartAddress() const { return uint16_t(crtc[0x0C] << 8 | crtc[0x0D]); }
  uint16_t CursorAddress() const { return uint16_t(crtc[0x0E] << 8 | crtc[0x0F]); }
  void SetCursorAddress(uint16_t cell);
  void SetCursorShape(uint8_t start, uint8_t end);  // CRTC 0Ah/0Bh

  static const Dac& DefaultPalette();

 private:
  int64_t nextFrame_ = 0;      // index of the next retrace start to latch
  bool endPending_ = false;    // the current retrace's end is still to come
  uint16_t startLatch_ = 0;    // taken at the start of the retrace under way
  Nanos lastStart_ = 0;        // when the last retrace processed began
  uint64_t frames_ = 0;
  uint8_t dacWriteIndex_ = 0, dacReadIndex_ = 0, dacComponent_ = 0;
  bool dacReading_ = false;
  uint8_t attrIndex_ = 0;
  bool attrFlipFlop_ = false;
  std::array<uint8_t, 0x15> attr_{};
  uint8_t seqIndex_ = 0, gcIndex_ = 0;
  std::array<uint8_t, 8> seq_{};
  std::array<uint8_t, 9> gc_{};
  bool hretrace_ = false;
};

}  // namespace pc
