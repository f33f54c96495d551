// Build step: makes the font file, six 8x14 character sets, from one
// glyph source per set.
//
//   fonts_build OUTPUT SET0.txt ... SET5.txt
//
// Every set starts as the built-in VGA font cut to its top 14 scan lines: the
// character generator keeps the built-in lines 14 and 15 under a loaded set,
// so a character a set does not redraw looks exactly as in the built-in font,
// and the box-drawing, block and shade pieces (0xB0-0xDF), which a set may
// not redraw, still join up across rows. A source then draws the letters,
// digits and punctuation of its style:
//
//   # a comment (outside a block)
//   outline                  the set's drawn glyphs are outlined (see Outline)
//   glyphs A B C é 0x7F      a block: 14 rows follow, each holding the glyphs'
//   ..##.... ######.. ...    rows side by side, 8 pixels and a space apart
//   accents é ü Ç            a block of accents alone, for the letters below
//
// Glyph names are one UTF-8 character each (its code page 437 code) or a hex
// code. Accented letters not drawn are composed from the set's own letter and
// its accent (from an accents block, else the built-in font's), and the
// inverted ? and ! from the set's own.
//
// The file holds the sets at 0, 3584, 7312, 11040, 14768 and 18496; the 144
// bytes after each of the sets 1 to 4 are zero.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/core/cp437.h"
#include "pc/devices/builtin_font.h"

