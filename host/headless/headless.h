// The headless front end: what tests and scripted runs see of the PC.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/hostlink/display.h"

namespace host {

// The picture the monitor shows now, at the mode's native size.
pc::Frame Screenshot();
// Visible text row (1-based), as code page 437 characters.
std::string TextRow(int row);
// Attribute of a visible cell (1-based column and row).
uint8_t TextAttribute(int column, int row);

bool WritePng(const pc::Frame& frame, const std::string& path, std::string* error = nullptr);
// Four bytes a pixel (red, green, blue, alpha), row by row.
bool WriteRgbaPng(int width, int height, const std::vector<uint8_t>& rgba, const std::string& path,
                  std::string* error = nullptr);
bool WriteWav(const std::vector<int16_t>& stereo, int rate, const std::string& path);

}  // namespace host
