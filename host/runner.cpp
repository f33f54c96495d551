#include "host/runner.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "host/core/audio_device.h"
#include "host/core/cp437.h"
#include "host/core/frontend.h"
#include "host/headless/headless.h"
#include "host/recording/recorder.h"
#include "host/terminal/terminal_graphics.h"
#include "pc/devices/keyboard.h"
#include "pc/machine/machine.h"

namespace host {

namespace {

std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Why a front end cannot start here, or null when it can.
const char* Unavailable(FrontEndKind kind) {
  if (kind == FrontEndKind::Window && !WindowAvailable()) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland) ? "the display named by DISPLAY or WAYLAND_DISPLAY cannot be opened"
                                                  : "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  }
  if (kind == FrontEndKind::Terminal && !TerminalAvailable())
    return "no terminal (standard input and output are not one, and there is no controlling terminal)";
  return nullptr;
}

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

// Starts the recording QB_RECORD asks for on the machine; false (with the
// reason said) when it cannot be made.
bool StartRecording(const char* title, const RecordPlan& plan, pc::Machine& machine,
                    std::unique_ptr<Recorder>& recorder) {
  std::string error;
  recorder = Recorder::Start(plan, &error);
  if (!recorder) {
    std::fprintf(stderr, "%s: QB_RECORD: %s\n", title, error.c_str());
    return false;
  }
  recorder->Attach(machine);
  return true;
}

// False, after saying why, when the recording could not be written whole.
bool FinishRecording(const char* title, std::unique_ptr<Recorder>& recorder, pc::Machine& machine) {
  if (!recorder) return true;
  std::string error;
  const bool ok = recorder->Finish(machine, &error);
  if (!ok) std::fprintf(stderr, "%s: QB_RECORD: %s\n", title, error.c_str());
  recorder.reset();
  return ok;
}

// The program's own exit code, unless it ended well and what the host was
// asked to write for it could not be written.
int ExitCode(int programCode, bool hostOutputWritten) {
  return programCode == 0 && !hostOutputWritten ? kHostOutputFailedExit : programCode;
}

// What the program said on its way out, on standard error: the screen that
// showed it is gone (a picture, a closed window), or it is an error report.
void PrintClosingMessages(const char* title) {
  std::fflush(stdout);
  for (const std::string& text : Utf8Lines(pc::PC().ClosingMessages()))
    std::fprintf(stderr, "%s: %s\n", title, text.c_str());
}

// What the program wrote on the text screen before it first cleared it
// (its start-up messages: the sound system's among them), which the reader
// had no time to read: on standard error after a window, where it was
// shown, else (a terminal, headless) on standard output before the last
// text screen, as it would have scrolled by at the DOS prompt.
void PrintStartupMessages(const char* title, bool window) {
  std::fflush(stdout);
  for (const std::string& text : Utf8Lines(pc::PC().StartupMessages())) {
    if (window)
      std::fprintf(stderr, "%s: %s\n", title, text.c_str());
    else
      std::printf("%s\n", text.c_str());
  }
  std::fflush(stdout);
}

// Opens the front end; a window chosen automatically that does not open
// gives way to the terminal, one named by QB_FRONTEND does not. `kind`
// becomes the kind opened.
std::unique_ptr<FrontEnd> OpenFrontEnd(FrontEndKind& kind, bool named, const HostSettings& settings,
                                       const char* title) {
  std::unique_ptr<FrontEnd> fe;
  if (kind == FrontEndKind::Window) {
    fe = MakeWindowFrontEnd(settings);
    if (fe && fe->Open(title)) return fe;
    if (named || !TerminalAvailable()) return nullptr;
    kind = FrontEndKind::Terminal;
  }
  if (kind == FrontEndKind::Terminal) {
    fe = MakeTerminalFrontEnd(settings);
    if (fe && fe->Open(title)) return fe;
  }
  return nullptr;
}

// What the environment asks of a run, checked: the front end, when the PC
// retraces, the recording.
struct NativePlan {
  HostSettings settings;
  bool named = false;  // QB_FRONTEND chose the front end
  FrontEndKind kind = FrontEndKind::Headless;
  RunPlan run;
  RecordPlan record;
  bool recording = false;
};

// The front end QB_FRONTEND names, or the first that can start here; an
// exit code when the one named is unknown or cannot start (before the
// program does anything).
std::optional<int> ChooseFrontEnd(NativePlan& plan) {
  const std::string& name = plan.settings.frontEnd;
  const char* title = plan.run.title;
  plan.named = !name.empty();
  if (!plan.named) {
    plan.kind = WindowAvailable() ? FrontEndKind::Window
                : TerminalAvailable() ? FrontEndKind::Terminal
                                      : FrontEndKind::Headless;
    plan.run.headlessBecause = "headless: no display or terminal was found";
    return std::nullopt;
  }
  if (name == "window") {
    plan.kind = FrontEndKind::Window;
  } else if (name == "terminal") {
    plan.kind = FrontEndKind::Terminal;
  } else if (name == "headless") {
    plan.kind = FrontEndKind::Headless;
  } else {
    std::fprintf(stderr, "%s: QB_FRONTEND must be window, terminal or headless, not \"%s\"\n", title, name.c_str());
    return 2;
  }
  plan.run.headlessBecause = "headless, as QB_FRONTEND says";
  if (const char* why = Unavailable(plan.kind)) {
    std::fprintf(stderr, "%s: QB_FRONTEND=%s cannot start: %s\n", title, name.c_str(), why);
    return kFrontEndFailedExit;
  }
  return std::nullopt;
}

// The settings the front ends leave to the runner; an exit code when one
// is not understood.
std::optional<int> CheckSettings(NativePlan& plan) {
  const char* title = plan.run.title;
  TerminalGraphics forcedGraphics;
  if (bool ask; !ParseGraphicsSetting(plan.settings.terminalGraphics, forcedGraphics, ask)) {
    std::fprintf(stderr, "%s: QB_TERMINAL_GRAPHICS must be kitty, sixel or text, not \"%s\"\n", title,
                 plan.settings.terminalGraphics.c_str());
    return 2;
  }
  if (plan.settings.displayHz < 0) {
    std::fprintf(stderr, "%s: QB_DISPLAY_HZ must be a number of refreshes a second from 1 to 1000\n", title);
    return 2;
  }
  if (std::string error; !RecordPlanFromEnvironment(plan.record, plan.recording, &error)) {
    std::fprintf(stderr, "%s: %s\n", title, error.c_str());
    return 2;
  }
  return std::nullopt;
}

// When the PC retraces, and so at what rate a recording has its frames; an
// exit code when QB_REFRESH is not understood.
std::optional<int> PlanRefresh(NativePlan& plan) {
  const bool headless = plan.kind == FrontEndKind::Headless;
  const bool window = plan.kind == FrontEndKind::Window;
  // The display the PC's retrace may follow: a simulated one when headless,
  // the window's; a terminal has none to follow.
  const int displayHz = headless ? plan.settings.displayHz : window && WindowAvailable() ? WindowDisplayHz() : 0;
  RefreshPlan& refresh = plan.run.refresh;
  if (std::string error; !ChooseRefresh(plan.settings.refresh, displayHz, window, refresh, &error)) {
    std::fprintf(stderr, "%s: %s\n", plan.run.title, error.c_str());
    return 2;
  }
  plan.run.time = headless ? pc::TimeMode::Virtual : pc::TimeMode::Real;
  if (headless && plan.settings.displayHz > 0) {
    // What the simulated display shows, refresh by refresh.
    plan.record.rateNum = plan.settings.displayHz;
    plan.record.rateDen = 1;
    plan.record.displayRefreshes = true;
  } else {
    plan.record.rateNum = refresh.retraceHz;
    plan.record.rateDen = refresh.perRetrace;
  }
  return std::nullopt;
}

// The program on this thread, on the PC's virtual clock, with the keys
// QB_KEYS scripts; what it leaves is written on standard output.
int RunHeadless(NativePlan& plan) {
  const char* title = plan.run.title;
  std::vector<std::pair<pc::Nanos, pc::KeyCode>> keys;
  if (std::string error; !pc::keys::ParseScript(Getenv("QB_KEYS"), keys, &error)) {
    std::fprintf(stderr, "%s: QB_KEYS: %s\n", title, error.c_str());
    return 2;
  }
  pc::Machine& machine = plan.run.Boot();
  std::unique_ptr<Recorder> recorder;
  if (plan.recording && !StartRecording(title, plan.record, machine, recorder)) {
    pc::PowerOff();
    return 2;
  }
  machine.keyboard.ScriptKeys(keys, 0);
  const int code = plan.run.RunMain();
  bool written = FinishRecording(title, recorder, machine);
  if (const std::string shot = Getenv("QB_SCREENSHOT"); !shot.empty()) {
    std::string why;
    if (!WritePng(Screenshot(), shot, &why)) {
      std::fprintf(stderr, "%s: QB_SCREENSHOT: %s\n", title, why.c_str());
      written = false;
    }
  }
  PrintStartupMessages(title, false);
  if (machine.ScreenUsed()) PrintTextScreen(StdoutIsTerminal());
  PrintClosingMessages(title);
  pc::PowerOff();
  return ExitCode(code, written);
}

// The program's thread of a run with a front end: the program, then what
// the screen holds as it ends, also what it wrote since the last retrace
// (the cursor put below the farewell screen).
int RunOnItsThread(const RunPlan& run, pc::Machine& machine, pc::HostLink& link) {
  const int code = run.RunMain();
  if (machine.ScreenUsed()) {
    auto last = std::make_unique<pc::DisplayState>();
    machine.CaptureDisplay(*last);
    link.Publish(*last);
  }
  link.ProgramFinished();
  return code;
}

// The front end that showed the run, once the program has ended.
struct Shown {
  std::unique_ptr<FrontEnd> frontEnd;
  FrontEndKind kind;
  bool failed = false;  // it could not be opened
};

// Opens the front end once the program first touches the screen and runs
// it, with the audio device, until the program ends.
Shown ShowUntilEnd(const NativePlan& plan, pc::HostLink& link) {
  Shown shown{nullptr, plan.kind};
  if (!link.WaitForActivation()) return shown;
  shown.frontEnd = OpenFrontEnd(shown.kind, plan.named, plan.settings, plan.run.title);
  if (!shown.frontEnd) {
    std::fprintf(stderr, "%s: the %s could not be opened\n", plan.run.title,
                 plan.kind == FrontEndKind::Window ? "window" : "terminal");
    shown.failed = true;
    link.RequestQuit();
    return shown;
  }
  AudioDevice audio;
  if (plan.settings.audio) audio.Open(link, plan.settings.nullAudio);
  shown.frontEnd->Run(link, [&audio] { return audio.Watch(); });
  audio.Close();
  return shown;
}

// Writes what stays readable and gives the front end back: a window goes
// on showing the last screen meanwhile, a terminal is given back first.
// The signal that asked the program to end, 0 when none did.
int CloseShown(const char* title, Shown& shown, pc::HostLink& link) {
  FrontEnd* fe = shown.frontEnd.get();
  const bool keep = fe && fe->KeepsLastScreen() && !link.QuitRequested();
  const int signal = fe ? fe->QuitSignal() : 0;
  if (fe && !keep) fe->Close();
  PrintStartupMessages(title, fe && shown.kind == FrontEndKind::Window);
  if (fe) PrintTextScreen(StdoutIsTerminal());
  PrintClosingMessages(title);
  if (keep) {
    fe->KeepLastScreen(link);
    fe->Close();
  }
  return signal;
}

// The program on a thread of its own, on the wall clock, shown by a window
// or a terminal on this one.
int RunWithFrontEnd(NativePlan& plan) {
  const char* title = plan.run.title;
  pc::Machine& machine = plan.run.Boot();
  std::unique_ptr<Recorder> recorder;
  if (plan.recording && !StartRecording(title, plan.record, machine, recorder)) {
    pc::PowerOff();
    return 2;
  }
  pc::HostLink link;
  AttachLink(machine, link, plan.settings.audio);
  int code = 0;
  std::thread program([&] { code = RunOnItsThread(plan.run, machine, link); });
  Shown shown = ShowUntilEnd(plan, link);
  program.join();
  const bool written = FinishRecording(title, recorder, machine);
  const int signal = CloseShown(title, shown, link);
  pc::PowerOff();
  if (signal != 0) {
    // Closing put back what handled the signal before us (normally the
    // default action): the shell sees the process end by it.
    std::fflush(nullptr);
    std::raise(signal);
    return 128 + signal;
  }
  return shown.failed ? kFrontEndFailedExit : ExitCode(code, written);
}

}  // namespace

