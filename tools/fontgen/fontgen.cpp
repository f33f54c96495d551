// fontgen: builds the VGA's built-in 8x16 code-page-437 character generator
// from PSF console fonts with Unicode tables.
//
//   fontgen FONT.psf[.gz]... OUTPUT.cpp
//
// Each CP437 code is looked up, font by font, by the Unicode character the
// IBM PC glyph stands for; codes no font has a glyph for come from
// missing_glyphs.inc. The output defines pc::kBuiltinFont8x16 (see
// pc/devices/builtin_font.h).
//
// Console fonts often list a character under a look-alike glyph they do have
// (the double-line box pieces under the single-line ones, a triangle under an
// arrow). Such a glyph then stands for two CP437 characters; it is taken only
// for the character it lists first, and the others are looked up further on.

#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/core/cp437.h"

namespace {

constexpr int kHeight = 16;
constexpr int kChars = 256;
constexpr size_t kMaxInput = 8u << 20;  // far beyond any console font

// Unicode meaning of each CP437 code as the IBM PC's character ROM draws it:
// the display table, except that NUL (0) and 0xFF (the no-break space) are
// looked up as what they are rather than as the blank they show.
char32_t Meaning(int code) {
  if (code == 0x00) return 0x0000;
  if (code == 0xFF) return 0x00A0;
  return host::Cp437ToUnicode(uint8_t(code));
}

// Of 0xC0-0xDF (the range the VGA widens by repeating column 8 into column 9),
// the characters that do not join their right neighbour.
bool OpenOnRight(int code) {
  return code == 0xD9 /* ┘ */ || code == 0xDD /* ▌ */;
}

struct DrawnGlyph {
  int code;
  const char* rows[kHeight];
};

// Glyphs we draw ourselves for codes no font has a glyph for.
const DrawnGlyph kDrawn[] = {
#include "missing_glyphs.inc"
    {-1, {}}  // end
};

using Glyph = std::vector<uint8_t>;  // kHeight bytes, bit 7 leftmost

struct Font {
  std::string name;  // file name, for messages and comments
  unsigned width = 0;
  unsigned height = 0;
  std::vector<Glyph> glyphs;
  std::map<char32_t, size_t> index;  // single code point -> first glyph
  std::map<std::pair<size_t, char32_t>, size_t> rank;  // (glyph, cp) -> place in its list
};

[[noreturn]] void Fail(const std::string& msg) { throw std::runtime_error(msg); }

std::vector<uint8_t> ReadInput(const char* path) {
  gzFile f = gzopen(path, "rb");
  if (!f) Fail(std::string("cannot open: ") + std::strerror(errno));
  std::vector<uint8_t> data;
  uint8_t buf[16384];
  for (;;) {
    int n = gzread(f, buf, sizeof buf);
    if (n < 0) {
      int err = 0;
      std::string what = gzerror(f, &err);
      gzclose(f);
      Fail("read error: " + what);
    }
    if (n == 0) break;
    data.insert(data.end(), buf, buf + n);
    if (data.size() > kMaxInput) {
      gzclose(f);
      Fail("too large for a console font");
    }
  }
  gzclose(f);
  return data;
}

uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 |
         uint32_t(d[at + 3]) << 24;
}

void AddMapping(Font& font, char32_t cp, size_t glyph, size_t place) {
  font.index.emplace(cp, glyph);  // keeps the first glyph naming cp
  font.rank.emplace(std::make_pair(glyph, cp), place);
}

void ReadGlyphs(Font& font, const std::vector<uint8_t>& d, size_t at, size_t count,
                size_t charsize) {
  if (count == 0) Fail("font has no glyphs");
  if (at > d.size() || (d.size() - at) / charsize < count) Fail("truncated glyph data");
  font.glyphs.resize(count);
  for (size_t g = 0; g < count; ++g) {
    const uint8_t* p = d.data() + at + g * charsize;
    font.glyphs[g].assign(p, p + charsize);
  }
}

Font ParsePsf1(const std::vector<uint8_t>& d) {
  Font font;
  uint8_t mode = d[2];
  size_t charsize = d[3];
  size_t count = (mode & 0x01) ? 512 : 256;
  bool has_table = mode & 0x06;
  font.width = 8;
  font.height = unsigned(charsize);
  if (charsize == 0) Fail("PSF1 header gives a glyph height of 0");
  ReadGlyphs(font, d, 4, count, charsize);
  if (!has_table) return font;
  // Per glyph: 16-bit code points, then 0xFFFE and sequences separated by
  // 0xFFFE, then 0xFFFF. Sequences draw several code points; we skip them.
  size_t at = 4 + count * charsize;
  for (size_t g = 0; g < count; ++g) {
    bool in_sequences = false;
    for (size_t place = 0;; ++place) {
      if (at + 2 > d.size()) Fail("PSF1 Unicode table is truncated");
      char32_t v = char32_t(d[at]) | char32_t(d[at + 1]) << 8;
      at += 2;
      if (v == 0xFFFF) break;
      if (v == 0xFFFE) {
        in_sequences = true;
        continue;
      }
      if (!in_sequences) AddMapping(font, v, g, place);
    }
  }
  return font;
}

