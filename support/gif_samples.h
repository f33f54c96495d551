// GIF files for the decoder tests and the benchmark: images, giflib's encoder
// and decoder (the oracle), and an LZW encoder of our own for streams giflib
// does not write: a full table kept without a clear code, clear codes
// anywhere, sub-blocks of any length.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace gifsamples {

using Bytes = std::vector<uint8_t>;

// xorshift32: the same numbers on every platform.
class Random {
 public:
  explicit Random(uint32_t seed) : s_(seed ? seed : 1) {}
  uint32_t Next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_;
  }
  int Below(int n) { return int(Next() % uint32_t(n)); }

 private:
  uint32_t s_;
};

inline Bytes Noise(int w, int h, int colours, uint32_t seed, int lowest = 0) {
  Random r(seed);
  Bytes p(size_t(w) * size_t(h));
  for (uint8_t& v : p) v = uint8_t(lowest + r.Below(colours - lowest));
  return p;
}

// A smooth gradient with grain: what a scanned photo gives after dithering.
inline Bytes Photo(int w, int h, int colours, uint32_t seed) {
  Random r(seed);
  Bytes p(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int v = (x * 5 + y * 3) * colours / (w * 5 + h * 3) + r.Below(7) - 3;
      v = v < 0 ? 0 : v >= colours ? colours - 1 : v;
      p[size_t(y) * size_t(w) + size_t(x)] = uint8_t(v);
    }
  return p;
}

// A few flat shapes on a flat ground: drawn art.
inline Bytes FlatArt(int w, int h, int colours) {
  Bytes p(size_t(w) * size_t(h), uint8_t(1 % colours));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t& v = p[size_t(y) * size_t(w) + size_t(x)];
      const int dx = x - w / 3, dy = y - h / 2;
      if (dx * dx + dy * dy < (h / 4) * (h / 4)) v = uint8_t(2 % colours);
      if (x > w / 2 && x < w * 7 / 8 && y > h / 5 && y < h * 3 / 5) v = uint8_t(3 % colours);
      if ((x + y) % 97 < 4) v = uint8_t(4 % colours);
    }
  return p;
}

inline Bytes Palette(int colours, uint32_t seed) {
  Random r(seed);
  Bytes c(size_t(colours) * 3);
  for (uint8_t& v : c) v = uint8_t(r.Next());
  return c;
}

// --- giflib ------------------------------------------------------------------

struct Frame {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  Bytes localColours;  // none when empty
  Bytes pixels;        // display order, width * height
};

inline int BitsFor(size_t colours) {
  int bits = 1;
  while ((size_t(1) << bits) < colours) ++bits;
  return bits;
}

inline ColorMapObject* MakeMap(const Bytes& rgb) {
  const int count = int(rgb.size() / 3);
  ColorMapObject* map = GifMakeMapObject(1 << BitsFor(size_t(count)), nullptr);
  for (int i = 0; i < map->ColorCount; ++i) {
    const bool in = i < count;
    map->Colors[i] = {in ? rgb[size_t(i) * 3] : uint8_t(0), in ? rgb[size_t(i) * 3 + 1] : uint8_t(0),
                      in ? rgb[size_t(i) * 3 + 2] : uint8_t(0)};
  }
  return map;
}

