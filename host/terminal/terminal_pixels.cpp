#include "host/terminal/terminal_pixels.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

// Kitty: data chunks of at most 4096 base64 characters.
constexpr size_t kKittyChunk = 4096;
// Kitty: the image of the picture's strip n has this id plus n.
constexpr uint32_t kFirstImageId = 0x51420000;

void AppendNumber(std::string& out, unsigned n) {
  char buf[16];
  const int len = std::snprintf(buf, sizeof buf, "%u", n);
  out.append(buf, size_t(len));
}

// A run of one sixel character, compressed where that is shorter.
void AppendRun(std::string& out, char c, unsigned n) {
  if (n >= 4) {
    out += '!';
    AppendNumber(out, n);
    out += c;
  } else {
    out.append(n, c);
  }
}

// The colours of a strip, most used first, and each pixel's register.
struct StripPalette {
  std::vector<uint32_t> colours;   // register -> colour
  std::vector<uint8_t> registerOf;  // pixel -> register
};

int Distance(uint32_t a, uint32_t b) {
  const int dr = int(a >> 16) - int(b >> 16), dg = int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF),
            db = int(a & 0xFF) - int(b & 0xFF);
  return dr * dr + dg * dg + db * db;
}

void BuildPalette(const uint32_t* pixels, int w, int h, size_t pitch, int registers, StripPalette& p) {
  // Open addressing over the colours met: a frame's come from the DAC's
  // 256, so there is always room.
  constexpr size_t kSlots = 1024;
  std::array<uint32_t, kSlots> key;
  std::array<uint32_t, kSlots> count{};
  std::array<uint16_t, kSlots> index{};
  key.fill(0xFFFFFFFF);
  std::vector<uint32_t> colours;
  std::vector<uint16_t> pixelColour(size_t(w) * size_t(h));
  size_t slot = 0;
  uint32_t last = 0xFFFFFFFF;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = pixels + size_t(y) * pitch;
    for (int x = 0; x < w; ++x) {
      const uint32_t c = row[x] & 0xFFFFFF;
      if (c != last) {
        slot = (c * 2654435761u) >> 22;
        while (key[slot] != 0xFFFFFFFF && key[slot] != c) slot = (slot + 1) & (kSlots - 1);
        if (key[slot] == 0xFFFFFFFF) {
          if (colours.size() >= kSlots / 2) {
            slot = (last * 2654435761u) >> 22;  // more than one DAC has: drawn as the colour before
            while (key[slot] != last) slot = (slot + 1) & (kSlots - 1);
          } else {
            key[slot] = c;
            index[slot] = uint16_t(colours.size());
            colours.push_back(c);
          }
        }
        last = key[slot];
      }
      ++count[slot];
      pixelColour[size_t(y) * size_t(w) + size_t(x)] = index[slot];
    }
  }
  // Registers for the most used colours; the rest drawn in the nearest.
  std::vector<uint32_t> uses(colours.size());
  for (size_t k = 0; k < kSlots; ++k)
    if (key[k] != 0xFFFFFFFF) uses[index[k]] = count[k];
  std::vector<int> order(colours.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  const size_t kept = std::min(colours.size(), size_t(std::max(1, registers)));
  if (kept < colours.size())
    std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(kept), order.end(),
                      [&](int a, int b) { return uses[size_t(a)] > uses[size_t(b)]; });
  std::vector<uint8_t> registerOfColour(colours.size());
  p.colours.clear();
  for (size_t r = 0; r < kept; ++r) {
    registerOfColour[size_t(order[r])] = uint8_t(r);
    p.colours.push_back(colours[size_t(order[r])]);
  }
  for (size_t i = kept; i < order.size(); ++i) {
    const uint32_t c = colours[size_t(order[i])];
    size_t best = 0;
    for (size_t r = 1; r < kept; ++r)
      if (Distance(c, p.colours[r]) < Distance(c, p.colours[best])) best = r;
    registerOfColour[size_t(order[i])] = uint8_t(best);
  }
  p.registerOf.resize(pixelColour.size());
  for (size_t i = 0; i < pixelColour.size(); ++i) p.registerOf[i] = registerOfColour[pixelColour[i]];
}

void AppendBase64(std::string& out, const uint8_t* data, size_t n) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (i < n) {
    const uint32_t v = uint32_t(data[i]) << 16 | (i + 1 < n ? uint32_t(data[i + 1]) << 8 : 0);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < n ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
}