// Decodes one UTF-8 character at d[at]; returns false on malformed input.
bool DecodeUtf8(const std::vector<uint8_t>& d, size_t& at, char32_t& out) {
  uint8_t b = d[at];
  int extra;
  char32_t cp;
  if (b < 0x80) { extra = 0; cp = b; }
  else if ((b & 0xE0) == 0xC0) { extra = 1; cp = b & 0x1F; }
  else if ((b & 0xF0) == 0xE0) { extra = 2; cp = b & 0x0F; }
  else if ((b & 0xF8) == 0xF0) { extra = 3; cp = b & 0x07; }
  else return false;
  if (at + 1 + size_t(extra) > d.size()) return false;
  for (int i = 1; i <= extra; ++i) {
    uint8_t c = d[at + size_t(i)];
    if ((c & 0xC0) != 0x80) return false;
    cp = cp << 6 | (c & 0x3F);
  }
  at += 1 + size_t(extra);
  out = cp;
  return true;
}

Font ParsePsf2(const std::vector<uint8_t>& d) {
  if (d.size() < 32) Fail("PSF2 header is truncated");
  Font font;
  uint32_t headersize = Le32(d, 8);
  uint32_t flags = Le32(d, 12);
  uint32_t count = Le32(d, 16);
  uint32_t charsize = Le32(d, 20);
  font.height = Le32(d, 24);
  font.width = Le32(d, 28);
  if (font.width == 0 || font.height == 0 || font.width > 64 || font.height > 64)
    Fail("PSF2 glyph size " + std::to_string(font.width) + "x" +
         std::to_string(font.height) + " is not a console font");
  if (charsize != (font.width + 7) / 8 * font.height)
    Fail("PSF2 glyph byte size does not match its width and height");
  if (count > 65536) Fail("PSF2 header gives too many glyphs");
  ReadGlyphs(font, d, headersize, count, charsize);
  if (!(flags & 1)) return font;
  // Per glyph: UTF-8 characters, then 0xFE-introduced sequences, then 0xFF.
  size_t at = size_t(headersize) + size_t(count) * charsize;
  for (size_t g = 0; g < count; ++g) {
    bool in_sequences = false;
    for (size_t place = 0;; ++place) {
      if (at >= d.size()) Fail("PSF2 Unicode table is truncated");
      uint8_t b = d[at];
      if (b == 0xFF) { ++at; break; }
      if (b == 0xFE) { ++at; in_sequences = true; continue; }
      char32_t cp;
      if (!DecodeUtf8(d, at, cp)) Fail("PSF2 Unicode table holds malformed UTF-8");
      if (!in_sequences) AddMapping(font, cp, g, place);
    }
  }
  return font;
}

Font ParsePsf(const std::vector<uint8_t>& d) {
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) return ParsePsf1(d);
  if (d.size() >= 4 && d[0] == 0x72 && d[1] == 0xB5 && d[2] == 0x4A && d[3] == 0x86)
    return ParsePsf2(d);
  Fail("not a PSF font (neither PSF1 nor PSF2 magic)");
}

Glyph ParseDrawn(const DrawnGlyph& dg) {
  Glyph g(kHeight, 0);
  for (int r = 0; r < kHeight; ++r) {
    const char* row = dg.rows[r];
    if (!row || std::strlen(row) != 8)
      Fail("missing_glyphs.inc: code " + std::to_string(dg.code) + " row " +
           std::to_string(r) + " is not 8 pixels");
    for (int c = 0; c < 8; ++c) {
      if (row[c] == '#') g[size_t(r)] |= uint8_t(0x80 >> c);
      else if (row[c] != '.')
        Fail("missing_glyphs.inc: code " + std::to_string(dg.code) +
             " uses a character other than '#' and '.'");
    }
  }
  return g;
}

std::string Hex2(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFF);
  return buf;
}

std::string Utf8(char32_t cp) {
  std::string s;
  if (cp < 0x80) s += char(cp);
  else if (cp < 0x800) { s += char(0xC0 | cp >> 6); s += char(0x80 | (cp & 0x3F)); }
  else {
    s += char(0xE0 | cp >> 12);
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  }
  return s;
}

// How a code is named in the output's comments.
std::string Describe(int code) {
  char32_t cp = Meaning(code);
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", unsigned(cp));
  std::string s = Hex2(code) + " " + buf;
  if (cp > 0x20 && cp != 0x7F && cp != 0xA0 && cp != '\\') s += " " + Utf8(cp);
  if (code == '\\') s += " backslash";
  return s;
}

bool IsBlank(const Glyph& g) {
  for (uint8_t row : g)
    if (row) return false;
  return true;
}