namespace {

constexpr int kRows = 14;
constexpr int kSets = 6;
constexpr int kSetBytes = 256 * kRows;
constexpr int kOffsets[kSets] = {0, 3584, 7312, 11040, 14768, 18496};
constexpr int kFileBytes = 18496 + kSetBytes;

using Glyph = std::array<uint8_t, kRows>;  // bit 7 is the leftmost pixel
using Set = std::array<Glyph, 256>;

[[noreturn]] void Fail(const std::string& msg) { throw std::runtime_error(msg); }

Glyph Builtin(int code) {
  Glyph g{};
  for (int r = 0; r < kRows; ++r) g[size_t(r)] = pc::kBuiltinFont8x16[code * 16 + r];
  return g;
}

bool IsBoxPiece(int code) { return code >= 0xB0 && code <= 0xDF; }

int TopRow(const Glyph& g) {
  for (int r = 0; r < kRows; ++r)
    if (g[size_t(r)]) return r;
  return kRows;
}

// The glyph ringed by a one-pixel halo, its own pixels left dark: a letter
// drawn as a thin skeleton becomes a hollow one.
Glyph Outline(const Glyph& skeleton) {
  Glyph out{};
  for (int r = 0; r < kRows; ++r) {
    uint8_t grown = 0;
    for (int dr = -1; dr <= 1; ++dr) {
      const int s = r + dr;
      if (s < 0 || s >= kRows) continue;
      const uint8_t row = skeleton[size_t(s)];
      grown |= uint8_t(row | row << 1 | row >> 1);
    }
    out[size_t(r)] = uint8_t(grown & ~skeleton[size_t(r)]);
  }
  return out;
}

// Drops one row of the glyph's body (one that repeats the row under it, else
// its middle row) and moves what is above it down: a capital makes room for
// an accent over it.
Glyph Squash(const Glyph& g) {
  const int top = TopRow(g);
  int bottom = kRows - 1;
  while (bottom > top && !g[size_t(bottom)]) --bottom;
  int drop = -1;
  const int middle = (top + bottom) / 2;
  for (int r = top + 1; r < bottom; ++r) {
    if (g[size_t(r)] == g[size_t(r + 1)] && (drop < 0 || std::abs(r - middle) < std::abs(drop - middle)))
      drop = r;
  }
  if (drop < 0) drop = middle;
  Glyph out = g;
  for (int r = drop; r > 0; --r) out[size_t(r)] = out[size_t(r - 1)];
  out[0] = 0;
  return out;
}

// The glyph without what stands above its first gap row (the dot of i).
Glyph Dotless(const Glyph& g) {
  Glyph out = g;
  const int top = TopRow(g);
  int gap = top;
  while (gap < kRows && g[size_t(gap)]) ++gap;
  if (gap >= 7) return out;  // no dot over the x-height
  for (int r = 0; r < gap; ++r) out[size_t(r)] = 0;
  return out;
}

struct Accented {
  int code;
  char base;
  int from, to;  // the accent's rows in the built-in glyph
  bool below;    // a cedilla
};

// Rows 12 and 13 hold the cedillas; the built-in line 14 ends them.
constexpr Accented kAccented[] = {
    {0x80, 'C', 12, 13, true},  {0x81, 'u', 0, 3, false}, {0x82, 'e', 0, 3, false},
    {0x83, 'a', 0, 3, false},   {0x84, 'a', 0, 3, false}, {0x85, 'a', 0, 3, false},
    {0x86, 'a', 0, 3, false},   {0x87, 'c', 12, 13, true}, {0x88, 'e', 0, 3, false},
    {0x89, 'e', 0, 3, false},   {0x8A, 'e', 0, 3, false}, {0x8B, 'i', 0, 3, false},
    {0x8C, 'i', 0, 3, false},   {0x8D, 'i', 0, 3, false}, {0x8E, 'A', 0, 1, false},
    {0x8F, 'A', 0, 2, false},   {0x90, 'E', 0, 1, false}, {0x93, 'o', 0, 3, false},
    {0x94, 'o', 0, 3, false},   {0x95, 'o', 0, 3, false}, {0x96, 'u', 0, 3, false},
    {0x97, 'u', 0, 3, false},   {0x98, 'y', 0, 3, false}, {0x99, 'O', 0, 1, false},
    {0x9A, 'U', 0, 1, false},   {0xA0, 'a', 0, 3, false}, {0xA1, 'i', 0, 3, false},
    {0xA2, 'o', 0, 3, false},   {0xA3, 'u', 0, 3, false}, {0xA4, 'n', 0, 3, false},
    {0xA5, 'N', 0, 1, false},
};

// A drawn accent stands where it is drawn; the built-in one is taken from
// rows a.from to a.to of the built-in glyph.
Glyph Compose(const Glyph& letter, const Accented& a, const Glyph* drawn) {
  const Glyph source = drawn ? *drawn : Builtin(a.code);
  Glyph out = a.base == 'i' ? Dotless(letter) : letter;
  int first = drawn ? 0 : a.from, last = drawn ? kRows - 1 : a.to;
  if (a.below) {
    for (int r = first; r <= last; ++r) out[size_t(r)] |= source[size_t(r)];
    return out;
  }
  while (first <= last && !source[size_t(first)]) ++first;
  while (last >= first && !source[size_t(last)]) --last;
  if (first > last) return out;
  const int height = last - first + 1;
  // One blank row between accent and letter, squashing the letter if need be.
  for (int guard = 0; TopRow(out) < height + 1 && guard < kRows; ++guard) out = Squash(out);
  const int at = std::min(first, TopRow(out) - 1 - height);
  for (int r = 0; r < height; ++r)
    if (at + r >= 0) out[size_t(at + r)] |= source[size_t(first + r)];
  return out;
}

// The glyph turned upside down within its own bounding box.
Glyph Inverted(const Glyph& g) {
  int top = TopRow(g), bottom = kRows - 1, left = 7, right = 0;
  while (bottom > top && !g[size_t(bottom)]) --bottom;
  for (int r = top; r <= bottom; ++r)
    for (int c = 0; c < 8; ++c)
      if (g[size_t(r)] & (0x80 >> c)) {
        left = std::min(left, c);
        right = std::max(right, c);
      }
  Glyph out{};
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c)
      if (g[size_t(r)] & (0x80 >> c)) out[size_t(top + bottom - r)] |= uint8_t(0x80 >> (left + right - c));
  return out;
}

int ParseName(const std::string& token, const std::string& where) {
  if (token.size() == 4 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
    size_t used = 0;
    int code = -1;
    try {
      code = std::stoi(token.substr(2), &used, 16);
    } catch (const std::exception&) {
    }
    if (used == 2 && code >= 0 && code < 256) return code;
  }
  size_t pos = 0;
  const char32_t ch = host::DecodeUtf8(token, pos);
  const int code = host::UnicodeToCp437(ch);
  if (pos != token.size() || code < 0) Fail(where + "\"" + token + "\" names no character");
  return code;
}

struct Source {
  std::map<int, Glyph> drawn;
  std::map<int, Glyph> accents;  // by the accented letter's code
  bool outline = false;
};

