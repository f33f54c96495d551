// How long one 720x400 text frame takes to compose, next to copying a frame
// buffer of the same size. This file also holds the run's main, whose
// reporter closes with the ratio lines every benchmark file registers.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "pc/bios.h"
#include "pc/display.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "bench/ratios.h"

namespace {

std::unique_ptr<pc::DisplayState> TextScreen() {
  pc::Boot();
  pc::bios::SetVideoMode(3);
  uint8_t* text = pc::TextMemoryPointer();
  for (int i = 0; i < 80 * 25; ++i) {
    text[i * 2] = uint8_t(i * 7);
    text[i * 2 + 1] = uint8_t(i * 13);
  }
  auto state = std::make_unique<pc::DisplayState>();
  pc::PC().CaptureDisplay(*state);
  return state;
}

void BM_ComposeTextFrame(benchmark::State& st) {
  auto state = TextScreen();
  pc::Frame frame;
  for (auto _ : st) {
    pc::ComposeFrame(*state, frame);
    benchmark::DoNotOptimize(frame.pixels.data());
    ++state->frame;
  }
}
BENCHMARK(BM_ComposeTextFrame);

void BM_CopyFrameBuffer(benchmark::State& st) {
  std::vector<uint32_t> from(720 * 400, 0x123456), to(720 * 400);
  for (auto _ : st) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyFrameBuffer);
[[maybe_unused]] const bool kFrameRatio =
    qbbench::AddRatio("text frame / buffer copy", "BM_ComposeTextFrame", "BM_CopyFrameBuffer");

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // With --benchmark_repetitions the medians are compared.
    auto time = [this](const std::string& name) {
      auto it = times_.find(name + "_median");
      if (it == times_.end()) it = times_.find(name);
      return it == times_.end() ? 0.0 : it->second;
    };
    for (const qbbench::Ratio& r : qbbench::Ratios()) {
      const double a = time(r.numerator), b = time(r.denominator);
      if (a > 0 && b > 0)
        std::printf("%s: %.2fx (%.1f us against %.1f us)\n", r.label.c_str(), a / b, a / 1000, b / 1000);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

std::vector<qbbench::Ratio>& qbbench::Ratios() {
  static std::vector<Ratio> ratios;
  return ratios;
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
