// qbtool module: a music module played through the sound kit on one of the
// emulated cards of a headless PC, on virtual time, into a WAV file. The kit
// is driven as the viewer drives it: the timer service at 70 Hz calls Poll.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "pc/services/dosfile.h"
#include "pc/machine/machine.h"
#include "sound/cardtype.h"
#include "sound/loaders.h"
#include "sound/soundconfig.h"
#include "sound/soundkit.h"
#include "sound/soundstart.h"
#include "sound/timerservice.h"
#include "tools/qbtool/capture.h"
#include "tools/qbtool/commands.h"
#include "tools/qbtool/program_end.h"

namespace qbtool {

namespace {

namespace fs = std::filesystem;

const char* LoadErrorText(uint16_t code) {
  switch (code) {
    case 1: return "not enough system memory";
    case 2: return "the card refused a sample";
    case 3: return "cannot be opened";
    case 4: return "not a RIFF DSMF module";
    case 5: return "damaged";
    default: return "cannot be loaded";
  }
}

bool Number(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return end != text && !*end && value >= low && value <= high;
}

// The loaders name files in the issue directory with 8.3 names: the
// module's own directory when its name is one, a scratch copy otherwise.
struct ModuleFile {
  std::string dosName;
  fs::path scratch;
  bool Prepare(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    pc::dos::SetIssueDirectory(path.has_parent_path() ? path.parent_path() : fs::path("."));
    fs::path resolved;
    dosName = path.filename().string();
    if (pc::dos::ResolveName(dosName, resolved) == pc::dos::kOk) return true;
    char pattern[] = "/tmp/qbtool-module-XXXXXX";
    if (!::mkdtemp(pattern)) return false;
    scratch = pattern;
    dosName = "module.dsm";
    pc::dos::SetIssueDirectory(scratch);
    return fs::copy_file(path, scratch / dosName, ec);
  }
  ~ModuleFile() {
    pc::dos::SetIssueDirectory(".");
    std::error_code ec;
    if (!scratch.empty()) fs::remove_all(scratch, ec);
  }
};

}  // namespace

int ModuleMain(int argc, char** argv) {
  std::string file;
  CaptureOptions capture;
  long card = 4, rate = 44100;
  for (int i = 1; i < argc; ++i) {
    const Taken taken = TakeCaptureOption(argc, argv, i, capture);
    if (taken == Taken::kBad) return 2;
    if (taken == Taken::kYes) continue;
    const std::string a = argv[i];
    if (a == "--card" && i + 1 < argc) {
      if (!Number(argv[++i], 0, 255, card)) {
        std::fprintf(stderr, "qbtool: --card takes a card type 0..255\n");
        return 2;
      }
    } else if (a == "--rate" && i + 1 < argc) {
      if (!Number(argv[++i], 0, 65535, rate)) {
        std::fprintf(stderr, "qbtool: --rate takes a mixing rate in Hz, 0..65535\n");
        return 2;
      }
    } else if (file.empty() && a.rfind("--", 0) != 0) {
      file = a;
    } else {
      std::fprintf(stderr, "qbtool: unexpected argument \"%s\"\n", a.c_str());
      return 2;
    }
  }
  if (file.empty() || !capture.Complete()) {
    std::fprintf(stderr, "usage: qbtool module FILE --wav OUT --seconds N [--card T --rate R]\n");
    return 2;
  }

  // The SOUND.CFG the setup program would write for that card.
  qb::SoundConfig config;
  config.cardType = uint8_t(card);
  const bool ultrasound = config.Card() == qb::CardType::kUltrasound;
  config.ioPort = ultrasound ? 0x240 : 0x220;
  config.irqLine = ultrasound ? 11 : 7;
  config.dmaChannel = ultrasound ? 3 : 1;
  config.mixRate = uint16_t(rate);

  pc::Machine& machine = pc::Boot();
  WatchConsole(machine, false);
  ModuleFile source;
  if (!source.Prepare(file)) {
    std::fprintf(stderr, "qbtool: cannot read \"%s\"\n", file.c_str());
    pc::PowerOff();
    return 1;
  }
  if (qb::SoundKit::Initialise(config) != 0) {
    std::fprintf(stderr, "qbtool: card type %ld does not answer\n", card);
    pc::PowerOff();
    return 1;
  }
  qb::ModuleRecord* module = qb::LoadModule(source.dosName, 0);
  if (!module) {
    std::fprintf(stderr, "qbtool: \"%s\": %s (code %u)\n", file.c_str(), LoadErrorText(qb::soundError),
                 qb::soundError);
    qb::SoundKit::Shutdown();
    pc::PowerOff();
    return 1;
  }
  qb::SoundKit::SetVoices(module->ChannelCount(), module->MasterVolume());
  const bool started = qb::SoundKit::StartMusic(module) == 0;
  qb::TimerService::Install();
  qb::TimerService::SetRate(70);
  qb::TimerService::SetCallback(qb::SoundKit::Poll);
  machine.audio.StartCapture();
  PlayFor(machine, capture);

  qb::SoundKit::StopMusic();
  qb::FreeModule(module);
  qb::TimerService::Remove();
  qb::SoundKit::Shutdown();
  if (!started) std::fprintf(stderr, "qbtool: the player does not take \"%s\"\n", file.c_str());
  const bool written = WriteCapture(machine, capture);
  pc::PowerOff();
  return started && written ? 0 : 1;
}

}  // namespace qbtool
