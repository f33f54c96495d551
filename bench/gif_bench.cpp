// Both picture decoders against giflib and Wuffs decoding the same files: the
// issue's three pictures (the title file, and the opening and secret
// pictures cut out of their music files), and photo-like and flat art at
// 320x200 and 640x480, written by giflib's encoder. The closing lines give
// each decoder's time over a peer's (above 1: slower). Every side starts
// from the file's name and ends with all pixels and the palette in memory:
//   GifPicture: Init and Draw onto the 640x480 surface, a pixel at a time
//   through the graphics interface. ShowDataFilePicture: mode 13h, palette,
//   decode into video memory (a 640x480 image wraps there). giflib:
//   DGifOpenFileName and DGifSlurp. Wuffs (its single-file C release, from
//   ../shared/peers/wuffs/, compiled with -O3 into this benchmark alone):
//   the file read whole (fopen, fread), then decoded into an indexed pixel
//   buffer with its palette.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratios.h"
#include "pc/dosfile.h"
#include "pc/machine.h"
#include "pictures/datapicture.h"
#include "pictures/gifpicture.h"
#include "support/gif_samples.h"
#include "support/issue_files.h"

#ifdef QB_HAVE_WUFFS
#include "bench/peers/wuffs_gif.h"
#endif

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

#ifdef QB_HAVE_WUFFS
// Wuffs decodes the sample to the same pixels as giflib.
bool SameAsGiflib(const std::string& path, std::vector<uint8_t>& bytes, std::vector<uint8_t>& pixels) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  const size_t size = f ? std::fread(bytes.data(), 1, bytes.size(), f) : 0;
  if (f) std::fclose(f);
  uint32_t width = 0, height = 0;
  if (qb_wuffs_decode_gif(bytes.data(), size, pixels.data(), pixels.size(), &width, &height)) return false;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  bool same = gif && DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
  if (same) {
    const SavedImage& image = gif->SavedImages[0];
    const GifImageDesc& d = image.ImageDesc;
    same = d.Left == 0 && d.Top == 0 && uint32_t(d.Width) == width && uint32_t(d.Height) == height &&
           std::equal(pixels.begin() + 1024, pixels.begin() + 1024 + ptrdiff_t(width) * height, image.RasterBits);
  }
  if (gif) DGifCloseFile(gif, &error);
  return same;
}

void BM_Wuffs(benchmark::State& st, const Sample& s) {
  const std::string path = (Files().Dir() / (std::string(s.name) + ".gif")).string();
  std::vector<uint8_t> bytes(fs::file_size(path) + 1);
  std::vector<uint8_t> pixels(1024 + 640 * 480);  // the palette, then the pixels
  if (!SameAsGiflib(path, bytes, pixels)) {
    st.SkipWithError("Wuffs's pixels differ from giflib's");
    return;
  }
  for (auto _ : st) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    const size_t size = f ? std::fread(bytes.data(), 1, bytes.size(), f) : 0;
    if (f) std::fclose(f);
    uint32_t width = 0, height = 0;
    if (const char* error = qb_wuffs_decode_gif(bytes.data(), size, pixels.data(), pixels.size(), &width, &height)) {
      st.SkipWithError(error);
      break;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
}
#endif

[[maybe_unused]] const bool kRegistered = [] {
#ifdef QB_HAVE_WUFFS
  qbbench::AddNote(std::string("Wuffs ") + qb_wuffs_version() + ": " + QB_WUFFS_SOURCE + " (C, -O3, this benchmark only)");
#else
  qbbench::AddNote("Wuffs rows left out: its single-file release ../shared/peers/wuffs/wuffs-v0.4.c was not found");
#endif
  for (const Sample& s : kSamples) {
    if (s.issueFile && Shipped(s).empty()) continue;
    const std::string n = s.name;
    benchmark::RegisterBenchmark(("BM_GifPicture/" + n).c_str(), BM_GifPicture, s);
    benchmark::RegisterBenchmark(("BM_DataPicture/" + n).c_str(), BM_DataPicture, s);
    benchmark::RegisterBenchmark(("BM_Giflib/" + n).c_str(), BM_Giflib, s);
    qbbench::AddRatio(std::string("GifPicture / giflib, ") + s.label, "BM_GifPicture/" + n, "BM_Giflib/" + n, 1.0);
    qbbench::AddRatio(std::string("ShowDataFilePicture / giflib, ") + s.label, "BM_DataPicture/" + n,
                      "BM_Giflib/" + n, 1 / 1.5);
#ifdef QB_HAVE_WUFFS
    benchmark::RegisterBenchmark(("BM_Wuffs/" + n).c_str(), BM_Wuffs, s);
    qbbench::AddRatio(std::string("GifPicture / Wuffs, ") + s.label, "BM_GifPicture/" + n, "BM_Wuffs/" + n, 1.5);
    qbbench::AddRatio(std::string("ShowDataFilePicture / Wuffs, ") + s.label, "BM_DataPicture/" + n,
                      "BM_Wuffs/" + n, 1.0);
#endif
  }
  return true;
}();

}  // namespace