// Every cell black, written out: the margins beside the picture (and the
// parts of cells it does not cover) are the monitor's black bars, whatever
// the terminal's own background is, and on terminals that do not erase in
// the current colour as well.
void AppendBlackCells(std::string& out, int cols, int rows) {
  out += "\x1b[0;48;2;0;0;0m";
  for (int r = 0; r < rows; ++r) {
    char move[32];
    std::snprintf(move, sizeof move, "\x1b[%d;1H", r + 1);
    out += move;
    out.append(size_t(cols), ' ');
  }
  out += "\x1b[0m";
}

}  // namespace

void AppendSixel(std::string& out, const uint32_t* pixels, int w, int h, size_t pitch, int registers) {
  if (w <= 0 || h <= 0) return;
  StripPalette palette;
  BuildPalette(pixels, w, h, pitch, std::min(registers, 256), palette);
  // P2 = 1: pixels no colour sets stay as they are (the rows past the
  // image's last in its last band of six); 1:1 pixels, its size given.
  out += "\x1bP0;1;0q\"1;1;";
  AppendNumber(out, unsigned(w));
  out += ';';
  AppendNumber(out, unsigned(h));
  for (size_t r = 0; r < palette.colours.size(); ++r) {
    const uint32_t c = palette.colours[r];
    out += '#';
    AppendNumber(out, unsigned(r));
    out += ";2;";
    AppendNumber(out, ((c >> 16) * 100 + 127) / 255);
    out += ';';
    AppendNumber(out, (((c >> 8) & 0xFF) * 100 + 127) / 255);
    out += ';';
    AppendNumber(out, ((c & 0xFF) * 100 + 127) / 255);
  }
  const size_t registersUsed = palette.colours.size();
  std::vector<uint8_t> bits(size_t(w) * registersUsed);
  std::vector<int> first(registersUsed), last(registersUsed);
  for (int band = 0; band < h; band += 6) {
    const int rowsHere = std::min(6, h - band);
    std::fill(bits.begin(), bits.end(), uint8_t(0));
    std::fill(first.begin(), first.end(), w);
    std::fill(last.begin(), last.end(), -1);
    for (int dy = 0; dy < rowsHere; ++dy) {
      const uint8_t* reg = palette.registerOf.data() + size_t(band + dy) * size_t(w);
      for (int x = 0; x < w; ++x) {
        const size_t r = reg[x];
        bits[r * size_t(w) + size_t(x)] |= uint8_t(1 << dy);
        first[r] = std::min(first[r], x);
        last[r] = std::max(last[r], x);
      }
    }
    bool firstColour = true;
    for (size_t r = 0; r < registersUsed; ++r) {
      if (last[r] < 0) continue;
      if (!firstColour) out += '$';  // back to the band's start for the next colour
      firstColour = false;
      out += '#';
      AppendNumber(out, unsigned(r));
      const uint8_t* line = bits.data() + r * size_t(w);
      // Columns before the colour's first are left alone by a run of empty sixels.
      if (first[r] > 0) AppendRun(out, '?', unsigned(first[r]));
      for (int x = first[r]; x <= last[r];) {
        const uint8_t v = line[x];
        int end = x + 1;
        while (end <= last[r] && line[end] == v) ++end;
        AppendRun(out, char(63 + v), unsigned(end - x));
        x = end;
      }
    }
    if (band + 6 < h) out += '-';
  }
  out += "\x1b\\";
}

void AppendKittyImage(std::string& out, const uint32_t* pixels, int w, int h, size_t pitch, uint32_t id) {
  if (w <= 0 || h <= 0) return;
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  uint8_t* to = rgb.data();
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = pixels + size_t(y) * pitch;
    for (int x = 0; x < w; ++x) {
      *to++ = uint8_t(row[x] >> 16);
      *to++ = uint8_t(row[x] >> 8);
      *to++ = uint8_t(row[x]);
    }
  }
  uLongf packedSize = compressBound(uLong(rgb.size()));
  std::vector<uint8_t> packed(packedSize);
  const bool zipped = compress2(packed.data(), &packedSize, rgb.data(), uLong(rgb.size()), 1) == Z_OK;
  const uint8_t* data = zipped ? packed.data() : rgb.data();
  const size_t size = zipped ? size_t(packedSize) : rgb.size();
  std::string b64;
  b64.reserve((size + 2) / 3 * 4);
  AppendBase64(b64, data, size);
  for (size_t at = 0; at < b64.size() || at == 0; at += kKittyChunk) {
    const bool more = at + kKittyChunk < b64.size();
    out += "\x1b_G";
    if (at == 0) {
      // Transmitted and shown at once, replacing the image of that id; no
      // answers; the cursor stays.
      out += "a=T,q=2,C=1,f=24,s=";
      AppendNumber(out, unsigned(w));
      out += ",v=";
      AppendNumber(out, unsigned(h));
      out += ",i=";
      AppendNumber(out, id);
      out += ",p=1";
      if (zipped) out += ",o=z";
      out += ',';
    }
    out += more ? "m=1" : "m=0";
    out += ';';
    out.append(b64, at, kKittyChunk);
    out += "\x1b\\";
    if (b64.empty()) break;
  }
}

