/*
 * Captures the PC's display for inspection and writes pictures and sound to files. Screenshot,
 * TextRow and TextAttribute each take a fresh snapshot of the machine, so separate calls may see
 * different moments of a running program. Both PNG writers hand a row-filling function to
 * WritePngRows, which does the libpng work and puts the finished file in place; WriteWav writes
 * its header and samples directly.
 */
#include "host/headless/headless.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "pc/machine/machine.h"

namespace host {

pc::Frame Screenshot() {
  auto state = std::make_unique<pc::DisplayState>();
  pc::PC().CaptureDisplay(*state);
  pc::Frame frame;
  pc::ComposeFrame(*state, frame);
  return frame;
}

std::string TextRow(int row) {
  auto state = std::make_unique<pc::DisplayState>();
  pc::PC().CaptureDisplay(*state);
  std::string text;
  // A cell holds the character in its low byte and the attribute in its high byte; 0x1F41 is
  // character 0x41 with attribute 0x1F.
  for (int c = 0; c < pc::kTextColumns; ++c) text += char(state->CellAt(row - 1, c) & 0xFF);
  return text;
}

uint8_t TextAttribute(int column, int row) {
  auto state = std::make_unique<pc::DisplayState>();
  pc::PC().CaptureDisplay(*state);
  return uint8_t(state->CellAt(row - 1, column - 1) >> 8);
}

namespace {

// Writes a PNG of `height` rows of `width` pixels, `channels` bytes each (3:
// RGB, 4: RGBA); `row` fills one row's bytes.
bool WritePngRows(const std::string& path, int width, int height, int channels,
                  const std::function<void(int y, uint8_t* bytes)>& row, std::string* error) {
  auto fail = [&](const char* what, int err = 0) {
    if (error) *error = std::string(what) + " " + path + (err ? std::string(": ") + std::strerror(err) : "");
    return false;
  };
  // Written beside its place under a name of its own, then renamed there:
  // a failed or killed write never leaves part of a picture under the name.
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return fail("cannot create", errno);
  // Removes the temporary file on every return before the rename, so the error paths need no
  // cleanup of it.
  struct RemovedUnlessPlaced {
    const std::string& name;
    bool placed = false;
    ~RemovedUnlessPlaced() {
      if (!placed) ::unlink(name.c_str());
    }
  } guard{temporary};
  // The mask can only be read by setting it, so it is put back at once. It is needed because
  // mkstemp creates files with mode 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);  // as a file made by name would be
  // From here the stream owns the descriptor; only where fdopen fails is it closed by hand.
  std::unique_ptr<FILE, int (*)(FILE*)> fp(::fdopen(fd, "wb"), &std::fclose);
  if (!fp) {
    ::close(fd);
    return fail("cannot create", errno);
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    return fail("out of memory writing");
  }
  std::vector<uint8_t> bytes(size_t(width) * size_t(channels));
  // libpng reports errors by jumping back here. The row buffer is made before this point, so the
  // jump skips no destructor of it and it is freed by the normal return.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return fail("cannot write", errno);
  }
  png_init_io(png, fp.get());
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
               channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    row(y, bytes.data());
    png_write_row(png, bytes.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // EINVAL and EROFS from fsync mean that the file does not support syncing, which is no failure
  // to write.
  if (std::fflush(fp.get()) != 0 || std::ferror(fp.get()) ||
      (::fsync(::fileno(fp.get())) != 0 && errno != EINVAL && errno != EROFS))
    return fail("cannot write", errno);
  // release() gives up the pointer, so the result of fclose can be checked without the deleter
  // closing the stream again.
  if (std::fclose(fp.release()) != 0) return fail("cannot write", errno);
  if (std::rename(temporary.c_str(), path.c_str()) != 0) return fail("cannot create", errno);
  // The temporary name no longer exists after the rename, so the guard has nothing to remove.
  guard.placed = true;
  return true;
}

}  // namespace

bool WritePng(const pc::Frame& frame, const std::string& path, std::string* error) {
  return WritePngRows(
      path, frame.width, frame.height, 3,
      [&](int y, uint8_t* bytes) {
        for (int x = 0; x < frame.width; ++x) {
          const uint32_t p = frame.pixels[size_t(y) * frame.width + x];
          // Pixels are 0xRRGGBB words: 0x112233 becomes the bytes 11, 22, 33 in hexadecimal.
          bytes[size_t(x) * 3] = uint8_t(p >> 16);
          bytes[size_t(x) * 3 + 1] = uint8_t(p >> 8);
          bytes[size_t(x) * 3 + 2] = uint8_t(p);
        }
      },
      error);
}

bool WriteRgbaPng(int width, int height, const std::vector<uint8_t>& rgba, const std::string& path,
                  std::string* error) {
  if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * size_t(height) * 4) {
    if (error) *error = "no picture to write: " + path;
    return false;
  }
  return WritePngRows(
      path, width, height, 4,
      [&](int y, uint8_t* bytes) { std::copy_n(rgba.data() + size_t(y) * width * 4, size_t(width) * 4, bytes); },
      error);
}

bool WriteWav(const std::vector<int16_t>& stereo, int rate, const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> fp(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!fp) return false;
  const uint32_t dataBytes = uint32_t(stereo.size() * 2);
  // Bytes are taken out by shifts, so the file is little-endian whatever the host's own order.
  auto u32 = [&](uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, fp.get());
  };
  auto u16 = [&](uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, fp.get());
  };
  std::fwrite("RIFF", 1, 4, fp.get());
  // The RIFF size counts what follows this field: 36 bytes of header and then the samples.
  u32(36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, fp.get());
  // A 16-byte format chunk: PCM, two channels, the rate, bytes per second, 4 bytes per stereo
  // frame, 16 bits per sample.
  u32(16);
  u16(1);
  u16(2);
  u32(uint32_t(rate));
  u32(uint32_t(rate) * 4);
  u16(4);
  u16(16);
  std::fwrite("data", 1, 4, fp.get());
  u32(dataBytes);
  for (int16_t s : stereo) u16(uint16_t(s));
  // The single writes go unchecked because the stream's error flag stays set after any of them
  // fails.
  return std::fflush(fp.get()) == 0 && !std::ferror(fp.get());
}

}  // namespace host
