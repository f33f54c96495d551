/*
 * Resizes a picture in two passes, first across and then down, by weights that stand for overlap.
 * Scale builds a weight table for each axis when the sizes change, then asks ScaledRow for the
 * source rows under each output row, already scaled across, and mixes them by the vertical
 * weights. Scaled rows with a key stay in a table between calls, while the others sit in a few
 * slots good for one call. The call counter and those slots must therefore be renewed before the
 * first row is fetched.
 */
#include "host/core/frame_scaler.h"

#include <algorithm>
#include <cstring>

namespace host {

// Fits the full width first and falls back to the full height when that comes out too tall. For
// 1920x1080 the height would be 1440, so it becomes 1080, the width 1440 and x 240.
Area FourByThree(int w, int h) {
  int areaW = w, areaH = (w * 3 + 2) / 4;
  if (areaH > h) {
    areaH = h;
    areaW = std::min(w, (h * 4 + 1) / 3);
  }
  return Area{(w - areaW) / 2, (h - areaH) / 2, areaW, areaH};
}

namespace {

// Red and blue in one word, green in another: one multiply covers two
// channels. Weights add up to 256.
inline uint32_t Mix2(uint32_t a, uint32_t b, uint32_t wb) {
  const uint32_t wa = 256 - wb;
  // The added half rounds each channel. With weights totalling 256 a channel reaches at most 255 *
  // 256 + 128 = 65408, so blue never carries into red.
  const uint32_t rb = ((a & 0x00FF00FF) * wa + (b & 0x00FF00FF) * wb + 0x00800080) >> 8;
  const uint32_t g = ((a & 0x0000FF00) * wa + (b & 0x0000FF00) * wb + 0x00008000) >> 8;
  return (rb & 0x00FF00FF) | (g & 0x0000FF00);
}

// Two rows mixed channel by channel (bytes, so that the compiler can do many
// at once, with AVX2 where the processor has it; the same sums as Mix2).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void MixRows(const uint32_t* a, const uint32_t* b, uint32_t wb, uint32_t* dst, size_t pixels) {
  const uint8_t* pa = reinterpret_cast<const uint8_t*>(a);
  const uint8_t* pb = reinterpret_cast<const uint8_t*>(b);
  uint8_t* out = reinterpret_cast<uint8_t*>(dst);
  const uint16_t wa16 = uint16_t(256 - wb), wb16 = uint16_t(wb);
  for (size_t i = 0; i < pixels * 4; ++i) out[i] = uint8_t((pa[i] * wa16 + pb[i] * wb16 + 128) >> 8);
}

inline uint32_t MixN(const uint32_t* const* p, size_t at, const uint16_t* w, int n) {
  uint32_t rb = 0x00800080, g = 0x00008000;
  for (int k = 0; k < n; ++k) {
    const uint32_t v = p[k][at];
    rb += (v & 0x00FF00FF) * w[k];
    g += (v & 0x0000FF00) * w[k];
  }
  return ((rb >> 8) & 0x00FF00FF) | ((g >> 8) & 0x0000FF00);
}

}  // namespace

void FrameScaler::Build(Taps& t, int inSize, int outSize) {
  if (t.inSize == inSize && t.outSize == outSize) return;
  t.inSize = inSize;
  t.outSize = outSize;
  t.first.assign(size_t(outSize), 0);
  t.count.assign(size_t(outSize), 0);
  t.offset.assign(size_t(outSize), 0);
  t.weights.clear();
  // In units where a source pixel is outSize long and an output pixel inSize.
  const int64_t in = inSize, out = outSize;
  // For 3 source pixels onto 2 outputs, a source pixel is 2 long and an output 3. Output 0 covers
  // 2 units of pixel 0 and 1 of pixel 1; the running totals 171 and 256 give weights 171 and 85.
  for (int64_t o = 0; o < out; ++o) {
    const int64_t from = o * in, to = (o + 1) * in;
    const int64_t first = from / out;
    t.first[size_t(o)] = int32_t(first);
    t.offset[size_t(o)] = int32_t(t.weights.size());
    int64_t covered = 0, given = 0;
    for (int64_t i = first; i * out < to && i < in; ++i) {
      covered += std::min(to, (i + 1) * out) - std::max(from, i * out);
      // Rounded as the running total goes, so the weights add up to 256.
      const int64_t upTo = (covered * 256 + in / 2) / in;
      if (upTo > given) {
        // Leading source pixels whose share rounds to zero get no tap; the first one with a weight
        // becomes the start.
        if (t.count[size_t(o)] == 0) t.first[size_t(o)] = int32_t(i);
        t.weights.push_back(uint16_t(upTo - given));
        ++t.count[size_t(o)];
      } else if (t.count[size_t(o)] != 0) {
        t.weights.push_back(0);  // keeps the taps contiguous
        ++t.count[size_t(o)];
      }
      given = upTo;
    }
    // Zero weights at the end add nothing.
    while (t.count[size_t(o)] > 1 && t.weights.back() == 0) {
      t.weights.pop_back();
      --t.count[size_t(o)];
    }
  }
  t.most = 1;
  for (uint8_t c : t.count) t.most = std::max<int>(t.most, c);
  t.second.clear();
  t.secondWeight.clear();
  if (t.most <= 2) {
    t.second.resize(size_t(outSize));
    t.secondWeight.resize(size_t(outSize));
    for (size_t o = 0; o < size_t(outSize); ++o) {
      const bool two = t.count[o] == 2;
      // A lone tap names the same pixel twice with weight 0, so ScaleRow needs no branch and does
      // not read past the row's end.
      t.second[o] = two ? t.first[o] + 1 : t.first[o];
      t.secondWeight[o] = two ? t.weights[size_t(t.offset[o]) + 1] : 0;
    }
  }
}

