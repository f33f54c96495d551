#include "host/runner.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "host/core/audio_device.h"
#include "host/core/cp437.h"
#include "host/headless/headless.h"
#include "host/recording/recorder.h"
#include "host/core/refresh_plan.h"
#include "host/terminal/terminal_graphics.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/program.h"

namespace host {

namespace {

std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Runs the program's main on the current thread and turns the ways a
// program can end into an exit code. `named`: QB_FRONTEND chose the front
// end (for a headless run, the message when its keys run out says so).
int RunMain(const char* title, ProgramMain main, int argc, char** argv, bool named = true) {
  try {
    return main(argc, argv);
  } catch (const pc::ProgramExit& e) {
    return e.code;
  } catch (const pc::HostQuit&) {
    return 0;
  } catch (const pc::InputExhausted&) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: the scripted keys (QB_KEYS) ran out while the program waited for one (%s; %s)\n",
                 title, named ? "headless, as QB_FRONTEND says" : "headless: no display or terminal was found",
                 "QB_FRONTEND=window or QB_FRONTEND=terminal chooses a front end that reads the keyboard");
    return kInputExhaustedExit;
  }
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

void EchoToStdout(uint8_t c) {
  if (c == '\r') return;
  if (c == '\n') {
    std::fputc('\n', stdout);
  } else if (c >= 0x20 || c == '\t') {
    std::fputs(Cp437ToUtf8(c), stdout);
  }
  std::fflush(stdout);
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
  for (const std::string& line : pc::PC().ClosingMessages()) {
    std::string text;
    for (const char c : line) text += Cp437ToUtf8(uint8_t(c));
    std::fprintf(stderr, "%s: %s\n", title, text.c_str());
  }
}

// What the program wrote on the text screen before it first cleared it
// (its start-up messages: the sound system's among them), which the reader
// had no time to read: on standard error after a window, where it was
// shown, else (a terminal, headless) on standard output before the last
// text screen, as it would have scrolled by at the DOS prompt.
void PrintStartupMessages(const char* title, bool window) {
  std::fflush(stdout);
  for (const std::string& line : pc::PC().StartupMessages()) {
    std::string text;
    for (const char c : line) text += Cp437ToUtf8(uint8_t(c));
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
  const HostSettings settings = HostSettings::FromEnvironment();
  const bool named = !settings.frontEnd.empty();
  FrontEndKind kind;
  if (!named) {
    kind = WindowAvailable() ? FrontEndKind::Window
           : TerminalAvailable() ? FrontEndKind::Terminal
                                 : FrontEndKind::Headless;
  } else if (settings.frontEnd == "window") {
    kind = FrontEndKind::Window;
  } else if (settings.frontEnd == "terminal") {
    kind = FrontEndKind::Terminal;
  } else if (settings.frontEnd == "headless") {
    kind = FrontEndKind::Headless;
  } else {
    std::fprintf(stderr, "%s: QB_FRONTEND must be window, terminal or headless, not \"%s\"\n", title,
                 settings.frontEnd.c_str());
    return 2;
  }
  // A named front end that cannot start ends the run before the program
  // does anything.
  if (const char* why = named ? Unavailable(kind) : nullptr) {
    std::fprintf(stderr, "%s: QB_FRONTEND=%s cannot start: %s\n", title, settings.frontEnd.c_str(), why);
    return kFrontEndFailedExit;
  }

  TerminalGraphics forcedGraphics;
  if (bool ask; !ParseGraphicsSetting(settings.terminalGraphics, forcedGraphics, ask)) {
    std::fprintf(stderr, "%s: QB_TERMINAL_GRAPHICS must be kitty, sixel or text, not \"%s\"\n", title,
                 settings.terminalGraphics.c_str());
    return 2;
  }
  if (settings.displayHz < 0) {
    std::fprintf(stderr, "%s: QB_DISPLAY_HZ must be a number of refreshes a second from 1 to 1000\n", title);
    return 2;
  }
  RecordPlan record;
  bool recording = false;
  std::string error;
  if (!RecordPlanFromEnvironment(record, recording, &error)) {
    std::fprintf(stderr, "%s: %s\n", title, error.c_str());
    return 2;
  }
  // The display the PC's retrace may follow: a simulated one when headless,
  // the window's; a terminal has none to follow.
  const int displayHz = kind == FrontEndKind::Headless ? settings.displayHz
                        : kind == FrontEndKind::Window && WindowAvailable() ? WindowDisplayHz()
                                                                            : 0;
  RefreshPlan refresh;
  if (!ChooseRefresh(settings.refresh, displayHz, kind == FrontEndKind::Window, refresh, &error)) {
    std::fprintf(stderr, "%s: %s\n", title, error.c_str());
    return 2;
  }
  pc::MachineConfig config;
  config.refreshHz = refresh.retraceHz;
  config.refreshesPerRetrace = refresh.perRetrace;
  config.followsDisplay = refresh.followsDisplay;
  config.displayHz = refresh.displayHz;
  if (kind == FrontEndKind::Headless && settings.displayHz > 0) {
    // What the simulated display shows, refresh by refresh.
    record.rateNum = settings.displayHz;
    record.rateDen = 1;
    record.displayRefreshes = true;
  } else {
    record.rateNum = refresh.retraceHz;
    record.rateDen = refresh.perRetrace;
  }
  std::unique_ptr<Recorder> recorder;

  if (kind == FrontEndKind::Headless) {
    std::vector<std::pair<pc::Nanos, pc::KeyCode>> keys;
    if (!pc::keys::ParseScript(Getenv("QB_KEYS"), keys, &error)) {
      std::fprintf(stderr, "%s: QB_KEYS: %s\n", title, error.c_str());
      return 2;
    }
    pc::Machine& machine = pc::Boot(config);
    if (recording && !StartRecording(title, record, machine, recorder)) {
      pc::PowerOff();
      return 2;
    }
    machine.consoleEcho = EchoToStdout;
    machine.keyboard.ScriptKeys(keys, 0);
    const int code = RunMain(title, main, argc, argv, named);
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

  config.time = pc::TimeMode::Real;
  pc::Machine& machine = pc::Boot(config);
  if (recording && !StartRecording(title, record, machine, recorder)) {
    pc::PowerOff();
    return 2;
  }
  pc::HostLink link;
  link.audioRate = pc::Audio::kRate;
  link.audioWanted = settings.audio;
  machine.AttachHost(&link);
  machine.consoleEcho = EchoToStdout;

  int code = 0;
  std::thread program([&] {
    code = RunMain(title, main, argc, argv);
    // What the screen holds as the program ends, also what it wrote since
    // the last retrace (the cursor put below the farewell screen).
    if (machine.ScreenUsed()) {
      auto last = std::make_unique<pc::DisplayState>();
      machine.CaptureDisplay(*last);
      link.Publish(*last);
    }
    link.ProgramFinished();
  });

  bool failed = false;
  std::unique_ptr<FrontEnd> fe;
  FrontEndKind opened = kind;
  if (link.WaitForActivation()) {
    fe = OpenFrontEnd(opened, named, settings, title);
    AudioDevice audio;
    if (fe) {
      if (settings.audio) audio.Open(link, settings.nullAudio);
      fe->Run(link, [&audio] { return audio.Watch(); });
      audio.Close();
    } else {
      std::fprintf(stderr, "%s: the %s could not be opened\n", title,
                   kind == FrontEndKind::Window ? "window" : "terminal");
      failed = true;
      link.RequestQuit();
    }
  }
  program.join();
  const bool written = FinishRecording(title, recorder, machine);
  // A window goes on showing the last screen while what stays readable is
  // written; a terminal is given back first.
  const bool keep = fe && fe->KeepsLastScreen() && !link.QuitRequested();
  const int signal = fe ? fe->QuitSignal() : 0;
  if (fe && !keep) fe->Close();
  PrintStartupMessages(title, fe && opened == FrontEndKind::Window);
  if (fe) PrintTextScreen(StdoutIsTerminal());
  PrintClosingMessages(title);
  if (keep) {
    fe->KeepLastScreen(link);
    fe->Close();
  }
  pc::PowerOff();
  if (signal != 0) {
    // Closing put back what handled the signal before us (normally the
    // default action): the shell sees the process end by it.
    std::fflush(nullptr);
    std::raise(signal);
    return 128 + signal;
  }
  return failed ? kFrontEndFailedExit : ExitCode(code, written);
}

}  // namespace host
