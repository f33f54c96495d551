#include "host/browser/browser_picture.h"

#include <cstring>

namespace host {

namespace {

// 0x00RRGGBB to the bytes R, G, B, 255 (a little-endian word), two pixels
// to a 64-bit word: a picture a frame is 288,000 pixels.
void ToRgba(const uint32_t* in, size_t n, uint32_t* out) {
  size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    uint64_t p;
    std::memcpy(&p, in + i, sizeof p);
    p = 0xFF000000FF000000ull | ((p & 0x000000FF000000FFull) << 16) | (p & 0x0000FF000000FF00ull) |
        ((p >> 16) & 0x000000FF000000FFull);
    std::memcpy(out + i, &p, sizeof p);
  }
  for (; i < n; ++i) {
    const uint32_t p = in[i];
    out[i] = 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
  }
}

size_t SlotOf(uint64_t name) { return size_t(name >> 40); }

}  // namespace

void BrowserPicture::KeepNames() {
  slots_.assign(kSlots, Slot{});
  for (int y = 0; y < int(names_.size()); ++y) {
    for (size_t i = SlotOf(names_[y]);; ++i) {
      Slot& slot = slots_[i % kSlots];
      if (slot.name == names_[y]) break;  // a line like it is there already
      if (slot.name == 0) {
        slot = {names_[y], y};
        break;
      }
    }
  }
}

int BrowserPicture::FindLine(uint64_t name) const {
  for (size_t i = SlotOf(name);; ++i) {
    const Slot& slot = slots_[i % kSlots];
    if (slot.name == name) return slot.line;
    if (slot.name == 0) return -1;
  }
}

void BrowserPicture::Make(const pc::DisplayState& state) {
  if (state.mode != pc::VideoMode::Text80x25) {
    pc::ComposeFrame(state, frame_);
    rgba_.resize(frame_.pixels.size());
    ToRgba(frame_.pixels.data(), frame_.pixels.size(), rgba_.data());
    width_ = frame_.width;
    height_ = frame_.height;
    text_ = false;
    return;
  }
  const int width = pc::kTextColumns * pc::kCellWidth, height = pc::kTextRows * pc::kCellHeight;
  const size_t row = size_t(width);
  nextNames_.resize(size_t(height));
  pc::TextLineNames(state, nextNames_.data());
  next_.resize(row * size_t(height));
  // The lines the last picture had are copied, a run of them that lay
  // together (a scroll) at once; the runs of the others are composed.
  int from = -1;          // the run of lines to compose
  int copyTo = -1, copyFrom = 0, copied = 0;  // the run of lines to copy
  const auto copy = [&] {
    if (copied > 0)
      std::memcpy(&next_[size_t(copyTo) * row], &rgba_[size_t(copyFrom) * row], size_t(copied) * row * sizeof(uint32_t));
    copied = 0;
  };
  for (int y = 0; y <= height; ++y) {
    const int had = y < height && text_ ? FindLine(nextNames_[size_t(y)]) : -1;
    if (y < height && had < 0) {
      copy();
      if (from < 0) from = y;
      continue;
    }
    if (from >= 0) {
      pc::ComposeTextLines(state, from, y, frame_);
      ToRgba(&frame_.pixels[size_t(from) * row], size_t(y - from) * row, &next_[size_t(from) * row]);
      from = -1;
    }
    if (y == height) break;
    if (copied > 0 && had != copyFrom + copied) copy();
    if (copied == 0) {
      copyTo = y;
      copyFrom = had;
    }
    ++copied;
  }
  copy();
  rgba_.swap(next_);
  names_.swap(nextNames_);
  width_ = width;
  height_ = height;
  text_ = true;
  KeepNames();
}

}  // namespace host
