// The graphics interface: a loadable-driver graphics library with the SVGA
// 256-colour driver "svga256", showing a 640x480 surface in 256 colours.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "pc/hostlink/videomemory.h"

namespace pc::graph {

enum Result : int {
  grOk = 0,
  grNoInitGraph = -1,
  grNotDetected = -2,
  grFileNotFound = -3,
  grInvalidDriver = -4,
  grNoLoadMem = -5,
  grInvalidMode = -10,
  grError = -11,
};

// Registers a driver by name; returns its driver number, or grError.
int InstallUserDriver(const std::string& name);
// Brings up the driver's mode; on failure `driver` gets the result code.
void InitGraph(int& driver, int& mode, const std::string& driverDirectory);
int GraphResult();  // result of the last operation, then grOk
std::string GraphErrorMsg(int code);
void SetRGBPalette(int colour, int red, int green, int blue);  // 0..63 each
// Pictures call it for every pixel, so it is inline.
inline void PutPixel(int x, int y, uint8_t colour);
uint8_t GetPixel(int x, int y);
int GetMaxX();
int GetMaxY();
void CloseGraph();  // back to the text mode in use before InitGraph

// Forget registered drivers (power-on state).
void Reset();

namespace detail {
// The surface's pixels while the driver is up, else null. A mode set behind
// the driver's back empties the surface but keeps its buffer, so a late
// pixel lands there unseen, as it did in the card's memory.
extern uint8_t* g_upPixels;
}  // namespace detail

// The place is tested before the pointer is loaded: in a caller's loop over
// a row the row's test is then made once, and each pixel is a compare, a
// load and a store (the pointer is loaded for each, as a store of a byte
// may change it as far as the compiler knows).
inline void PutPixel(int x, int y, uint8_t colour) {
  if (unsigned(x) >= unsigned(kSurfaceWidth) || unsigned(y) >= unsigned(kSurfaceHeight)) return;
  uint8_t* pixels = detail::g_upPixels;
  if (!pixels) return;
  pixels[size_t(y) * kSurfaceWidth + size_t(x)] = colour;
}

// PutPixel(x, y, row[x]) for each x below count, as one copy of the part
// of the row that lies on the surface.
inline void PutRow(int y, const uint8_t* row, int count) {
  if (unsigned(y) >= unsigned(kSurfaceHeight) || count <= 0) return;
  uint8_t* pixels = detail::g_upPixels;
  if (!pixels) return;
  std::memcpy(pixels + size_t(y) * kSurfaceWidth, row, size_t(std::min(count, int(kSurfaceWidth))));
}

}  // namespace pc::graph