void FrameScaler::ScaleRow(const uint32_t* src, uint32_t* dst) const {
  const int n = columns_.outSize;
  if (columns_.most <= 2) {
    const int32_t* first = columns_.first.data();
    const int32_t* second = columns_.second.data();
    const uint16_t* weight = columns_.secondWeight.data();
    for (int o = 0; o < n; ++o) dst[o] = Mix2(src[first[o]], src[second[o]], weight[o]);
    return;
  }
  for (int o = 0; o < n; ++o) {
    const uint32_t* p = src + columns_.first[size_t(o)];
    const uint16_t* w = &columns_.weights[size_t(columns_.offset[size_t(o)])];
    uint32_t rb = 0x00800080, g = 0x00008000;
    for (int k = 0; k < columns_.count[size_t(o)]; ++k) {
      rb += (p[k] & 0x00FF00FF) * w[k];
      g += (p[k] & 0x0000FF00) * w[k];
    }
    dst[o] = ((rb >> 8) & 0x00FF00FF) | ((g >> 8) & 0x0000FF00);
  }
}

const uint32_t* FrameScaler::ScaledRow(const pc::Frame& in, int row, uint64_t key,
                                       const std::function<void(int)>& compose) {
  const uint32_t* src = &in.pixels[size_t(row) * size_t(in.width)];
  auto scale = [&](std::vector<uint32_t>& line) {
    // A row found in the table returns before this, so it skips compose too: equal keys must mean
    // equal pixels.
    if (compose) compose(row);
    line.resize(size_t(columns_.outSize));
    ScaleRow(src, line.data());
    return line.data();
  };
  if (key != 0) {
    // The table's size is a power of two (1024, halved as needed), so the mask wraps the probes
    // round its end.
    const size_t mask = kept_.size() - 1;
    Kept* victim = nullptr;
    for (size_t k = 0; k < kProbes; ++k) {
      Kept& slot = kept_[(size_t(key) + k) & mask];
      if (slot.key == key && !slot.row.empty()) {
        slot.used = call_;
        return slot.row.data();
      }
      // Remembers the least recently used slot not touched in this call. Sparing the touched ones
      // keeps valid the row pointers Scale is still mixing from.
      if (slot.used != call_ && (!victim || slot.used < victim->used)) victim = &slot;
    }
    if (victim) {
      victim->key = key;
      victim->used = call_;
      return scale(victim->row);
    }
  }
  // No name, or no slot free in this call: a row for this call alone.
  const size_t slot = size_t(row) % (kMaxTaps + 1);
  // Neighbouring rows fall in different slots, and no more than kMaxTaps are mixed at once, so
  // filling one leaves the others intact. When enlarging, successive output rows find their shared
  // source row here.
  if (ownRow_[slot] != row) {
    ownRow_[slot] = row;
    return scale(own_[slot]);
  }
  return own_[slot].data();
}

void FrameScaler::Scale(const pc::Frame& in, int w, int h, const Area& area, std::vector<uint32_t>& out) {
  out.assign(size_t(w) * size_t(h), 0);
  // An area reaching outside the picture leaves it wholly black.
  if (area.x < 0 || area.y < 0 || area.x + area.w > w || area.y + area.h > h) return;
  Scale(in, area, out.data() + size_t(area.y) * size_t(w) + size_t(area.x), size_t(w));
}

void FrameScaler::Scale(const pc::Frame& in, const Area& area, uint32_t* out, size_t pitch, const uint64_t* rowKeys,
                        const std::function<void(int)>& compose) {
  if (in.width <= 0 || in.height <= 0 || area.w <= 0 || area.h <= 0 ||
      in.pixels.size() < size_t(in.width) * size_t(in.height))
    return;
  if (columns_.inSize != in.width || columns_.outSize != area.w || keptWidth_ != area.w) {
    Build(columns_, in.width, area.w);
    // Room for two frames' rows, in at most 8 MB.
    size_t rows = 1024;
    while (rows > 64 && rows * size_t(area.w) * 4 > (size_t(8) << 20)) rows /= 2;
    // Kept rows fit just one pair of widths, so a change of either empties the table; a new height
    // does not. At 2560 wide, 1024 rows would exceed the limit, so 512 are made.
    kept_.assign(rows, {});
    keptWidth_ = area.w;
  }
  Build(rows_, in.height, area.h);
  // Raised before any lookup, so that new slots, whose used is 0, count as free.
  ++call_;
  // The same row number may hold other pixels in the next call.
  for (int& r : ownRow_) r = -1;
  auto keyOf = [&](int row) { return rowKeys ? rowKeys[row] : 0; };
  const size_t width = size_t(area.w);
  for (int y = 0; y < area.h; ++y) {
    uint32_t* dst = out + size_t(y) * pitch;
    const int first = rows_.first[size_t(y)], count = rows_.count[size_t(y)];
    const uint32_t* a = ScaledRow(in, first, keyOf(first), compose);
    if (count == 1) {
      std::memcpy(dst, a, width * 4);
    } else if (count == 2) {
      const uint32_t* b = ScaledRow(in, first + 1, keyOf(first + 1), compose);
      // Just the second weight is passed; MixRows takes the first as 256 less it.
      MixRows(a, b, rows_.weights[size_t(rows_.offset[size_t(y)]) + 1], dst, width);
    } else {
      const uint32_t* lines[kMaxTaps];
      const int n = std::min(count, kMaxTaps);
      for (int k = 0; k < n; ++k) lines[k] = ScaledRow(in, first + k, keyOf(first + k), compose);
      const uint16_t* weights = &rows_.weights[size_t(rows_.offset[size_t(y)])];
      for (size_t x = 0; x < width; ++x) dst[x] = MixN(lines, x, weights, n);
    }
  }
}

}  // namespace host
