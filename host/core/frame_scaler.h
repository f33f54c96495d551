// Scales a composed frame to another size the way a monitor's tube shows it:
// every source pixel becomes an equal rectangle of the output, and an output
// pixel that straddles the edge of two source pixels gets their colours in
// proportion to its overlap (an area filter). Text cells stay as sharp as
// the output's pixels allow and their rows and columns stay even, which
// neither nearest-neighbour (uneven) nor bilinear (blurred) scaling gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "pc/hostlink/display.h"

namespace host {

// The largest 4:3 rectangle centred in a w x h picture: a VGA monitor shows
// every mode on the same 4:3 tube, so 720x400 text, 320x200 (tall pixels)
// and the 640x480 surface fill the same area.
struct Area {
  int x = 0, y = 0, w = 0, h = 0;
};
Area FourByThree(int w, int h);

class FrameScaler {
 public:
  // An output pixel takes at most this many source pixels along an axis:
  // outputs at least a seventh of the input's size.
  static constexpr int kMaxTaps = 8;

  // Draws `in` scaled into `area` of a w x h picture of 0x00RRGGBB words in
  // `out` (resized to fit); the rest of the picture is black.
  void Scale(const pc::Frame& in, int w, int h, const Area& area, std::vector<uint32_t>& out);
  // Draws `in` scaled to area.w x area.h at `out`, rows `pitch` words apart
  // (area.x and area.y are not used). `rowKeys`, when given, names the
  // content of each source row (0: none; see pc::TextLineNames): a row
  // scaled across once under a name is kept and used again for that name in
  // later frames (a text screen that scrolls, or changes a row, shows the
  // same rows one frame after another).
  // `compose`, when given, is called for a source row before it is first
  // read, for a frame whose rows are made only as they are needed.
  void Scale(const pc::Frame& in, const Area& area, uint32_t* out, size_t pitch,
             const uint64_t* rowKeys = nullptr, const std::function<void(int row)>& compose = {});

 private:
  // For each output position along one axis: the first source pixel and the
  // weights (out of 256) of it and the ones after it.
  struct Taps {
    int inSize = -1, outSize = -1;
    int most = 0;  // the largest count
    std::vector<int32_t> first;
    std::vector<uint8_t> count;
    std::vector<uint16_t> weights;   // count[i] entries each, from offset[i]
    std::vector<int32_t> offset;
    // Where no output takes more than two: the second source pixel and its
    // weight (0 when the output is the first one alone).
    std::vector<int32_t> second;
    std::vector<uint16_t> secondWeight;
  };
  static void Build(Taps& taps, int inSize, int outSize);
  void ScaleRow(const uint32_t* src, uint32_t* dst) const;
  const uint32_t* ScaledRow(const pc::Frame& in, int row, uint64_t key, const std::function<void(int)>& compose);

  Taps columns_, rows_;
  // Rows scaled across, by name: an open-addressed table, a name looked for
  // in a few slots from its own; a slot used in this call is never taken
  // for another row in it (a mix may still need it).
  struct Kept {
    uint64_t key = 0;
    uint64_t used = 0;  // the call that last used it
    std::vector<uint32_t> row;
  };
  static constexpr size_t kProbes = 8;
  std::vector<Kept> kept_;
  int keptWidth_ = -1;
  uint64_t call_ = 0;
  // Rows without a name, scaled for this call only.
  std::vector<uint32_t> own_[kMaxTaps + 1];
  int ownRow_[kMaxTaps + 1];
};

}  // namespace host
