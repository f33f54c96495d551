// CPU time per second of music, per card type: the kit's Poll at 70 Hz
// (libopenmpt, the voice mixer, the card's format), the card, and the PC's
// stream resampled and captured, as a listener's host device would take it.
// The module: 8 channels of looped instruments, a note on every channel
// every four rows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pc/dosfile.h"
#include "pc/machine.h"
#include "sound/loaders.h"
#include "sound/soundkit.h"
#include "sound/timerservice.h"
#include "tests/soundfiles.h"

namespace {

namespace fs = std::filesystem;
using namespace soundtest;

std::string BusyModule() {
  constexpr int kChannels = 8;
  Song song;
  song.channels = kChannels;
  song.samples = 4;
  std::string chunks = Chunk("SONG", song.Payload());
  const std::string shapes[] = {Square(4000, 64), Noise(8000), Square(3000, 17, 60), Noise(12000, 99)};
  for (const std::string& data : shapes) {
    Instrument inst;
    inst.data = data;
    inst.rate = 16000;
    chunks += Chunk("INST", inst.Payload());
  }
  std::string rows;
  for (int row = 0; row < 64; ++row) {
    if (row % 4 == 0)
      for (int c = 0; c < kChannels; ++c)
        rows += std::string{char(0xC0 | c), char(37 + (row / 4 + c * 5) % 24), char(1 + c % 4)};
    rows += '\0';
  }
  chunks += Chunk("PATT", Le16(uint32_t(2 + rows.size())) + rows);
  return DsmfForm(chunks);
}

void BM_SecondOfMusic(benchmark::State& state) {
  const uint8_t type = uint8_t(state.range(0));
  const uint16_t rate = uint16_t(state.range(1));
  char pattern[] = "/tmp/qb-bench-XXXXXX";
  if (!::mkdtemp(pattern)) {
    state.SkipWithError("no scratch directory");
    return;
  }
  const fs::path dir = pattern;
  std::ofstream(dir / "music.mod", std::ios::binary) << BusyModule();

  pc::Machine& m = pc::Boot();
  pc::dos::SetIssueDirectory(dir);
  const qb::SoundConfig config = type == 5 ? qb::SoundConfig{5, 0, 0x240, 11, 3, rate}
                                           : qb::SoundConfig{type, 0, 0x220, 7, 1, rate};
  qb::ModuleRecord* module = nullptr;
  if (qb::SoundKit::Initialise(config) == 0) module = qb::LoadModule("music.mod", 0);
  if (!module || qb::SoundKit::StartMusic(module) != 0) {
    state.SkipWithError("the module does not play");
  } else {
    qb::TimerService::Install();
    qb::TimerService::SetRate(70);
    qb::TimerService::SetCallback(qb::SoundKit::Poll);
    m.audio.StartCapture();
    for (auto _ : state) {
      m.Advance(pc::kSecond);
      m.audio.RenderTo(m.Now());
      benchmark::DoNotOptimize(m.audio.Captured().data());
      m.audio.ClearCapture();
    }
    state.SetLabel("per second of music");
  }
  qb::SoundKit::StopMusic();
  qb::FreeModule(module);
  qb::TimerService::Remove();
  qb::SoundKit::Shutdown();
  pc::PowerOff();
  pc::dos::SetIssueDirectory(".");
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_SecondOfMusic)
    ->ArgNames({"card", "rate"})
    ->Args({1, 22050})
    ->Args({2, 44100})
    ->Args({3, 22050})
    ->Args({4, 44100})
    ->Args({4, 22050})
    ->Args({5, 44100})
    ->Args({0, 44100})
    ->Unit(benchmark::kMillisecond);

}  // namespace
