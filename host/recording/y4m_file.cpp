// YUV4MPEG2: a text header, then each frame as "FRAME" and its three planes.
// 4:4:4 keeps the colour of one-pixel text; BT.601 studio range, which is
// what readers of the format assume.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/recording/video_file.h"
#include "host/recording/yuv.h"

namespace host {

namespace {

class Y4mFile final : public VideoFile {
 public:
  Y4mFile(FILE* file, const VideoFormat& format) : file_(file), format_(format) {
    const size_t plane = size_t(format.width) * size_t(format.height);
    // One buffer holds Y, Cb and Cr one after the other at full size: 1280x960 needs 3 x 1228800 =
    // 3686400 bytes.
    planes_.resize(plane * 3);
  }
  // Closes the file only if Close has not, since Close sets file_ to null; an error here goes
  // unreported.
  ~Y4mFile() override {
    if (file_) std::fclose(file_);
  }

  bool WriteHeader() {
    return std::fprintf(file_, "YUV4MPEG2 W%d H%d F%lld:%lld Ip A1:1 C444 XYSCSS=444\n", format_.width,
                        format_.height, static_cast<long long>(format_.rateNum),
                        static_cast<long long>(format_.rateDen)) > 0;
  }

  bool Picture(const uint32_t* pixels) override {
    if (failed_) return false;
    const size_t plane = size_t(format_.width) * size_t(format_.height);
    uint8_t* y = planes_.data();
    uint8_t* u = y + plane;
    uint8_t* v = u + plane;
    for (size_t i = 0; i < plane; ++i) {
      const int r = int(pixels[i] >> 16 & 0xFF), g = int(pixels[i] >> 8 & 0xFF), b = int(pixels[i] & 0xFF);
      // White (255, 255, 255) gives (56100 + 128) >> 8 = 219, plus 16 = 235, with both chroma
      // bytes at 128; black gives 16.
      y[i] = yuv::Y(r, g, b);
      u[i] = yuv::Cb(r, g, b);
      v[i] = yuv::Cr(r, g, b);
    }
    // A short write marks the file failed, and later pictures are then refused before anything
    // more is written.
    if (std::fputs("FRAME\n", file_) < 0 || std::fwrite(planes_.data(), 1, planes_.size(), file_) != planes_.size())
      Fail();
    return !failed_;
  }

  bool Sound(const int16_t*, size_t) override { return !failed_; }  // a video-only format

  bool Close(std::string* error) override {
    if (!file_) return !failed_;
    // fclose writes out what stdio still buffers, so a full disk may show only here; an earlier
    // failure keeps its own errno.
    if (std::fclose(file_) != 0 && !failed_) Fail();
    file_ = nullptr;
    if (failed_ && error) *error = std::strerror(errno_);
    return !failed_;
  }

 private:
  // Keeps the errno of the first failure, with EIO standing in when none was set, so that Close
  // has a reason to give.
  void Fail() {
    if (!failed_) errno_ = errno ? errno : EIO;
    failed_ = true;
  }

  FILE* file_;
  VideoFormat format_;
  std::vector<uint8_t> planes_;
  bool failed_ = false;
  int errno_ = 0;
};

}  // namespace

std::unique_ptr<VideoFile> OpenY4m(const std::string& path, const VideoFormat& format, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    if (error) *error = std::string("cannot create ") + path + ": " + std::strerror(errno);
    return nullptr;
  }
  auto y4m = std::make_unique<Y4mFile>(file, format);
  if (!y4m->WriteHeader()) {
    if (error) *error = "cannot write " + path;
    return nullptr;
  }
  return y4m;
}

}  // namespace host
