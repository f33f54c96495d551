// The monitor's picture drawn by the terminal itself, for terminals that
// draw images (the kitty graphics protocol, sixel): the frame composed as
// the window composes it, scaled to 4:3 as large as the terminal's cells
// allow, and sent as one image per row of cells, only the rows whose
// pixels changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/terminal/terminal_graphics.h"
#include "pc/hostlink/display.h"

namespace host {

class PixelPainter {
 public:
  explicit PixelPainter(TerminalGraphics protocol = TerminalGraphics::Sixel) : protocol_(protocol) {}
  void SetProtocol(TerminalGraphics protocol) { protocol_ = protocol; }
  // Sixel: how many colours one image may define (the terminal's colour
  // registers).
  void SetColourRegisters(int n) { registers_ = n; }

  // The terminal's size in cells and a cell's in pixels; what it shows is
  // then unknown, so the next frame is sent whole (after a clear).
  void Resize(int cols, int rows, int cellWidth, int cellHeight);
  // The bytes that bring the terminal to this state's picture (empty when
  // nothing changed); valid until the next call.
  const std::string& Paint(const pc::DisplayState& s);

  // Where the picture goes, in cells, and its size in pixels.
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  void Layout();
  void Scale(const pc::Frame& frame);

  TerminalGraphics protocol_;
  int registers_ = 256;
  int cols_ = 80, rows_ = 25, cellW_ = 8, cellH_ = 16;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool cleared_ = false;  // the screen was cleared since the last Resize
  pc::Frame frame_;
  std::vector<uint32_t> want_, shown_;  // the picture's pixels, 0x00RRGGBB; shown_ empty: unknown
  std::string out_;
};

// One image of `w` x `h` pixels (0x00RRGGBB, row after row, `pitch` pixels
// apart) in sixel, at the cursor: colour registers for the colours it has
// (at most `registers`, others drawn in the nearest of those), bands of six
// rows with runs compressed.
void AppendSixel(std::string& out, const uint32_t* pixels, int w, int h, size_t pitch, int registers);

// The same as a kitty graphics protocol image with id `id`, placed at the
// cursor (which does not move), its RGB data zlib-compressed and sent in
// chunks of base64.
void AppendKittyImage(std::string& out, const uint32_t* pixels, int w, int h, size_t pitch, uint32_t id);

}  // namespace host
