#include "host/video_file.h"

#include <algorithm>
#include <cctype>

namespace host {

namespace {

std::string Extension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

}  // namespace

bool KnownVideoName(const std::string& path, std::string* error) {
  const std::string ext = Extension(path);
  if (ext == "y4m" || ext == "mkv" || ext == "mp4") return true;
  if (error) *error = "a recording's name ends in .y4m, .mkv or .mp4, not \"" + path + "\"";
  return false;
}

std::unique_ptr<VideoFile> OpenVideoFile(const std::string& path, const VideoFormat& format, std::string* error) {
  if (!KnownVideoName(path, error)) return nullptr;
  const std::string ext = Extension(path);
  if (ext == "y4m") return OpenY4m(path, format, error);
  return OpenEncoded(path, format, ext == "mkv", error);
}

}  // namespace host
