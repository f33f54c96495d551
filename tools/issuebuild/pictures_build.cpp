// Build step: encodes one of the paletted PNG pictures as GIF with
// giflib, as a file of its own or inside a music module file.
//
//   pictures_build gif   PNG OUT WxH              interlaced GIF file
//   pictures_build embed PNG OUT WxH OFFSET [MODULE]
//
// Both GIFs have a global colour table of 256 entries and the image
// descriptor right after it (no extension blocks), the image at (0, 0) with
// no local table; only the file of its own is interlaced.
//
// embed writes the module's RIFF form, zeros up to OFFSET, then the GIF.
// MODULE is the module as the music build made it, one RIFF "DSMF" form; it
// must end at or before OFFSET. Without MODULE the form is an empty one,
// just its 12-byte header.
//
// WxH is the size the picture must have; any other size fails the build.
#include <gif_lib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/issuebuild/picturekit.h"

namespace {

bool Fail(const std::string& message) {
  std::fprintf(stderr, "pictures_build: %s\n", message.c_str());
  return false;
}

bool EncodeGif(const pk::Indexed& p, bool interlaced, std::string& out) {
  int error = 0;
  GifFileType* gif = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* data, int n) {
        static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(data), size_t(n));
        return n;
      },
      &error);
  if (!gif) return Fail(std::string("giflib: ") + GifErrorString(error));
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i)
    colours[i] = {p.palette[size_t(i) * 3], p.palette[size_t(i) * 3 + 1], p.palette[size_t(i) * 3 + 2]};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  bool ok = map && EGifPutScreenDesc(gif, p.width, p.height, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, p.width, p.height, interlaced, nullptr) == GIF_OK;
  std::vector<int> rows;
  if (interlaced) {
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = start[pass]; y < p.height; y += step[pass]) rows.push_back(y);
  } else {
    for (int y = 0; y < p.height; ++y) rows.push_back(y);
  }
  std::vector<GifPixelType> line(size_t(p.width));
  for (int y : rows) {
    if (!ok) break;
    std::memcpy(line.data(), p.pixels.data() + size_t(y) * size_t(p.width), line.size());
    ok = EGifPutLine(gif, line.data(), p.width) == GIF_OK;
  }
  if (!ok) error = gif->Error;
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  GifFreeMapObject(map);
  return ok || Fail(std::string("giflib: ") + GifErrorString(error));
}

// The module's form, checked: one RIFF "DSMF" form, all of the file.
bool ReadForm(const std::string& path, uint32_t offset, std::string& form) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot read the module " + path);
  form.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (form.size() < 12 || form.compare(0, 4, "RIFF") != 0 || form.compare(8, 4, "DSMF") != 0)
    return Fail(path + " is not a RIFF DSMF form");
  const auto* b = reinterpret_cast<const uint8_t*>(form.data());
  const uint64_t size = uint64_t(b[4]) | uint64_t(b[5]) << 8 | uint64_t(b[6]) << 16 | uint64_t(b[7]) << 24;
  const uint64_t end = 8 + size + (size & 1);
  if (form.size() < 8 + size) return Fail(path + ": the form is cut short");
  if (form.size() > end) return Fail(path + ": bytes after the form");
  if (end > offset)
    return Fail(path + ": the form ends at " + std::to_string(end) + ", past the picture at " +
                std::to_string(offset));
  return true;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out.flush()) return Fail("cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) return Fail("cannot write " + path);
  return true;
}

bool Run(int argc, char** argv) {
  if (argc < 5) return Fail("usage: pictures_build gif PNG OUT WxH | embed PNG OUT WxH OFFSET [MODULE]");
  const std::string mode = argv[1], png = argv[2], out = argv[3];
  int w = 0, h = 0;
  if (std::sscanf(argv[4], "%dx%d", &w, &h) != 2) return Fail(std::string("not a size: ") + argv[4]);
  const bool embed = mode == "embed";
  if (!embed && (mode != "gif" || argc != 5)) return Fail("usage: pictures_build gif PNG OUT WxH");
  if (embed && (argc < 6 || argc > 7)) return Fail("usage: pictures_build embed PNG OUT WxH OFFSET [MODULE]");

  pk::Indexed picture;
  std::string error;
  if (!pk::ReadIndexedPng(png, picture, error)) return Fail(png + ": " + error);
  if (picture.width != w || picture.height != h)
    return Fail(png + " is " + std::to_string(picture.width) + "x" + std::to_string(picture.height) + ", not " +
                argv[4]);
  std::string gif;
  if (!EncodeGif(picture, !embed, gif)) return false;
  if (!embed) return WriteFile(out, gif);

  char* end = nullptr;
  const unsigned long offset = std::strtoul(argv[5], &end, 10);
  if (*end || offset < 12 || offset > 0x7FFFFFFF) return Fail(std::string("not an offset: ") + argv[5]);
  std::string file;
  if (argc == 7) {
    if (!ReadForm(argv[6], uint32_t(offset), file)) return false;
  } else {
    file = std::string("RIFF\x04\x00\x00\x00" "DSMF", 12);
  }
  file.resize(offset, '\0');
  return WriteFile(out, file + gif);
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv) ? 0 : 1; }
