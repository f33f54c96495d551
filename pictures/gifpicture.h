// A GIF picture on the 640x480 256-colour surface of the graphics interface.
#pragma once

#include <cstdint>
#include <string>

namespace qb {

constexpr const char* kTitlePictureFile = "qb-04.007";

class GifPicture {
 public:
  void Init(const std::string& fileName);
  // Brings the surface up, sets the palette, decodes and draws; with beep,
  // a click at the end (660 Hz clean, 110 Hz after any error).
  void Draw(bool beep);
  void Done();

  int16_t errorCode = 0;

 private:
  std::string fileName_;
};

}  // namespace qb
