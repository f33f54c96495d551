#include "host/video_file.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <vector>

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

// The module that writes through FFmpeg: beside the program, where an
// install puts it, or where the build made it.
using OpenEncodedVideo = VideoFile* (*)(const char*, const VideoFormat*, int, char*, size_t);
OpenEncodedVideo EncoderModule(std::string* error) {
  static OpenEncodedVideo entry = nullptr;
  static std::string why;
  static bool tried = false;
  if (!tried) {
    tried = true;
    std::string dir;
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) dir = std::string(self, size_t(n)).substr(0, std::string(self, size_t(n)).find_last_of('/'));
    std::vector<std::string> places;
    if (!dir.empty()) places.push_back(dir + "/libqbrecord.so");
    places.push_back(QB_INSTALLED_RECORD_MODULE);
    // The build's own module only for programs that run from the build: an
    // installed program never loads code from where it was once built.
    if (dir.rfind(QB_BUILD_DIR, 0) == 0) places.push_back(QB_RECORD_MODULE);
    void* module = nullptr;
    for (const std::string& at : places) {
      if ((module = dlopen(at.c_str(), RTLD_NOW | RTLD_LOCAL))) break;
      const char* failed = dlerror();
      why = failed ? failed : at;
    }
    if (module) entry = reinterpret_cast<OpenEncodedVideo>(dlsym(module, "QbOpenEncodedVideo"));
    if (!entry) why = "recording to .mkv and .mp4 needs libqbrecord.so (FFmpeg's libraries): " + why;
  }
  if (!entry && error) *error = why;
  return entry;
}

}  // namespace

std::unique_ptr<VideoFile> OpenEncoded(const std::string& path, const VideoFormat& format, bool lossless,
                                       std::string* error) {
  const OpenEncodedVideo open = EncoderModule(error);
  if (!open) return nullptr;
  char why[512] = {};
  VideoFile* file = open(path.c_str(), &format, lossless ? 1 : 0, why, sizeof why);
  if (!file && error) *error = why;
  return std::unique_ptr<VideoFile>(file);
}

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
