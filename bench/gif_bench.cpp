// Both picture decoders against giflib and Wuffs decoding the same files: the
// issue's three pictures (the title file, and the opening and secret
// pictures cut out of their music files), photo-like and flat art at
// 320x200 and 640x480 written by giflib's encoder, and real flat-colour GIFs
// from a Debian package (bench/real/unpack.sh; their extension blocks --
// transparency, comments -- are cut out first, for both decoders draw only a
// picture whose image comes first, so every side reads the same bytes). The
// closing lines give each decoder's time over a peer's (above 1: slower).
// Every side starts from the file's name and ends with all pixels and the
// palette in memory:
//   GifPicture: Init and Draw onto the 640x480 surface, a pixel at a time
//   through the graphics interface. ShowDataFilePicture: mode 13h, palette
//   through the DAC ports, decode into video memory. giflib:
//   DGifOpenFileName and DGifSlurp. Wuffs (its single-file C release, from
//   ../shared/peers/wuffs/, compiled with -O3 into this benchmark alone):
//   the file read whole (fopen, fread), then decoded into an indexed pixel
//   buffer with its palette.
// Before any row of a picture is timed, every side's output is checked
// against giflib's reading: the pixels in display order (the interlaced
// title de-interlaced on all sides; GifPicture's surface, Wuffs's buffer)
// and the palette (the DAC's 6-bit entries for ours); a difference fails the
// rows with an error and the run. ShowDataFilePicture writes the pixels as
// they come into 64 KiB of video memory, so it has rows only where that is
// the same work: pictures of at most 64 KiB, not interlaced.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratios.h"
#include "bench/real_inputs.h"
#include "pc/services/dosfile.h"
#include "pc/machine/machine.h"
#include "pc/services/memory.h"
#include "pc/devices/vga.h"
#include "pictures/datapicture.h"
#include "pictures/gifpicture.h"
#include "support/gif_samples.h"
#include "support/issue_files.h"

#ifdef QB_HAVE_WUFFS
#include "bench/peers/wuffs_gif.h"
#endif

