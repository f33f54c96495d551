// A video file being written: pictures of a fixed size at a fixed rate, and
// the PC's sound beside them. The kind follows the file name: .y4m raw
// YUV4MPEG2 (4:4:4, no sound), .mkv lossless FFV1 with FLAC sound in
// Matroska, .mp4 H.264 (MPEG-4 part 2 where no H.264 encoder is built in)
// with AAC sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace host {

struct VideoFormat {
  int width = 1280, height = 960;
  int64_t rateNum = 70, rateDen = 1;  // frames a second, as a fraction
  int audioRate = 44100;              // stereo 16-bit
};

class VideoFile {
 public:
  virtual ~VideoFile() = default;
  // One picture of width x height 0x00RRGGBB words, the next frame.
  virtual bool Picture(const uint32_t* pixels) = 0;
  // Stereo frames of sound that follow the ones given before.
  virtual bool Sound(const int16_t* stereo, size_t frames) = 0;
  // Ends the file; false with a reason when anything could not be written.
  virtual bool Close(std::string* error) = 0;
};

// The kind of file a name asks for, or empty with the reason.
bool KnownVideoName(const std::string& path, std::string* error);
std::unique_ptr<VideoFile> OpenVideoFile(const std::string& path, const VideoFormat& format, std::string* error);

std::unique_ptr<VideoFile> OpenY4m(const std::string& path, const VideoFormat& format, std::string* error);
// .mkv and .mp4 through FFmpeg's libraries.
std::unique_ptr<VideoFile> OpenEncoded(const std::string& path, const VideoFormat& format, bool lossless,
                                       std::string* error);

}  // namespace host
