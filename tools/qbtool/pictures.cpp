// qbtool gif and qbtool datapic: the two picture decoders on a headless PC,
// with what they drew written out as raw video memory or as a PNG.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "host/headless/headless.h"
#include "pc/hostlink/display.h"
#include "pc/services/dosfile.h"
#include "pc/machine/machine.h"
#include "pc/services/program.h"
#include "pictures/datapicture.h"
#include "pictures/gifpicture.h"
#include "tools/qbtool/commands.h"
#include "tools/qbtool/program_end.h"

namespace qbtool {

namespace {

namespace fs = std::filesystem;

struct Outputs {
  std::string png, raw;
};

bool ParseOutputs(int argc, char** argv, int first, Outputs& out) {
  for (int i = first; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--png" && i + 1 < argc) {
      out.png = argv[++i];
    } else if (a == "--raw" && i + 1 < argc) {
      out.raw = argv[++i];
    } else {
      std::fprintf(stderr, "qbtool: unexpected argument \"%s\"\n", a.c_str());
      return false;
    }
  }
  return true;
}

// Makes a host file reachable by a DOS name: in its own folder when its name
// is a DOS name (so the program's own naming rules apply), otherwise as a
// copy named `fallback` in a folder of its own.
class DosView {
 public:
  ~DosView() {
    pc::dos::SetIssueDirectory(saved_);
    if (!tmp_.empty()) {
      std::error_code ec;
      fs::remove_all(tmp_, ec);
    }
  }
  bool Open(const std::string& hostFile, const char* fallback) {
    std::error_code ec;
    if (!fs::is_regular_file(hostFile, ec)) {
      std::fprintf(stderr, "qbtool: no file %s\n", hostFile.c_str());
      return false;
    }
    const fs::path path = fs::absolute(hostFile, ec);
    pc::dos::SetIssueDirectory(path.parent_path());
    fs::path resolved;
    if (pc::dos::ResolveName(path.filename().string(), resolved) == pc::dos::kOk &&
        fs::equivalent(resolved, path, ec)) {
      name = path.filename().string();
      return true;
    }
    tmp_ = fs::temp_directory_path() / ("qbtool-picture-" + std::to_string(::getpid()));
    fs::create_directories(tmp_, ec);
    if (!fs::copy_file(path, tmp_ / fallback, fs::copy_options::overwrite_existing, ec)) {
      std::fprintf(stderr, "qbtool: cannot copy %s: %s\n", hostFile.c_str(), ec.message().c_str());
      return false;
    }
    pc::dos::SetIssueDirectory(tmp_);
    name = fallback;
    return true;
  }

  std::string name;