// Encodes with giflib's encoder; a graphic control extension before the image
// when asked. Returns an empty string when giflib refuses.
inline std::string EncodeWithGiflib(int screenWidth, int screenHeight, const Bytes& globalColours, const Frame& f,
                                    bool controlExtension = false) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* data, int n) {
        static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(data), size_t(n));
        return n;
      },
      &error);
  if (!gif) return {};
  ColorMapObject* global = globalColours.empty() ? nullptr : MakeMap(globalColours);
  ColorMapObject* local = f.localColours.empty() ? nullptr : MakeMap(f.localColours);
  EGifSetGifVersion(gif, controlExtension);
  bool ok = EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, global) == GIF_OK;
  if (ok && controlExtension) {
    const uint8_t gce[4] = {0, 10, 0, 0};
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce) == GIF_OK;
  }
  ok = ok && EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local) == GIF_OK;
  std::vector<int> rows;
  if (f.interlaced) {
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = start[pass]; y < f.height; y += step[pass]) rows.push_back(y);
  } else {
    for (int y = 0; y < f.height; ++y) rows.push_back(y);
  }
  Bytes line(size_t(f.width));
  for (int y : rows) {
    if (!ok) break;
    std::memcpy(line.data(), f.pixels.data() + size_t(y) * size_t(f.width), line.size());  // giflib masks it
    ok = EGifPutLine(gif, line.data(), f.width) == GIF_OK;
  }
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  GifFreeMapObject(global);
  GifFreeMapObject(local);
  return ok ? out : std::string();
}

struct Decoded {
  int width = 0, height = 0;
  Bytes pixels;   // display order
  Bytes colours;  // the table in effect (local, else global), 3 bytes an entry
};

