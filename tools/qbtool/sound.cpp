// qbtool fm and qbtool cfg: the FM song played to a WAV file on a headless
// PC, and a SOUND.CFG shown in words, with whether the virtual PC's card
// answers to it.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/machine/machine.h"
#include "sound/adlib.h"
#include "sound/cardtype.h"
#include "sound/soundconfig.h"
#include "sound/soundkit.h"
#include "tools/qbtool/capture.h"
#include "tools/qbtool/commands.h"
#include "tools/qbtool/program_end.h"

namespace qbtool {

namespace {

// Reads at most `limit` bytes; false when the file cannot be read or is
// longer than that.
bool ReadHostFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(limit + 1, 0);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  if (in.bad()) {
    bytes.clear();
    return false;
  }
  bytes.resize(size_t(in.gcount()));
  return bytes.size() <= limit;
}

const char* CardTypeName(uint8_t type) {
  if (qb::CardTypeFromByte(type) == qb::CardType::kNone && type != 0)
    return "unknown (types above 5 are taken as none)";
  return qb::CardName(qb::CardTypeFromByte(type));
}

// Whether the sound kit finds the card the record names on a virtual PC,
// as the viewer's start-up would.
bool CardAnswers(const qb::SoundConfig& config) {
  pc::Boot();
  const bool answers = qb::SoundKit::Initialise(config) == 0;
  qb::SoundKit::Shutdown();
  pc::PowerOff();
  return answers;
}

// Where the virtual PC's card of that family sits.
void SayWhereTheCardIs(qb::CardType type) {
  if (type == qb::CardType::kUltrasound)
    std::printf("its Gravis Ultrasound answers at %Xh, IRQ %u, DMA %u (type 5)", pc::Ultrasound::kPort,
                pc::Ultrasound::kIrq, pc::Ultrasound::kDma);
  else
    std::printf("its Sound Blaster 16 answers at %Xh, IRQ %u, DMA %u (types 1 to 4)", pc::SoundBlaster::kPort,
                pc::SoundBlaster::kIrq, pc::SoundBlaster::kDma);
}

}  // namespace

int FmMain(int argc, char** argv) {
  std::string song;
  CaptureOptions capture;
  for (int i = 1; i < argc; ++i) {
    const Taken taken = TakeCaptureOption(argc, argv, i, capture);
    if (taken == Taken::kBad) return 2;
    if (taken == Taken::kYes) continue;
    const std::string a = argv[i];
    if (song.empty() && a.rfind("--", 0) != 0) {
      song = a;
    } else {
      std::fprintf(stderr, "qbtool: unexpected argument \"%s\"\n", a.c_str());
      return 2;
    }
  }
  if (song.empty() || !capture.Complete()) {
    std::fprintf(stderr, "usage: qbtool fm SONGFILE --wav OUT --seconds N\n");
    return 2;
  }
  // AdPlug takes HSC songs of up to 59188 bytes.
  std::vector<uint8_t> bytes;
  if (!ReadHostFile(song, 65536, bytes)) {
    std::fprintf(stderr, "qbtool: cannot read \"%s\" as an HSC song\n", song.c_str());
    return 1;
  }

  pc::Machine& machine = pc::Boot();
  WatchConsole(machine, false);
  machine.audio.StartCapture();
  qb::StartSong(bytes.data(), bytes.size());
  if (!qb::SongPlaying()) {
    std::fprintf(stderr, "qbtool: the HSC player does not take \"%s\"\n", song.c_str());
    pc::PowerOff();
    return 1;
  }
  PlayFor(machine, capture);
  qb::StopSong();
  const bool written = WriteCapture(machine, capture);
  pc::PowerOff();
  return written ? 0 : 1;
}

int CfgMain(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qbtool cfg FILE\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  const bool whole = ReadHostFile(argv[1], 4096, bytes);
  if (bytes.empty() && !whole) {
    std::fprintf(stderr, "qbtool: cannot read \"%s\"\n", argv[1]);
    return 1;
  }
  if (bytes.size() < 8) {
    std::printf("%s: %zu bytes, fewer than 8: not read (the viewer asks to run SETUP.EXE)\n", argv[1],
                bytes.size());
    return 1;
  }
  const qb::SoundConfig c = qb::SoundConfig::FromBytes(bytes.data());
  std::printf("%s: %s\n", argv[1],
              bytes.size() == 8 ? "8 bytes" : "more than 8 bytes, the first 8 are used");
  std::printf("  card      %u, %s\n", c.cardType, CardTypeName(c.cardType));
  std::printf("  port      %Xh\n", c.ioPort);
  std::printf("  IRQ       %u\n", c.irqLine);
  std::printf("  DMA       %u\n", c.dmaChannel);
  std::printf("  mix rate  %u Hz%s\n", c.mixRate,
              c.Card() == qb::CardType::kUltrasound ? " (not used: the card mixes in hardware)" : "");
  if (c.reserved) std::printf("  reserved  %u (never read)\n", c.reserved);
  if (c.Card() != qb::CardType::kNone) {
    if (CardAnswers(c)) {
      std::printf("  the virtual PC has the card there: ");
    } else {
      std::printf("  the virtual PC has no such card there: the viewer says \"Error Initializing the Sound "
                  "System.\" and plays no digital music;\n    ");
    }
    SayWhereTheCardIs(c.Card());
    std::printf("\n");
  }
  return 0;
}

}  // namespace qbtool
