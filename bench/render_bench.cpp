// Frames against copying a buffer of the frame's size: a 720x400 text frame,
// a mode-13h frame scaled 2x, and the terminal front end's bytes for a full
// redraw and for a one-row change (and, as figures only, the same drawn as
// sixel or kitty images). This file also holds the run's main, whose
// reporter closes with the table of the ratios every benchmark file registers.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <SDL.h>

#include "host/terminal/terminal_paint.h"
#include "host/terminal/terminal_pixels.h"
#include "pc/services/bios.h"
#include "pc/hostlink/display.h"
#include "pc/machine/machine.h"
#include "pc/services/memory.h"
#include "bench/ratios.h"

namespace {

// Every cell a different character and attribute: half the cells blink, and
// the cursor stands in the top-left cell (mode 3's shape).
pc::DisplayState& TextScreen() {
  static auto state = [] {
    pc::Boot();
    pc::bios::SetVideoMode(3);
    uint8_t* text = pc::TextMemoryPointer();
    for (int i = 0; i < 80 * 25; ++i) {
      text[i * 2] = uint8_t(i * 7);
      text[i * 2 + 1] = uint8_t(i * 13);
    }
    auto s = std::make_unique<pc::DisplayState>();
    pc::PC().CaptureDisplay(*s);
    pc::PowerOff();
    return s;
  }();
  return *state;
}

void BM_ComposeTextFrame(benchmark::State& st) {
  pc::DisplayState& state = TextScreen();
  pc::Frame frame;
  for (auto _ : st) {
    pc::ComposeFrame(state, frame);
    benchmark::DoNotOptimize(frame.pixels.data());
    ++state.frame;  // through the blink and cursor phases
  }
}
BENCHMARK(BM_ComposeTextFrame);

// A mode-13h frame composed and blown up 2x with SDL's software scaler, as
// the window does it where it has no GPU.
void BM_Mode13hFrameScaled2x(benchmark::State& st) {
  auto state = std::make_unique<pc::DisplayState>();
  state->mode = pc::VideoMode::Vga320x200;
  for (size_t i = 0; i < state->vgaMemory.size(); ++i) state->vgaMemory[i] = uint8_t(i * 7 + i / 320);
  for (size_t i = 0; i < state->dac.size(); ++i) state->dac[i] = uint8_t(i % 64);
  pc::Frame frame;
  pc::ComposeFrame(*state, frame);
  SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(frame.pixels.data(), 320, 200, 32, 320 * 4,
                                                         SDL_PIXELFORMAT_RGB888);
  SDL_Surface* to = SDL_CreateRGBSurfaceWithFormat(0, 640, 400, 32, SDL_PIXELFORMAT_RGB888);
  if (!from || !to) st.SkipWithError("SDL made no surface");
  for (auto _ : st) {
    if (!from || !to) break;
    pc::ComposeFrame(*state, frame);
    SDL_BlitScaled(from, nullptr, to, nullptr);
    benchmark::DoNotOptimize(to->pixels);
  }
  SDL_FreeSurface(from);
  SDL_FreeSurface(to);
}
BENCHMARK(BM_Mode13hFrameScaled2x);

// The terminal front end's bytes for a text frame: the whole screen after a
// resize, and a frame where one row changed (two frames taking turns).
pc::DisplayState& ChangedRow() {
  static auto state = [] {
    auto s = std::make_unique<pc::DisplayState>(TextScreen());
    for (int c = 0; c < 80; ++c) s->textMemory[size_t(12 * 80 + c) * 2] ^= 0x01;
    return s;
  }();
  return *state;
}

void BM_TerminalFullRedraw(benchmark::State& st) {
  const pc::DisplayState& state = TextScreen();
  host::TerminalPainter painter;
  size_t bytes = 0;
  for (auto _ : st) {
    painter.Resize(80, 25);
    bytes = painter.Paint(state).size();
    benchmark::DoNotOptimize(bytes);
  }
  st.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_TerminalFullRedraw);

// A painter given two frames in turn, after the first: each frame is drawn
// as a change from the other. Counts the bytes of one frame.
template <class Painter>
void PaintInTurn(benchmark::State& st, Painter& painter, const pc::DisplayState& a, const pc::DisplayState& b) {
  const pc::DisplayState* states[2] = {&a, &b};
  painter.Paint(a);
  size_t bytes = 0, turn = 0;
  for (auto _ : st) {
    bytes = painter.Paint(*states[++turn % 2]).size();
    benchmark::DoNotOptimize(bytes);
  }
  st.counters["bytes"] = double(bytes);
}

void BM_TerminalRowChange(benchmark::State& st) {
  host::TerminalPainter painter;
  painter.Resize(80, 25);
  PaintInTurn(st, painter, TextScreen(), ChangedRow());
}
BENCHMARK(BM_TerminalRowChange);

size_t TerminalBytes(bool full) {
  host::TerminalPainter painter;
  painter.Resize(80, 25);
  const size_t whole = painter.Paint(TextScreen()).size();
  return full ? whole : painter.Paint(ChangedRow()).size();
}

void CopyBytes(benchmark::State& st, size_t bytes) {
  std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
  for (auto _ : st) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
void BM_CopyFrameBuffer(benchmark::State& st) { CopyBytes(st, 720 * 400 * 4); }
BENCHMARK(BM_CopyFrameBuffer);
void BM_CopyScaledBuffer(benchmark::State& st) { CopyBytes(st, 640 * 400 * 4); }
BENCHMARK(BM_CopyScaledBuffer);
void BM_CopyTerminalFull(benchmark::State& st) { CopyBytes(st, TerminalBytes(true)); }
BENCHMARK(BM_CopyTerminalFull);
void BM_CopyTerminalRow(benchmark::State& st) { CopyBytes(st, TerminalBytes(false)); }
BENCHMARK(BM_CopyTerminalRow);

// The terminal drawing the monitor's picture itself, at 849x636 pixels
// (160x50 cells of 6x13, xterm's own font): a frame of the one-pixel scroll,
// where every row of cells changes, and a frame where one text row changed
// (two frames taking turns each). Time and bytes per frame, no peer: the
// text painter's rows above are the same frames drawn as characters.
pc::DisplayState& ScrolledOnePixel() {
  static auto state = [] {
    auto s = std::make_unique<pc::DisplayState>(TextScreen());
    s->presetRowScan = 1;
    return s;
  }();
  return *state;
}

void BM_TerminalPixels(benchmark::State& st, host::TerminalGraphics protocol, pc::DisplayState& (*other)()) {
  host::PixelPainter painter(protocol);
  painter.Resize(160, 50, 6, 13);
  PaintInTurn(st, painter, TextScreen(), other());
}
BENCHMARK_CAPTURE(BM_TerminalPixels, sixel_scroll, host::TerminalGraphics::Sixel, &ScrolledOnePixel)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TerminalPixels, sixel_row, host::TerminalGraphics::Sixel, &ChangedRow)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TerminalPixels, kitty_scroll, host::TerminalGraphics::Kitty, &ScrolledOnePixel)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TerminalPixels, kitty_row, host::TerminalGraphics::Kitty, &ChangedRow)
    ->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kFrameRatios =
    qbbench::AddRatio("text frame 720x400 (blink, cursor) / copy", "BM_ComposeTextFrame", "BM_CopyFrameBuffer", 4) &&
    qbbench::AddRatio("mode-13h frame scaled 2x / copy", "BM_Mode13hFrameScaled2x", "BM_CopyScaledBuffer") &&
    qbbench::AddRatio("terminal full redraw / copy of its bytes", "BM_TerminalFullRedraw", "BM_CopyTerminalFull") &&
    qbbench::AddRatio("terminal one-row change / copy of its bytes", "BM_TerminalRowChange", "BM_CopyTerminalRow");

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // Named as registered: without the min_time a benchmark may set.
      std::string name = r.run_name.function_name;
      if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
      if (r.error_occurred) {
        failed_[name] = r.error_message;
        continue;
      }
      if (r.run_type == Run::RT_Aggregate) name += "_" + r.aggregate_name;
      times_[name] = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e6;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // CPU times (on a busy machine less noisy than wall time; every
    // benchmark here runs on one thread). With --benchmark_repetitions the
    // medians are compared.
    auto micros = [this](const std::string& name) {
      auto it = times_.find(name + "_median");
      if (it == times_.end()) it = times_.find(name);
      return it == times_.end() ? 0.0 : it->second;
    };
    std::printf("\n| measure | ratio | goal | met | times (us) |\n|---|---|---|---|---|\n");
    for (const qbbench::Ratio& r : qbbench::Ratios()) {
      const double a = micros(r.numerator), b = micros(r.denominator);
      // A side that failed (its output not the peer's) fails the row.
      for (const std::string* side : {&r.numerator, &r.denominator})
        if (auto f = failed_.find(*side); f != failed_.end())
          std::printf("| %s | FAILED | - | NOT MET | %s: %s |\n", r.label.c_str(), side->c_str(), f->second.c_str());
      if (a <= 0 || b <= 0) continue;
      char goal[32] = "-";
      if (r.goal > 0) std::snprintf(goal, sizeof goal, "<= %.2f", r.goal);
      const bool missed = r.goal > 0 && a / b > r.goal;
      std::printf("| %s | %.2f | %s | %s | %.1f / %.1f |%s%s\n", r.label.c_str(), a / b, goal,
                  r.goal <= 0 ? "-" : missed ? "NOT MET" : "met", a, b, missed && !r.missNote.empty() ? " " : "",
                  missed ? r.missNote.c_str() : "");
    }
    for (const std::string& note : qbbench::Notes()) std::printf("\n%s\n", note.c_str());
    if (!failed_.empty()) std::printf("\n%zu benchmarks FAILED (see the table)\n", failed_.size());
    std::fflush(stdout);
  }
  bool Failed() const { return !failed_.empty(); }

 private:
  std::map<std::string, double> times_;  // CPU microseconds
  std::map<std::string, std::string> failed_;  // the benchmarks that stopped with an error, and why
};

}  // namespace

std::vector<qbbench::Ratio>& qbbench::Ratios() {
  static std::vector<Ratio> ratios;
  return ratios;
}

std::vector<std::string>& qbbench::Notes() {
  static std::vector<std::string> notes;
  return notes;
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.Failed() ? 1 : 0;
}
