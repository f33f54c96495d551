// The picture as the page's canvas takes it: R, G, B, 255 bytes a pixel.
// Pure, so it tests outside a browser.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/hostlink/display.h"

namespace host {

class BrowserPicture {
 public:
  // Makes the picture `state` shows. In text mode the lines the last
  // picture had are taken from it where they come again (pc::TextLineNames):
  // an article scrolling composes only the lines that come into view.
  void Make(const pc::DisplayState& state);
  const uint8_t* Rgba() const { return reinterpret_cast<const uint8_t*>(rgba_.data()); }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  // Where each of the last picture's lines is, by name: open addressing.
  static constexpr size_t kSlots = 1024;
  struct Slot {
    uint64_t name = 0;
    int line = 0;
  };
  void KeepNames();
  int FindLine(uint64_t name) const;

  pc::Frame frame_;
  std::vector<uint32_t> rgba_, next_;
  int width_ = 0, height_ = 0;
  bool text_ = false;  // rgba_ is a text picture with these line names
  std::vector<uint64_t> names_, nextNames_;
  std::vector<Slot> slots_;
};

}  // namespace host
