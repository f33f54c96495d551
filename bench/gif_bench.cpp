// Both picture decoders against giflib decoding the same files: the issue's
// three pictures (the title file, and the opening and secret pictures cut
// out of their music files), and photo-like and flat art at 320x200 and
// 640x480, written by giflib's encoder. The
// closing lines give each decoder's time over giflib's (above 1: slower).
//   GifPicture: Init and Draw onto the 640x480 surface, a pixel at a time
//   through the graphics interface. ShowDataFilePicture: mode 13h, palette,
//   decode into video memory (a 640x480 image wraps there). giflib:
//   DGifOpenFileName and DGifSlurp.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/ratios.h"
#include "pc/dosfile.h"
#include "pc/machine.h"
#include "pictures/datapicture.h"
#include "pictures/gifpicture.h"
#include "support/gif_samples.h"
#include "support/issue_files.h"

namespace {

namespace fs = std::filesystem;

struct Sample {
  const char* name;  // also the DOS file name, with ".gif"
  const char* label;
  int width, height;  // 0: a picture the issue ships
  bool photo;
  const char* issueFile = nullptr;
  size_t offset = 0;
};
const Sample kSamples[] = {
    {"title", "issue title picture", 0, 0, false, qb::kTitlePictureFile},
    {"opening", "issue opening picture", 0, 0, false, qb::kOpeningPictureFile, qb::kOpeningPictureOffset},
    {"secret", "issue secret picture", 0, 0, false, qb::kSecretPictureFile, qb::kSecretPictureOffset},
    {"photo320", "photo 320x200", 320, 200, true},
    {"flat320", "flat art 320x200", 320, 200, false},
    {"photo640", "photo 640x480", 640, 480, true},
    {"flat640", "flat art 640x480", 640, 480, false},
};

// The shipped picture's GIF bytes, or nothing when the issue is not built.
std::string Shipped(const Sample& s) {
  std::string lower = s.issueFile;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return qbbench::IssueFile(lower, s.offset);
}

class SampleFiles {
 public:
  SampleFiles() {
    dir_ = fs::temp_directory_path() / ("qb-gif-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    for (const Sample& s : kSamples) {
      if (s.issueFile) {
        std::ofstream(dir_ / (std::string(s.name) + ".gif"), std::ios::binary) << Shipped(s);
        continue;
      }
      gifsamples::Frame f;
      f.width = s.width;
      f.height = s.height;
      f.pixels = s.photo ? gifsamples::Photo(s.width, s.height, 256, 1) : gifsamples::FlatArt(s.width, s.height, 16);
      const std::string gif =
          gifsamples::EncodeWithGiflib(s.width, s.height, gifsamples::Palette(s.photo ? 256 : 16, 2), f);
      std::ofstream(dir_ / (std::string(s.name) + ".gif"), std::ios::binary) << gif;
    }
  }
  ~SampleFiles() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& Dir() const { return dir_; }

 private:
  fs::path dir_;
};

const SampleFiles& Files() {
  static SampleFiles files;
  return files;
}

void BootOnSamples() {
  pc::Boot();
  pc::dos::SetIssueDirectory(Files().Dir());
}

void BM_GifPicture(benchmark::State& st, const Sample& s) {
  BootOnSamples();
  for (auto _ : st) {
    auto picture = std::make_unique<qb::GifPicture>();
    picture->Init(s.name);
    picture->Draw(false);
    benchmark::DoNotOptimize(pc::PC().vga.surface.data());
    if (picture->errorCode != 0) st.SkipWithError("GifPicture reported an error");
    picture->Done();
  }
  pc::PowerOff();
}

void BM_DataPicture(benchmark::State& st, const Sample& s) {
  BootOnSamples();
  const std::string name = std::string(s.name) + ".gif";
  for (auto _ : st) {
    qb::ShowDataFilePicture(name, 0);
    benchmark::DoNotOptimize(pc::PC().vga.vgaMemory.data());
  }
  pc::PowerOff();
}

void BM_Giflib(benchmark::State& st, const Sample& s) {
  const std::string path = (Files().Dir() / (std::string(s.name) + ".gif")).string();
  for (auto _ : st) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif || DGifSlurp(gif) != GIF_OK) st.SkipWithError("giflib could not read the sample");
    if (gif) {
      benchmark::DoNotOptimize(gif->SavedImages);
      DGifCloseFile(gif, &error);
    }
  }
}

[[maybe_unused]] const bool kRegistered = [] {
  for (const Sample& s : kSamples) {
    if (s.issueFile && Shipped(s).empty()) continue;
    const std::string n = s.name;
    benchmark::RegisterBenchmark(("BM_GifPicture/" + n).c_str(), BM_GifPicture, s);
    benchmark::RegisterBenchmark(("BM_DataPicture/" + n).c_str(), BM_DataPicture, s);
    benchmark::RegisterBenchmark(("BM_Giflib/" + n).c_str(), BM_Giflib, s);
    qbbench::AddRatio(std::string("GifPicture / giflib, ") + s.label, "BM_GifPicture/" + n, "BM_Giflib/" + n, 1.0);
    qbbench::AddRatio(std::string("ShowDataFilePicture / giflib, ") + s.label, "BM_DataPicture/" + n,
                      "BM_Giflib/" + n, 1 / 1.5);
  }
  return true;
}();

}  // namespace