// The font's own glyph for a CP437 code, or null when it has none: no entry,
// or a look-alike it lists first under another CP437 character.
const Glyph* Lookup(const Font& font, int code) {
  char32_t cp = Meaning(code);
  auto it = font.index.find(cp);
  if (it == font.index.end()) return nullptr;
  size_t g = it->second;
  if (IsBlank(font.glyphs[g])) return &font.glyphs[g];  // blanks may be shared
  size_t mine = font.rank.at({g, cp});
  for (int other = 1; other < kChars; ++other) {
    auto o = font.index.find(Meaning(other));
    if (other != code && o != font.index.end() && o->second == g &&
        font.rank.at({g, Meaning(other)}) < mine)
      return nullptr;
  }
  return &font.glyphs[g];
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Run(const std::vector<std::string>& in_paths, const char* out_path) {
  std::vector<Font> fonts;
  for (const std::string& path : in_paths) {
    try {
      fonts.push_back(ParsePsf(ReadInput(path.c_str())));
    } catch (const std::exception& e) {
      Fail(path + ": " + e.what());
    }
    Font& font = fonts.back();
    font.name = BaseName(path);
    if (font.width != 8 || font.height != kHeight)
      Fail(path + ": glyphs are " + std::to_string(font.width) + "x" +
           std::to_string(font.height) + ", need 8x16");
  }

  std::map<int, Glyph> drawn;
  for (const DrawnGlyph& dg : kDrawn) {
    if (dg.code < 0) continue;
    if (dg.code >= kChars || !drawn.emplace(dg.code, ParseDrawn(dg)).second)
      Fail("missing_glyphs.inc: bad or repeated code " + std::to_string(dg.code));
  }

  std::vector<Glyph> out(kChars, Glyph(kHeight, 0));
  std::vector<std::string> source(kChars);
  std::string missing;
  for (int code = 1; code < kChars; ++code) {
    const Glyph* found = nullptr;
    for (const Font& font : fonts) {
      if ((found = Lookup(font, code))) {
        source[size_t(code)] = font.name;
        break;
      }
    }
    auto d = drawn.find(code);
    if (found) {
      out[size_t(code)] = *found;
      if (d != drawn.end())
        std::fprintf(stderr, "fontgen: note: %s has %s; its drawn glyph is unused\n",
                     source[size_t(code)].c_str(), Describe(code).c_str());
    } else if (d != drawn.end()) {
      out[size_t(code)] = d->second;
      source[size_t(code)] = "drawn";
    } else {
      missing += " " + Describe(code) + ";";
    }
  }
  if (!missing.empty())
    Fail("no font has a glyph of its own for, and missing_glyphs.inc does not draw:" +
         missing);

  for (int code = 1; code < kChars; ++code) {
    bool blank_by_meaning = Meaning(code) == 0x20 || Meaning(code) == 0xA0;
    if (IsBlank(out[size_t(code)]) != blank_by_meaning)
      Fail(Describe(code) + " from " + source[size_t(code)] +
           (blank_by_meaning ? " is not blank" : " is blank"));
  }

  // The ninth column repeats column 8 for these codes, so every character
  // that joins its right neighbour must reach column 8.
  for (int code = 0xC0; code <= 0xDF; ++code) {
    bool reaches = false;
    for (uint8_t row : out[size_t(code)]) reaches |= (row & 1) != 0;
    if (reaches == OpenOnRight(code))
      Fail(Describe(code) + " from " + source[size_t(code)] +
           (reaches ? " touches" : " does not reach") +
           " the right edge; the ninth column would not join correctly");
  }

  std::string text = "// Generated by fontgen from";
  for (const Font& font : fonts) text += " " + font.name;
  text += " (public-domain console fonts)\n// and missing_glyphs.inc; do not edit.\n";
  text += "#include \"pc/devices/builtin_font.h\"\n\nnamespace pc {\n";
  text += "const uint8_t kBuiltinFont8x16[256 * 16] = {\n";
  for (int code = 0; code < kChars; ++code) {
    text += "   ";
    for (uint8_t b : out[size_t(code)]) text += " " + Hex2(b) + ",";
    text += "  // " + Describe(code);
    if (code == 0) text += " (blank)";
    else if (source[size_t(code)] != fonts.front().name)
      text += " (" + source[size_t(code)] + ")";
    text += "\n";
  }
  text += "};\n}  // namespace pc\n";

  // Written aside and renamed, so a failed run never leaves a half file that
  // the build would take as up to date.
  std::string tmp = std::string(out_path) + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << text;
    f.close();
    if (!f) {
      std::remove(tmp.c_str());
      Fail(std::string("cannot write ") + tmp);
    }
  }
  if (std::rename(tmp.c_str(), out_path) != 0) {
    std::remove(tmp.c_str());
    Fail(std::string("cannot create ") + out_path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fontgen FONT.psf[.gz]... OUTPUT.cpp\n");
    return 2;
  }
  try {
    Run(std::vector<std::string>(argv + 1, argv + argc - 1), argv[argc - 1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fontgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
