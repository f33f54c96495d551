#include "tools/qbtool/capture.h"

#include <cstdio>
#include <cstdlib>

#include "host/headless/headless.h"
#include "pc/devices/audio.h"

namespace qbtool {

Taken TakeCaptureOption(int argc, char** argv, int& i, CaptureOptions& options) {
  const std::string a = argv[i];
  if (i + 1 >= argc || (a != "--wav" && a != "--seconds")) return Taken::kNo;
  if (a == "--wav") {
    options.wav = argv[++i];
    return Taken::kYes;
  }
  char* end = nullptr;
  options.seconds = std::strtod(argv[++i], &end);
  if (*end || !(options.seconds > 0 && options.seconds <= 600)) {
    std::fprintf(stderr, "qbtool: --seconds takes a number above 0, at most 600\n");
    return Taken::kBad;
  }
  return Taken::kYes;
}

void PlayFor(pc::Machine& machine, const CaptureOptions& options) {
  machine.Advance(pc::Nanos(options.seconds * double(pc::kSecond)));
  machine.audio.RenderTo(machine.Now());
}

bool WriteCapture(const pc::Machine& machine, const CaptureOptions& options) {
  if (host::WriteWav(machine.audio.Captured(), pc::Audio::kRate, options.wav)) return true;
  std::fprintf(stderr, "qbtool: cannot write \"%s\"\n", options.wav.c_str());
  return false;
}

}  // namespace qbtool