void PrintTextScreen(bool colour) {
  auto state = std::make_unique<pc::DisplayState>();
  pc::PC().CaptureDisplay(*state);
  if (state->mode != pc::VideoMode::Text80x25) return;
  int lastRow = -1;
  for (int r = 0; r < pc::kTextRows; ++r)
    for (int c = 0; c < pc::kTextColumns; ++c) {
      const uint8_t ch = uint8_t(state->CellAt(r, c));
      if (ch != 0 && ch != ' ' && ch != 0xFF) lastRow = r;
    }
  std::string out;
  for (int r = 0; r <= lastRow; ++r) {
    int lastCol = -1;
    for (int c = 0; c < pc::kTextColumns; ++c) {
      const uint16_t cell = state->CellAt(r, c);
      const uint8_t ch = uint8_t(cell);
      const bool blank = ch == 0 || ch == ' ' || ch == 0xFF;
      if (!blank || (colour && ((cell >> 12) & 7) != 0)) lastCol = c;
    }
    uint32_t fgNow = 0xFFFFFFFF, bgNow = 0xFFFFFFFF;
    for (int c = 0; c <= lastCol; ++c) {
      const uint16_t cell = state->CellAt(r, c);
      if (colour) {
        const uint8_t attr = uint8_t(cell >> 8);
        const uint32_t fg = pc::DacColour(state->dac, attr & 0x0F);
        const uint32_t bg = pc::DacColour(state->dac, state->blinkEnabled ? (attr >> 4) & 7 : attr >> 4);
        char sgr[64];
        if (fg != fgNow || bg != bgNow) {
          std::snprintf(sgr, sizeof sgr, "\x1b[38;2;%u;%u;%u;48;2;%u;%u;%um", fg >> 16, (fg >> 8) & 0xFF,
                        fg & 0xFF, bg >> 16, (bg >> 8) & 0xFF, bg & 0xFF);
          out += sgr;
          fgNow = fg;
          bgNow = bg;
        }
      }
      out += Cp437ToUtf8(uint8_t(cell));
    }
    if (colour) out += "\x1b[0m";
    out += '\n';
  }
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

int RunProgram(const char* title, ProgramMain main, int argc, char** argv) {
  NativePlan plan;
  plan.settings = HostSettings::FromEnvironment();
  plan.run.title = title;
  plan.run.main = main;
  plan.run.argc = argc;
  plan.run.argv = argv;
  if (const auto failed = ChooseFrontEnd(plan)) return *failed;
  if (const auto failed = CheckSettings(plan)) return *failed;
  if (const auto failed = PlanRefresh(plan)) return *failed;
  return plan.kind == FrontEndKind::Headless ? RunHeadless(plan) : RunWithFrontEnd(plan);
}

}  // namespace host
