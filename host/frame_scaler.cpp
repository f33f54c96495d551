#include "host/frame_scaler.h"

#include <algorithm>
#include <cstring>

namespace host {

Area FourByThree(int w, int h) {
  int areaW = w, areaH = (w * 3 + 2) / 4;
  if (areaH > h) {
    areaH = h;
    areaW = std::min(w, (h * 4 + 1) / 3);
  }
  return Area{(w - areaW) / 2, (h - areaH) / 2, areaW, areaH};
}

namespace {

// Mixes pixels by weights that add up to 256: red and blue in one word,
// green in another, so one multiply covers two channels.
inline uint32_t Mix(const uint32_t* p, size_t stride, const uint16_t* w, int n) {
  uint32_t rb = 0x00800080, g = 0x00008000;
  for (int k = 0; k < n; ++k) {
    const uint32_t v = p[size_t(k) * stride];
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
        if (t.count[size_t(o)] == 0) t.first[size_t(o)] = int32_t(i);
        t.weights.push_back(uint16_t(upTo - given));
        ++t.count[size_t(o)];
      } else if (t.count[size_t(o)] != 0) {
        t.weights.push_back(0);  // keeps the taps contiguous
        ++t.count[size_t(o)];
      }
      given = upTo;
    }
  }
}

void FrameScaler::ScaleRow(const uint32_t* src, uint32_t* dst) const {
  const int n = columns_.outSize;
  for (int o = 0; o < n; ++o) {
    const uint32_t* p = src + columns_.first[size_t(o)];
    const int count = columns_.count[size_t(o)];
    dst[o] = count == 1 ? *p : Mix(p, 1, &columns_.weights[size_t(columns_.offset[size_t(o)])], count);
  }
}

void FrameScaler::Scale(const pc::Frame& in, int w, int h, const Area& area, std::vector<uint32_t>& out) {
  out.assign(size_t(w) * size_t(h), 0);
  if (in.width <= 0 || in.height <= 0 || area.w <= 0 || area.h <= 0 ||
      in.pixels.size() < size_t(in.width) * size_t(in.height))
    return;
  Build(columns_, in.width, area.w);
  Build(rows_, in.height, area.h);
  // Each source row is scaled across once and kept while the output rows
  // that need it are made.
  int most = 1;
  for (uint8_t c : rows_.count) most = std::max<int>(most, c);
  const size_t keep = size_t(most) + 1;
  if (lines_.size() != keep) {
    lines_.assign(keep, {});
    lineSource_.assign(keep, -1);
  }
  for (auto& line : lines_) line.resize(size_t(area.w));
  std::fill(lineSource_.begin(), lineSource_.end(), -1);
  auto scaled = [&](int row) -> const uint32_t* {
    const size_t slot = size_t(row) % keep;
    if (lineSource_[slot] != row) {
      ScaleRow(&in.pixels[size_t(row) * size_t(in.width)], lines_[slot].data());
      lineSource_[slot] = row;
    }
    return lines_[slot].data();
  };
  for (int y = 0; y < area.h; ++y) {
    uint32_t* dst = &out[size_t(area.y + y) * size_t(w) + size_t(area.x)];
    const int first = rows_.first[size_t(y)], count = rows_.count[size_t(y)];
    if (count == 1) {
      std::memcpy(dst, scaled(first), size_t(area.w) * 4);
      continue;
    }
    const uint16_t* weights = &rows_.weights[size_t(rows_.offset[size_t(y)])];
    const uint32_t* lines[kMaxTaps];
    const int n = std::min(count, kMaxTaps);
    for (int k = 0; k < n; ++k) lines[k] = scaled(first + k);
    for (int x = 0; x < area.w; ++x) {
      uint32_t rb = 0x00800080, g = 0x00008000;
      for (int k = 0; k < n; ++k) {
        const uint32_t v = lines[k][x];
        rb += (v & 0x00FF00FF) * weights[k];
        g += (v & 0x0000FF00) * weights[k];
      }
      dst[x] = ((rb >> 8) & 0x00FF00FF) | ((g >> 8) & 0x0000FF00);
    }
  }
}

}  // namespace host