void PixelPainter::Resize(int cols, int rows, int cellWidth, int cellHeight) {
  cols_ = std::clamp(cols, 1, kMaxScreenWidth);
  rows_ = std::clamp(rows, 1, kMaxScreenHeight);
  // Whatever the caller was told, the picture stays within a real screen.
  cellW_ = std::clamp(cellWidth, 1, kMaxCellWidth);
  cellH_ = std::clamp(cellHeight, 1, kMaxCellHeight);
  shown_.clear();
  cleared_ = false;
  Layout();
}

// 4:3 as large as fits, in whole cells' room, centred by whole cells. A
// sixel image on the last row would scroll the screen, so sixel leaves it.
void PixelPainter::Layout() {
  const int usableRows = protocol_ == TerminalGraphics::Sixel ? std::max(1, rows_ - 1) : rows_;
  const int areaW = std::min(cols_ * cellW_, kMaxScreenWidth);
  const int areaH = std::min(usableRows * cellH_, kMaxScreenHeight);
  width_ = std::min(areaW, areaH * 4 / 3);
  height_ = width_ * 3 / 4;
  const int cellsW = (width_ + cellW_ - 1) / cellW_, cellsH = (height_ + cellH_ - 1) / cellH_;
  left_ = std::max(0, (cols_ - cellsW) / 2);
  top_ = std::max(0, (usableRows - cellsH) / 2);
}

// The frame onto the picture, each picture pixel the frame pixel it lands
// on: text cells stay sharp and every colour is one of the frame's.
void PixelPainter::Scale(const pc::Frame& frame) {
  want_.resize(size_t(width_) * size_t(height_));
  if (frame.width <= 0 || frame.height <= 0) {
    std::fill(want_.begin(), want_.end(), 0u);
    return;
  }
  std::vector<int> xFrom(static_cast<size_t>(width_));
  for (int x = 0; x < width_; ++x) xFrom[size_t(x)] = int(int64_t(x) * frame.width / width_);
  int lastSource = -1;
  for (int y = 0; y < height_; ++y) {
    const int sy = int(int64_t(y) * frame.height / height_);
    uint32_t* row = want_.data() + size_t(y) * size_t(width_);
    if (sy == lastSource) {
      std::memcpy(row, row - width_, size_t(width_) * sizeof(uint32_t));
      continue;
    }
    const uint32_t* src = frame.pixels.data() + size_t(sy) * size_t(frame.width);
    for (int x = 0; x < width_; ++x) row[x] = src[xFrom[size_t(x)]];
    lastSource = sy;
  }
}

const std::string& PixelPainter::Paint(const pc::DisplayState& s) {
  out_.clear();
  if (width_ <= 0 || height_ <= 0) return out_;
  pc::ComposeFrame(s, frame_);
  Scale(frame_);
  const bool whole = shown_.size() != want_.size();
  if (!cleared_) {
    // What a resize left (text, images placed elsewhere) goes first.
    out_ += protocol_ == TerminalGraphics::Kitty ? "\x1b_Ga=d,d=A,q=2\x1b\\\x1b[2J" : "\x1b[2J";
    AppendBlackCells(out_, cols_, rows_);
    cleared_ = true;
  }
  uint32_t strip = 0;
  for (int y = 0; y < height_; y += cellH_, ++strip) {
    const int h = std::min(cellH_, height_ - y);
    const size_t at = size_t(y) * size_t(width_), n = size_t(h) * size_t(width_);
    if (!whole && std::memcmp(want_.data() + at, shown_.data() + at, n * sizeof(uint32_t)) == 0) continue;
    char move[32];
    std::snprintf(move, sizeof move, "\x1b[%d;%dH", top_ + int(strip) + 1, left_ + 1);
    out_ += move;
    if (protocol_ == TerminalGraphics::Kitty)
      AppendKittyImage(out_, want_.data() + at, width_, h, size_t(width_), kFirstImageId + strip);
    else
      AppendSixel(out_, want_.data() + at, width_, h, size_t(width_), registers_);
  }
  shown_ = want_;
  if (!out_.empty()) out_ = "\x1b[?2026h" + out_ + "\x1b[?2026l";
  return out_;
}

}  // namespace host
