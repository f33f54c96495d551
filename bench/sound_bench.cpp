// CPU time per second of music, per card type: the kit's Poll at 70 Hz
// (libopenmpt, the voice mixer, the card's format), the card, and the PC's
// stream resampled and captured, as a listener's host device would take it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pc/services/dosfile.h"
#include "pc/machine/machine.h"
#include "sound/loaders.h"
#include "sound/soundkit.h"
#include "sound/timerservice.h"
#include "bench/busy_module.h"

namespace {

namespace fs = std::filesystem;
void BM_SecondOfMusic(benchmark::State& state) {
  const uint8_t type = uint8_t(state.range(0));
  const uint16_t rate = uint16_t(state.range(1));
  char pattern[] = "/tmp/qb-bench-XXXXXX";
  if (!::mkdtemp(pattern)) {
    state.SkipWithError("no scratch directory");
    return;
  }
  const fs::path dir = pattern;
  std::ofstream(dir / "music.mod", std::ios::binary) << qbbench::BusyModule();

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
