/*
 * Turns a path into an open video file: the extension is checked first, then .y4m goes to the raw
 * writer and .mkv or .mp4 to a shared module loaded at run time. The module is looked up on the
 * first encoded request, and the outcome, an entry point or a reason, is kept in statics for later
 * ones. Failures come back as null, with the text in `error` when the caller passes one.
 */
#include "host/recording/video_file.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>

namespace host {

namespace {

std::string Extension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  // A dot in a directory name is no extension: in "a.b/clip" the dot at 1 lies before the slash at
  // 3, so the result is empty.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

// The module that writes through FFmpeg, found from where the program is:
// beside it (where a build links it), or where an install puts it,
// QB_RECORD_MODULE_DIR from the programs' directory. No place fixed when the
// program was built: an install anywhere finds its own module, and never one
// from where it was built.
using OpenEncodedVideo = VideoFile* (*)(const char*, const VideoFormat*, int, char*, size_t);
constexpr char kModuleName[] = "libqbrecord.so";

OpenEncodedVideo EncoderModule(std::string* error) {
  static OpenEncodedVideo entry = nullptr;
  static std::string why;
  static bool tried = false;
  if (!tried) {
    tried = true;
    char self[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the count n; on failure it is
    // empty and no place is searched.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string exe = n > 0 ? std::string(self, size_t(n)) : std::string();
    const size_t slash = exe.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : exe.substr(0, slash);
    void* module = nullptr;
    if (!dir.empty()) {
      for (const std::string& at : {dir + "/" + kModuleName, dir + "/" QB_RECORD_MODULE_DIR "/" + kModuleName}) {
        if (access(at.c_str(), F_OK) != 0) continue;
        if ((module = dlopen(at.c_str(), RTLD_NOW | RTLD_LOCAL))) break;
        const char* failed = dlerror();
        why = "recording to .mkv and .mp4 needs FFmpeg's libraries: " + std::string(failed ? failed : at);
      }
    }
    if (module) {
      // The handle is never closed, so the entry point kept here stays valid for later calls.
      entry = reinterpret_cast<OpenEncodedVideo>(dlsym(module, "QbOpenEncodedVideo"));
      if (!entry) why = std::string(kModuleName) + " is not the recording module of this version";
    } else if (why.empty()) {
      // Reached when no file was found to load; a dlopen failure noted above stays as the more
      // exact reason.
      why = "recording to .mkv and .mp4 needs the package quillbyte-record (apt-get install quillbyte-record); "
            ".y4m needs nothing more";
    }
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
  // Only mkv and mp4 get this far, so the flag is true for mkv and false for mp4.
  return OpenEncoded(path, format, ext == "mkv", error);
}

}  // namespace host