// giflib's reading of the first image; false when giflib rejects the file.
inline bool DecodeWithGiflib(const std::string& file, Decoded& out) {
  struct Source {
    const std::string* bytes;
    size_t at;
  } source{&file, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(
      &source,
      [](GifFileType* g, GifByteType* data, int n) {
        auto* s = static_cast<Source*>(g->UserData);
        const size_t take = std::min(size_t(n), s->bytes->size() - s->at);
        std::memcpy(data, s->bytes->data() + s->at, take);
        s->at += take;
        return int(take);
      },
      &error);
  if (!gif) return false;
  const bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
  if (ok) {
    const SavedImage& image = gif->SavedImages[0];
    out.width = image.ImageDesc.Width;
    out.height = image.ImageDesc.Height;
    out.pixels.assign(image.RasterBits, image.RasterBits + size_t(out.width) * size_t(out.height));
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    out.colours.clear();
    for (int i = 0; map && i < map->ColorCount; ++i)
      out.colours.insert(out.colours.end(), {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
  }
  DGifCloseFile(gif, &error);
  return ok;
}

// --- our own LZW encoder --------------------------------------------------------

struct LzwOptions {
  int minCodeSize = 8;
  bool clearWhenFull = true;  // false: the table stays full, codes stay 12 bits wide
  int clearEvery = 0;         // also a clear code after every this many codes
  int clearRepeat = 1;        // clear codes in a row each time
  std::vector<int> blockLengths = {255};  // sub-block lengths, used in turn
};

struct LzwData {
  std::string subBlocks;     // the sub-blocks and the terminator
  std::vector<size_t> codeStarts;  // bit offset of each code in the payload, then the end
};

inline LzwData EncodeLzw(const Bytes& pixels, const LzwOptions& o) {
  const unsigned clear = 1u << o.minCodeSize, end = clear + 1;
  LzwData data;
  std::string payload;
  uint64_t acc = 0;
  int bits = 0;
  size_t total = 0;
  unsigned width = 0, next = 0;
  std::unordered_map<uint32_t, uint16_t> table;
  auto emit = [&](unsigned code) {
    data.codeStarts.push_back(total);
    acc |= uint64_t(code) << bits;
    bits += int(width);
    total += width;
    while (bits >= 8) {
      payload.push_back(char(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  };
  auto clearOut = [&] {
    for (int i = 0; i < o.clearRepeat; ++i) {
      emit(clear);  // the first at the width in use, the rest at the first width
      width = unsigned(o.minCodeSize) + 1;
    }
    next = clear + 2;
    table.clear();
  };
  width = unsigned(o.minCodeSize) + 1;
  clearOut();
  if (!pixels.empty()) {
    unsigned prefix = pixels[0];
    int sinceClear = 0;
    for (size_t i = 1; i < pixels.size(); ++i) {
      const uint32_t key = uint32_t(prefix) << 8 | pixels[i];
      const auto it = table.find(key);
      if (it != table.end()) {
        prefix = it->second;
        continue;
      }
      emit(prefix);
      ++sinceClear;
      if (next < 4096) {
        table.emplace(key, uint16_t(next++));
        if (next > (1u << width) && width < 12) ++width;
      }
      if ((o.clearWhenFull && next == 4096) || (o.clearEvery > 0 && sinceClear >= o.clearEvery)) {
        clearOut();
        sinceClear = 0;
      }
      prefix = pixels[i];
    }
    emit(prefix);
  }
  emit(end);
  data.codeStarts.push_back(total);
  if (bits > 0) payload.push_back(char(acc & 0xFF));

  size_t at = 0, turn = 0;
  while (at < payload.size()) {
    const size_t len = std::min(payload.size() - at, size_t(o.blockLengths[turn++ % o.blockLengths.size()]));
    data.subBlocks.push_back(char(len));
    data.subBlocks.append(payload, at, len);
    at += len;
  }
  data.subBlocks.push_back('\0');
  return data;
}

// A GIF put together by hand around LZW data.
struct Layout {
  uint16_t screenWidth = 320, screenHeight = 200;
  uint8_t screenFlags = 0xF7;  // a global table of 256 entries
  Bytes globalColours;         // written as given
  std::string beforeImage;     // extensions
  uint16_t left = 0, top = 0, width = 320, height = 200;
  uint8_t imageFlags = 0;
  Bytes localColours;
  uint8_t minCodeSize = 8;
  std::string subBlocks;
  std::string trailer = ";";
};

inline void PutWord(std::string& s, uint16_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char(v >> 8));
}

inline std::string Assemble(const Layout& l) {
  std::string s = "GIF89a";
  PutWord(s, l.screenWidth);
  PutWord(s, l.screenHeight);
  s.push_back(char(l.screenFlags));
  s.push_back(0);
  s.push_back(0);
  s.append(l.globalColours.begin(), l.globalColours.end());
  s += l.beforeImage;
  s.push_back(',');
  PutWord(s, l.left);
  PutWord(s, l.top);
  PutWord(s, l.width);
  PutWord(s, l.height);
  s.push_back(char(l.imageFlags));
  s.append(l.localColours.begin(), l.localColours.end());
  s.push_back(char(l.minCodeSize));
  s += l.subBlocks;
  s += l.trailer;
  return s;
}

// A sequential picture with a global table of 2^bits entries, encoded by us.
inline std::string HandMade(int w, int h, int bits, const Bytes& pixels, const LzwOptions& o, const Bytes& colours) {
  Layout l;
  l.screenWidth = l.width = uint16_t(w);
  l.screenHeight = l.height = uint16_t(h);
  l.screenFlags = uint8_t(0x80 | (bits - 1));
  l.globalColours = colours;
  l.globalColours.resize(size_t(3) << bits);
  l.minCodeSize = uint8_t(o.minCodeSize);
  l.subBlocks = EncodeLzw(pixels, o).subBlocks;
  return Assemble(l);
}

// Codes packed least significant bit first, each with its width, in one
// sub-block run: for streams no encoder writes.
inline std::string PackCodes(const std::vector<std::pair<unsigned, unsigned>>& codes) {
  std::string payload;
  uint64_t acc = 0;
  unsigned bits = 0;
  for (auto [code, width] : codes) {
    acc |= uint64_t(code) << bits;
    bits += width;
    while (bits >= 8) {
      payload.push_back(char(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits) payload.push_back(char(acc & 0xFF));
  std::string blocks;
  for (size_t at = 0; at < payload.size(); at += 255) {
    const size_t len = std::min<size_t>(255, payload.size() - at);
    blocks.push_back(char(len));
    blocks.append(payload, at, len);
  }
  blocks.push_back('\0');
  return blocks;
}

}  // namespace gifsamples