 private:
  fs::path saved_ = pc::dos::IssueDirectory();
  fs::path tmp_;
};

// A headless PC whose console lines reach the tool's own output.
void BootQuietPc() { WatchConsole(pc::Boot(), true); }

int WriteOutputs(const Outputs& out, const uint8_t* memory, size_t bytes) {
  if (!out.raw.empty()) {
    std::ofstream raw(out.raw, std::ios::binary);
    raw.write(reinterpret_cast<const char*>(memory), std::streamsize(bytes));
    if (!raw) {
      std::fprintf(stderr, "qbtool: cannot write %s\n", out.raw.c_str());
      return 1;
    }
  }
  if (!out.png.empty()) {
    auto state = std::make_unique<pc::DisplayState>();
    pc::PC().CaptureDisplay(*state);
    pc::Frame frame;
    pc::ComposeFrame(*state, frame);
    std::string error;
    if (!host::WritePng(frame, out.png, &error)) {
      std::fprintf(stderr, "qbtool: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

namespace {

// Draws `file` as start-up draws the title picture (without the click) on
// the booted PC. False, with the exit code to end with, when the file
// cannot be reached or the program ended there ("Graphics Error" printed).
bool DrawTitlePicture(const std::string& file, int& errorCode, int& exitCode) {
  DosView view;
  if (!view.Open(file, "PICTURE.GIF")) {
    exitCode = 1;
    return false;
  }
  auto picture = std::make_unique<qb::GifPicture>();
  try {
    picture->Init(view.name);
    picture->Draw(false);
  } catch (const pc::ProgramExit& e) {
    exitCode = ReportEnd(e);
    return false;
  }
  errorCode = picture->errorCode;
  return true;
}

}  // namespace

int GifMain(int argc, char** argv) {
  Outputs out;
  if (argc < 2 || !ParseOutputs(argc, argv, 2, out)) {
    std::fprintf(stderr, "usage: qbtool gif FILE [--png OUT] [--raw OUT]\n");
    return 2;
  }
  BootQuietPc();
  // A name without a dot is looked for with ".gif", as Init does.
  std::string file = argv[1];
  std::error_code ec;
  if (fs::path(file).filename().string().find('.') == std::string::npos && !fs::exists(file, ec)) file += ".gif";
  int errorCode = 0, code = 0;
  if (DrawTitlePicture(file, errorCode, code)) {
    std::printf("errorCode=%d\n", errorCode);
    const std::vector<uint8_t>& surface = pc::PC().vga.surface;
    code = WriteOutputs(out, surface.data(), surface.size());
  }
  pc::PowerOff();
  return code;
}

int DataPicMain(int argc, char** argv) {
  Outputs out;
  char* end = nullptr;
  const long long offset = argc >= 3 ? std::strtoll(argv[2], &end, 10) : 0;
  if (argc < 3 || *end || offset < INT32_MIN || offset > INT32_MAX || !ParseOutputs(argc, argv, 3, out)) {
    std::fprintf(stderr, "usage: qbtool datapic FILE OFFSET [--png OUT] [--raw OUT]\n");
    return 2;
  }
  BootQuietPc();
  int code = 0;
  {
    DosView view;
    if (!view.Open(argv[1], "PICTURE.DAT")) {
      pc::PowerOff();
      return 1;
    }
    try {
      qb::ShowDataFilePicture(view.name, int32_t(offset));
    } catch (const pc::ProgramExit& e) {
      code = ReportEnd(e);  // "Open error"
      pc::PowerOff();
      return code;
    }
    code = WriteOutputs(out, pc::PC().vga.vgaMemory.data(), pc::kVgaMemoryBytes);
  }
  pc::PowerOff();
  return code;
}

}  // namespace qbtool

namespace qbtool {

namespace {

// One output pixel's share of each source pixel along an axis: a box filter
// that weighs the source pixels by how much of them the output pixel covers.
struct Span {
  int first = 0, last = 0;       // the source pixels touched
  double firstWeight = 0, lastWeight = 0;  // their covered fractions (the ones between count whole)
};

Span SpanOf(int out, int outSize, int inSize) {
  const double from = double(out) * inSize / outSize, to = double(out + 1) * inSize / outSize;
  Span s;
  s.first = int(from);
  s.last = std::min(inSize - 1, int(to - 1e-9));
  s.firstWeight = std::min(to, double(s.first + 1)) - from;
  s.lastWeight = s.last == s.first ? s.firstWeight : to - s.last;
  return s;
}

double WeightAt(const Span& s, int i) { return i == s.first ? s.firstWeight : i == s.last ? s.lastWeight : 1.0; }

}  // namespace

// The title picture as an application icon: the whole 4:3 picture scaled
// down smoothly into a square, transparent above and below.
int IconMain(int argc, char** argv) {
  char* end = nullptr;
  const long size = argc >= 3 ? std::strtol(argv[2], &end, 10) : 0;
  if (argc != 5 || *end || size < 16 || size > 1024 || std::string(argv[3]) != "--png") {
    std::fprintf(stderr, "usage: qbtool icon FILE SIZE --png OUT   (SIZE 16..1024)\n");
    return 2;
  }
  BootQuietPc();
  int errorCode = 0, code = 0;
  if (!DrawTitlePicture(argv[1], errorCode, code)) {
    pc::PowerOff();
    return code;
  }
  if (errorCode != 0) {
    std::fprintf(stderr, "qbtool: the picture has errors (errorCode=%d)\n", errorCode);
    pc::PowerOff();
    return 1;
  }
  pc::Frame frame;
  {
    auto state = std::make_unique<pc::DisplayState>();
    pc::PC().CaptureDisplay(*state);
    pc::ComposeFrame(*state, frame);
  }
  pc::PowerOff();

  const int w = int(size), h = int((size * 3 + 2) / 4), top = (int(size) - h) / 2;
  std::vector<uint8_t> rgba(size_t(size) * size_t(size) * 4, 0);
  for (int y = 0; y < h; ++y) {
    const Span sy = SpanOf(y, h, frame.height);
    for (int x = 0; x < w; ++x) {
      const Span sx = SpanOf(x, w, frame.width);
      double sum[3] = {0, 0, 0}, weights = 0;
      for (int j = sy.first; j <= sy.last; ++j)
        for (int i = sx.first; i <= sx.last; ++i) {
          const double weight = WeightAt(sy, j) * WeightAt(sx, i);
          const uint32_t p = frame.pixels[size_t(j) * frame.width + i];
          sum[0] += weight * double(p >> 16 & 0xFF);
          sum[1] += weight * double(p >> 8 & 0xFF);
          sum[2] += weight * double(p & 0xFF);
          weights += weight;
        }
      uint8_t* out = &rgba[(size_t(top + y) * size_t(size) + size_t(x)) * 4];
      for (int c = 0; c < 3; ++c) out[c] = uint8_t(std::lround(sum[c] / weights));
      out[3] = 255;
    }
  }
  std::string error;
  if (!host::WriteRgbaPng(w, int(size), rgba, argv[4], &error)) {
    std::fprintf(stderr, "qbtool: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace qbtool
