// The video memory's sizes and modes: names the monitor's picture
// (display.h) and the programs' services (memory.h, graph.h) share.
#pragma once

#include <cstdint>

namespace pc {

constexpr int kTextMemoryBytes = 32768;
constexpr int kVgaMemoryBytes = 65536;
constexpr int kSurfaceWidth = 640;
constexpr int kSurfaceHeight = 480;

enum class VideoMode : uint8_t {
  Text80x25,   // BIOS mode 3
  Vga320x200,  // BIOS mode 13h
  Svga640x480  // the 256-colour surface of the graphics interface
};

}  // namespace pc