Source ReadSource(const std::string& path) {
  std::ifstream in(path);
  if (!in) Fail("cannot open " + path);
  Source src;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string where = path + ":" + std::to_string(i + 1) + ": ";
    std::istringstream words(lines[i]);
    std::string keyword;
    if (!(words >> keyword) || keyword[0] == '#') continue;
    if (keyword == "outline") {
      src.outline = true;
      continue;
    }
    if (keyword != "glyphs" && keyword != "accents")
      Fail(where + "expected \"glyphs\", \"accents\", \"outline\" or a comment");
    const bool accents = keyword == "accents";
    std::vector<int> codes;
    for (std::string name; words >> name;) codes.push_back(ParseName(name, where));
    if (codes.empty()) Fail(where + "a block names no glyphs");
    if (i + kRows >= lines.size()) Fail(where + "the block has fewer than 14 rows");
    std::vector<Glyph> glyphs(codes.size(), Glyph{});
    for (int r = 0; r < kRows; ++r) {
      const std::string& row = lines[i + 1 + size_t(r)];
      const std::string at = path + ":" + std::to_string(i + 2 + size_t(r)) + ": ";
      if (row.size() != codes.size() * 9 - 1) Fail(at + "row does not hold " + std::to_string(codes.size()) + " glyphs of 8 pixels");
      for (size_t g = 0; g < codes.size(); ++g) {
        for (int c = 0; c < 8; ++c) {
          const char p = row[g * 9 + size_t(c)];
          if (p == '#') glyphs[g][size_t(r)] |= uint8_t(0x80 >> c);
          else if (p != '.') Fail(at + "pixels are '#' or '.'");
        }
        if (g + 1 < codes.size() && row[g * 9 + 8] != ' ') Fail(at + "glyphs are a space apart");
      }
    }
    for (size_t g = 0; g < codes.size(); ++g) {
      const std::string name = host::Cp437ToUtf8(uint8_t(codes[g]));
      if (accents) {
        if (std::none_of(std::begin(kAccented), std::end(kAccented), [&](const Accented& a) { return a.code == codes[g]; }))
          Fail(where + name + " is not a letter the build composes");
        if (!src.accents.emplace(codes[g], glyphs[g]).second) Fail(where + "accent of " + name + " is drawn twice");
        continue;
      }
      if (IsBoxPiece(codes[g])) Fail(where + "box-drawing, block and shade pieces keep the built-in shapes");
      if (!src.drawn.emplace(codes[g], glyphs[g]).second) Fail(where + "glyph " + name + " is drawn twice");
    }
    i += kRows;
  }
  return src;
}

Set BuildSet(const Source& src) {
  Set set;
  for (int code = 0; code < 256; ++code) set[size_t(code)] = Builtin(code);
  for (const auto& [code, glyph] : src.drawn) set[size_t(code)] = src.outline ? Outline(glyph) : glyph;
  for (const Accented& a : kAccented) {
    if (src.drawn.count(a.code) || !src.drawn.count(a.base)) continue;
    const auto accent = src.accents.find(a.code);
    set[size_t(a.code)] = Compose(set[size_t(uint8_t(a.base))], a, accent == src.accents.end() ? nullptr : &accent->second);
  }
  if (!src.drawn.count(0xA8) && src.drawn.count('?')) set[0xA8] = Inverted(set['?']);
  if (!src.drawn.count(0xAD) && src.drawn.count('!')) set[0xAD] = Inverted(set['!']);
  return set;
}

void Run(const std::string& out_path, const std::vector<std::string>& sources) {
  std::vector<uint8_t> file(kFileBytes, 0);
  for (int s = 0; s < kSets; ++s) {
    const Set set = BuildSet(ReadSource(sources[size_t(s)]));
    for (int code = 0; code < 256; ++code)
      for (int r = 0; r < kRows; ++r) file[size_t(kOffsets[s] + code * kRows + r)] = set[size_t(code)][size_t(r)];
  }
  // Written aside and renamed, so a failed run leaves no half file behind.
  const std::string tmp = out_path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    f.close();
    if (!f) {
      std::remove(tmp.c_str());
      Fail("cannot write " + tmp);
    }
  }
  if (std::rename(tmp.c_str(), out_path.c_str()) != 0) {
    std::remove(tmp.c_str());
    Fail("cannot create " + out_path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 + kSets) {
    std::fprintf(stderr, "usage: fonts_build OUTPUT SET0.txt ... SET5.txt\n");
    return 2;
  }
  try {
    Run(argv[1], std::vector<std::string>(argv + 2, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fonts_build: %s\n", e.what());
    return 1;
  }
  return 0;
}