namespace {

namespace fs = std::filesystem;

// One input: its bytes under a DOS name of its own ("<dosName>.gif").
struct Sample {
  std::string dosName, label, bytes;
};

// The GIF without its extension blocks: the header, the global colour
// table, then the first image on. Unchanged when it has none (or is not
// laid out as a GIF).
std::string WithoutExtensions(const std::string& gif) {
  if (gif.size() < 13) return gif;
  const auto at = [&](size_t i) { return i < gif.size() ? uint8_t(gif[i]) : uint8_t(0); };
  size_t i = 13 + ((at(10) & 0x80) ? 3u << ((at(10) & 7) + 1) : 0);
  const size_t headerEnd = i;
  while (at(i) == 0x21) {
    i += 2;
    while (i < gif.size() && at(i) != 0) i += at(i) + 1u;
    ++i;
  }
  if (i == headerEnd || at(i) != ',') return gif;
  return gif.substr(0, headerEnd) + gif.substr(i);
}

std::vector<Sample> MakeSamples() {
  std::vector<Sample> samples;
  const struct {
    const char* name;
    const char* label;
    const char* file;
    size_t offset;
  } shipped[] = {
      {"title", "issue title picture (interlaced)", qb::kTitlePictureFile, 0},
      {"opening", "issue opening picture", qb::kOpeningPictureFile, qb::kOpeningPictureOffset},
      {"secret", "issue secret picture", qb::kSecretPictureFile, qb::kSecretPictureOffset},
  };
  for (const auto& s : shipped) {
    std::string lower = s.file;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string bytes = qbbench::IssueFile(lower, s.offset);
    if (!bytes.empty()) samples.push_back({s.name, s.label, std::move(bytes)});
  }
  const struct {
    const char* name;
    const char* label;
    int width, height;
    bool photo;
  } generated[] = {
      {"photo320", "photo 320x200", 320, 200, true},
      {"flat320", "flat art 320x200", 320, 200, false},
      {"photo640", "photo 640x480", 640, 480, true},
      {"flat640", "flat art 640x480", 640, 480, false},
  };
  for (const auto& g : generated) {
    gifsamples::Frame f;
    f.width = g.width;
    f.height = g.height;
    f.pixels = g.photo ? gifsamples::Photo(g.width, g.height, 256, 1) : gifsamples::FlatArt(g.width, g.height, 16);
    samples.push_back({g.name, g.label,
                       gifsamples::EncodeWithGiflib(g.width, g.height, gifsamples::Palette(g.photo ? 256 : 16, 2), f)});
  }
  int n = 0;
  for (const qbbench::RealInput& r : qbbench::RealInputs("gif")) {
    char dosName[16];
    std::snprintf(dosName, sizeof dosName, "real%02d", ++n);
    samples.push_back({dosName, "real " + r.name + " (apache2-data)", WithoutExtensions(r.bytes)});
  }
  return samples;
}

const std::vector<Sample>& Samples() {
  static const std::vector<Sample> samples = MakeSamples();
  return samples;
}

class SampleFiles {
 public:
  SampleFiles() {
    dir_ = fs::temp_directory_path() / ("qb-gif-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    for (const Sample& s : Samples()) std::ofstream(dir_ / (s.dosName + ".gif"), std::ios::binary) << s.bytes;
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

std::string PathOf(const Sample& s) { return (Files().Dir() / (s.dosName + ".gif")).string(); }

void BootOnSamples() {
  pc::Boot();
  pc::dos::SetIssueDirectory(Files().Dir());
}

// --- what each side must give -------------------------------------------------

// giflib's reading: the pixels in display order and the colours.
const gifsamples::Decoded& Reference(const Sample& s) {
  static std::map<std::string, gifsamples::Decoded> decoded;
  auto it = decoded.find(s.dosName);
  if (it == decoded.end()) {
    gifsamples::Decoded d;
    if (!gifsamples::DecodeWithGiflib(s.bytes, d)) d = {};
    it = decoded.emplace(s.dosName, std::move(d)).first;
  }
  return it->second;
}

bool Interlaced(const Sample& s) {
  const std::string& b = s.bytes;
  const size_t at = 13 + ((uint8_t(b[10]) & 0x80) ? 3u << ((uint8_t(b[10]) & 7) + 1) : 0);
  return at + 9 < b.size() && (uint8_t(b[at + 9]) & 0x40) != 0;
}

// ShowDataFilePicture's rows are equal work: the pixels fit video memory
// once, in the order they come.
bool DataPictureComparable(const Sample& s) {
  const gifsamples::Decoded& r = Reference(s);
  return !Interlaced(s) && size_t(r.width) * size_t(r.height) <= pc::kVgaMemoryBytes;
}

// The DAC against the colours (6 bits each, as both decoders load them).
bool SameDac(const gifsamples::Decoded& r) {
  const pc::Dac& dac = pc::PC().vga.dac;
  for (size_t i = 0; i < r.colours.size() && i < dac.size(); ++i)
    if (dac[i] != (r.colours[i] >> 2)) return false;
  return !r.colours.empty();
}

// Empty when the side's output is giflib's, else what differs.
std::string CheckGifPicture(const Sample& s) {
  const gifsamples::Decoded& r = Reference(s);
  if (r.pixels.empty()) return "giflib could not read it";
  BootOnSamples();
  auto picture = std::make_unique<qb::GifPicture>();
  picture->Init(s.dosName);
  picture->Draw(false);
  std::string found;
  const std::vector<uint8_t>& surface = pc::PC().vga.surface;
  if (picture->errorCode != 0) found = "GifPicture reported error " + std::to_string(picture->errorCode);
  for (int y = 0; found.empty() && y < std::min(r.height, 480); ++y)
    for (int x = 0; found.empty() && x < std::min(r.width, 640); ++x)
      if (surface.size() < 640 * 480 || surface[size_t(y) * 640 + size_t(x)] != r.pixels[size_t(y) * size_t(r.width) + size_t(x)])
        found = "GifPicture's pixel differs at " + std::to_string(x) + "," + std::to_string(y);
  if (found.empty() && !SameDac(r)) found = "GifPicture's palette differs";
  picture->Done();
  pc::PowerOff();
  return found;
}

std::string CheckDataPicture(const Sample& s) {
  const gifsamples::Decoded& r = Reference(s);
  if (r.pixels.empty()) return "giflib could not read it";
  BootOnSamples();
  qb::ShowDataFilePicture(s.dosName + ".gif", 0);
  std::string found;
  if (!std::equal(r.pixels.begin(), r.pixels.end(), pc::PC().vga.vgaMemory.begin()))
    found = "ShowDataFilePicture's pixels differ";
  else if (!SameDac(r))
    found = "ShowDataFilePicture's palette differs";
  pc::PowerOff();
  return found;
}

#ifdef QB_HAVE_WUFFS
std::string CheckWuffs(const Sample& s) {
  const gifsamples::Decoded& r = Reference(s);
  if (r.pixels.empty()) return "giflib could not read it";
  std::vector<uint8_t> out(1024 + size_t(r.width) * size_t(r.height));
  uint32_t width = 0, height = 0;
  const auto* data = reinterpret_cast<const uint8_t*>(s.bytes.data());
  if (const char* error = qb_wuffs_decode_gif(data, s.bytes.size(), out.data(), out.size(), &width, &height))
    return std::string("Wuffs: ") + error;
  if (int(width) != r.width || int(height) != r.height || !std::equal(r.pixels.begin(), r.pixels.end(), out.begin() + 1024))
    return "Wuffs's pixels differ";
  for (size_t i = 0; i < r.colours.size() / 3; ++i)  // BGRA
    if (out[i * 4] != r.colours[i * 3 + 2] || out[i * 4 + 1] != r.colours[i * 3 + 1] || out[i * 4 + 2] != r.colours[i * 3])
      return "Wuffs's palette differs";
  return "";
}
#endif

// Each side's check, run once before its first timed row; a failure is
// an error on the row (the run fails, and the table says so).
bool Checked(benchmark::State& st, const std::string& side, const Sample& s, std::string (*check)(const Sample&)) {
  static std::map<std::string, std::string> results;
  const std::string key = side + "/" + s.dosName;
  auto it = results.find(key);
  if (it == results.end()) it = results.emplace(key, check(s)).first;
  if (!it->second.empty()) st.SkipWithError(("output not equal to giflib's: " + it->second).c_str());
  return it->second.empty();
}

std::string GiflibSelf(const Sample& s) { return Reference(s).pixels.empty() ? "giflib could not read it" : ""; }

// --- the timed sides ------------------------------------------------------------

void BM_GifPicture(benchmark::State& st, const Sample* s) {
  if (!Checked(st, "GifPicture", *s, CheckGifPicture)) return;
  BootOnSamples();
  for (auto _ : st) {
    auto picture = std::make_unique<qb::GifPicture>();
    picture->Init(s->dosName);
    picture->Draw(false);
    benchmark::DoNotOptimize(pc::PC().vga.surface.data());
    if (picture->errorCode != 0) st.SkipWithError("GifPicture reported an error");
    picture->Done();
  }
  pc::PowerOff();
}

void BM_DataPicture(benchmark::State& st, const Sample* s) {
  if (!Checked(st, "DataPicture", *s, CheckDataPicture)) return;
  BootOnSamples();
  const std::string name = s->dosName + ".gif";
  for (auto _ : st) {
    qb::ShowDataFilePicture(name, 0);
    benchmark::DoNotOptimize(pc::PC().vga.vgaMemory.data());
  }
  pc::PowerOff();
}

void BM_Giflib(benchmark::State& st, const Sample* s) {
  if (!Checked(st, "giflib", *s, GiflibSelf)) return;
  const std::string path = PathOf(*s);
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
void BM_Wuffs(benchmark::State& st, const Sample* s) {
  if (!Checked(st, "Wuffs", *s, CheckWuffs)) return;
  const std::string path = PathOf(*s);
  std::vector<uint8_t> bytes(s->bytes.size() + 1);
  std::vector<uint8_t> pixels(1024 + 640 * 480);  // the palette, then the pixels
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
  for (const qbbench::RealInput& r : qbbench::RealInputs("gif"))
    qbbench::AddNote("Real GIF " + r.name + ": " + r.source + " (extension blocks cut out)");
  if (qbbench::RealInputs("gif").empty())
    qbbench::AddNote("Real GIF rows left out: nothing in " + qbbench::RealInputDirectory() +
                     "/gif (bench/real/unpack.sh could not fetch apache2-data)");
  std::string dataLeftOut;
  for (const Sample& s : Samples()) {
    const std::string n = s.dosName;
    const bool data = DataPictureComparable(s);
    if (!data) dataLeftOut += (dataLeftOut.empty() ? "" : ", ") + s.label;
    benchmark::RegisterBenchmark(("BM_GifPicture/" + n).c_str(), BM_GifPicture, &s);
    if (data) benchmark::RegisterBenchmark(("BM_DataPicture/" + n).c_str(), BM_DataPicture, &s);
    benchmark::RegisterBenchmark(("BM_Giflib/" + n).c_str(), BM_Giflib, &s);
    qbbench::AddRatio("GifPicture / giflib, " + s.label, "BM_GifPicture/" + n, "BM_Giflib/" + n, 1.0);
    if (data)
      qbbench::AddRatio("ShowDataFilePicture / giflib, " + s.label, "BM_DataPicture/" + n, "BM_Giflib/" + n, 1 / 1.5);
#ifdef QB_HAVE_WUFFS
    benchmark::RegisterBenchmark(("BM_Wuffs/" + n).c_str(), BM_Wuffs, &s);
    qbbench::AddRatio("GifPicture / Wuffs, " + s.label, "BM_GifPicture/" + n, "BM_Wuffs/" + n, 1.5,
                      "profile: the fixed costs, which alone pass the goal on the icons (a 16x16 GIF 7.6 us "
                      "against 4.2, half of it in the kernel): the kept stream's open, 7 system calls against "
                      "Wuffs's 5 (the look at the name that keeps devices unopened, the open, the check that it "
                      "is the file looked at, fdopen's look at the flags, two reads, the close); the graphics "
                      "mode clearing its 300 KB, the program's own clear and one memset already, a quarter of "
                      "the time; Done's mode set back to text. On flat 320x200 art and the apache2 pictures the "
                      "decoding itself is only 35-38% of the time");
    if (data)
      qbbench::AddRatio("ShowDataFilePicture / Wuffs, " + s.label, "BM_DataPicture/" + n, "BM_Wuffs/" + n, 1.0,
                        "profile: on small pictures the DOS open and read (a 16x16 GIF 5.4 us against 4.2, 60% of "
                        "it in the kernel): 7 system calls against Wuffs's 5, the same as the kept stream's; "
                        "then mode 13h clearing 64 KiB (the program's own clear, one memset) and the reader's "
                        "53 KB of tables zeroed, 10% of the time together; on the issue's pictures and the "
                        "photo the decoding loop itself, 80% of the time: a copy per string out of video "
                        "memory, its length chosen by branches, and four table stores per code");
#endif
  }
  if (!dataLeftOut.empty())
    qbbench::AddNote("ShowDataFilePicture has no rows for " + dataLeftOut +
                     ": over 64 KiB or interlaced, its pixels are not the peers' (video memory wraps; rows as "
                     "they come)");
  return true;
}();

}  // namespace
