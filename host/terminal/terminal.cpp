// The terminal front end: the PC's screen drawn with 24-bit colour escape
// sequences, or as the monitor's picture where the terminal draws images
// (kitty graphics, sixel); keys read from the terminal's raw input. Only
// what changed since the last frame is written, at most 70 frames a
// second, and nothing runs while nothing changes.
//
// The terminal is standard input and output when both are one; otherwise
// (`quillbyte | cat`, input or output redirected) the controlling terminal,
// /dev/tty, so standard output keeps what the program prints.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/cp437.h"
#include "host/core/frontend.h"
#include "host/terminal/terminal_graphics.h"
#include "host/terminal/terminal_keys.h"
#include "host/terminal/terminal_paint.h"
#include "host/terminal/terminal_pixels.h"

namespace host {

namespace {

// What a signal handler needs, kept where it can reach it: one terminal a
// process.
termios g_saved;
int g_in = STDIN_FILENO, g_out = STDOUT_FILENO;  // the terminal's descriptors while it is ours
std::atomic<bool> g_active{false};      // the terminal is ours and needs restoring
std::atomic<bool> g_running{false};     // a Run loop will act on g_quitSignal
volatile sig_atomic_t g_quitSignal = 0;  // SIGINT, SIGTERM or SIGHUP that asked us to end
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_continued = 0;
volatile sig_atomic_t g_suspended = 0;  // given back for a stop: to be taken again
std::atomic<int> g_wakeFd{-1};          // wakes the Run loop's poll from a handler
struct sigaction g_previous[NSIG];
bool g_installed[NSIG];
static_assert(std::atomic<bool>::is_always_lock_free);

// CAN first: it ends any escape sequence a signal cut short. The alternate
// screen is cleared before it is left: some terminals (tmux) otherwise carry
// part of it into the normal screen after a resize.
constexpr char kRestore[] = "\x18\x1b[0m\x1b[?2026l\x1b[?25h\x1b[?7h\x1b[H\x1b[2J\x1b[?1049l\x1b[23;0t";
// Drawing pictures: the kitty images go too; sixel's colour registers go
// back to the terminal's own number (which the terminal answers).
constexpr char kRestoreKitty[] =
    "\x18\x1b_Ga=d,d=A,q=2\x1b\\\x1b[0m\x1b[?2026l\x1b[?25h\x1b[?7h\x1b[H\x1b[2J\x1b[?1049l\x1b[23;0t";
constexpr char kRestoreSixel[] =
    "\x18\x1b[?1;2;0S\x1b[0m\x1b[?2026l\x1b[?25h\x1b[?7h\x1b[H\x1b[2J\x1b[?1049l\x1b[23;0t";
// After the restore, where the terminal was asked anything: the device
// attributes once more. A terminal answers in order, so once that answer is
// in, every answer we caused is, and none is left for the shell to read.
constexpr char kLastQuestion[] = "\x1b[c";
std::atomic<bool> g_answers{false};  // the terminal was asked something and answers the device attributes
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<const char*> g_restore{kRestore};  // one of the three
std::atomic<size_t> g_restoreSize{sizeof kRestore - 1};
static_assert(std::atomic<const char*>::is_always_lock_free && std::atomic<size_t>::is_always_lock_free);
// Alternate screen, no autowrap (the bottom-right cell must not scroll),
// no cursor until the PC shows one.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[2J";

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int kFatalSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE};

constexpr pc::Nanos kFrameGap = pc::kSecond / 70;
constexpr pc::Nanos kQuitGrace = pc::kSecond;  // how long a signalled program has to end
// How long the terminal has to answer the graphics queries: local ones take
// a few milliseconds; a terminal that never answers costs this once.
constexpr int kAnswerWaitMs = 300;
constexpr int kMaxColumns = 1024, kMaxRows = 512;

// Async-signal-safe.
void WriteAll(const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(g_out, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= size_t(w);
  }
}

int64_t MonotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Async-signal-safe: reads (still in raw mode, so nothing is echoed) and
// drops what the terminal sends until the answer to kLastQuestion, a CSI
// sequence ending in 'c' (ESC [ ? ... c), or until the bound. Keys typed
// meanwhile go too: they were meant for the program.
void DrainAnswers(int boundMs) {
  const int64_t until = MonotonicMs() + boundMs;
  enum { Plain, Esc, Csi } state = Plain;
  for (;;) {
    const int64_t left = until - MonotonicMs();
    if (left <= 0) return;
    pollfd in{g_in, POLLIN, 0};
    const int ready = poll(&in, 1, int(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(in.revents & POLLIN)) return;
    char buf[256];
    const ssize_t n = read(g_in, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buf[i];
      if (c == '\x1b') {
        state = Esc;
      } else if (state == Esc) {
        state = c == '[' ? Csi : Plain;
      } else if (state == Csi) {
        if (c == 'c') return;
        if (!((c >= '0' && c <= '9') || c == ';' || c == '?')) state = Plain;
      }
    }
  }
}

// Async-signal-safe: gives the terminal back if we still hold it, with
// every answer to what we asked read first.
void RestoreTerminal() {
  if (!g_active.exchange(false)) return;
  WriteAll(g_restore.load(), g_restoreSize.load());
  if (g_answers.load()) {
    WriteAll(kLastQuestion, sizeof kLastQuestion - 1);
    DrainAnswers(kAnswerWaitMs);
  }
  tcsetattr(g_in, TCSANOW, &g_saved);
}

// Puts back what handled `sig` before us (normally the default action) and
// delivers it again.
void Reraise(int sig) {
  sigaction(sig, &g_previous[sig], nullptr);
  g_installed[sig] = false;
  raise(sig);
}

void OnFatalSignal(int sig, siginfo_t* info, void*) {
  const int savedErrno = errno;
  RestoreTerminal();
  sigaction(sig, &g_previous[sig], nullptr);
  // A fault raised by the CPU comes back by itself when the instruction
  // runs again; anything else is raised anew (it stays blocked until we return).
  const bool fault = (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE) && info && info->si_code > 0;
  if (!fault) raise(sig);
  errno = savedErrno;
}

// Async-signal-safe: a handler may run on any thread, so the Run loop's
// poll is woken through its pipe.
void WakeRunLoop() {
  const int fd = g_wakeFd.load();
  const char byte = 1;
  if (fd >= 0) (void)!write(fd, &byte, 1);
}

void OnQuitSignal(int sig) {
  const int savedErrno = errno;
  if (g_quitSignal != 0) {
    // Ending by a signal already, within a bound (the Run loop's grace):
    // the same signal comes again from a job's other processes (Ctrl-C goes
    // to the whole job, and `timeout` passes it on).
  } else if (g_running.load()) {
    g_quitSignal = sig;  // the Run loop asks the program to end; the runner re-raises
    WakeRunLoop();
  } else {
    RestoreTerminal();  // nobody to ask: end now
    sigaction(sig, &g_previous[sig], nullptr);
    raise(sig);
  }
  errno = savedErrno;
}

void OnResize(int) {
  const int savedErrno = errno;
  g_resized = 1;
  WakeRunLoop();
  errno = savedErrno;
}

void OnContinue(int) {
  const int savedErrno = errno;
  g_continued = 1;
  WakeRunLoop();
  errno = savedErrno;
}

// SIGTSTP (Ctrl-Z, or sent): the terminal is given back, the process stops
// as it would by default, and once continued the Run loop takes the
// terminal again and redraws.
void OnStop(int sig) {
  const int savedErrno = errno;
  const bool ours = g_active.load();
  RestoreTerminal();
  struct sigaction byDefault {}, mine{};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(sig, &byDefault, &mine);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  raise(sig);  // held back while this handler runs, delivered on the unblock
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  // Continued (or the stop was discarded: an orphaned process group).
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  sigaction(sig, &mine, nullptr);
  if (ours) g_suspended = 1;
  WakeRunLoop();
  errno = savedErrno;
}

void Install(int sig, void (*handler)(int), void (*action)(int, siginfo_t*, void*)) {
  struct sigaction previous;
  if (sigaction(sig, nullptr, &previous) != 0) return;
  // Signals ignored when we started (nohup) stay ignored.
  if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN && sig != SIGWINCH &&
      sig != SIGCONT)
    return;
  struct sigaction sa {};
  sigfillset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (action) {
    sa.sa_sigaction = action;
    sa.sa_flags |= SA_SIGINFO;
  } else {
    sa.sa_handler = handler;
  }
  if (sigaction(sig, &sa, &g_previous[sig]) == 0) g_installed[sig] = true;
}

void InstallHandlers() {
  for (int sig : kQuitSignals) Install(sig, OnQuitSignal, nullptr);
  for (int sig : kFatalSignals) Install(sig, nullptr, OnFatalSignal);
  Install(SIGWINCH, OnResize, nullptr);
  Install(SIGCONT, OnContinue, nullptr);
  Install(SIGTSTP, OnStop, nullptr);
}

void RemoveHandlers() {
  for (int sig = 1; sig < NSIG; ++sig)
    if (g_installed[sig]) {
      sigaction(sig, &g_previous[sig], nullptr);
      g_installed[sig] = false;
    }
}

void RestoreAtExit() { RestoreTerminal(); }

// The process's controlling terminal, or -1 when it has none.
int OpenControllingTerminal() {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0 && isatty(fd) != 1) {
    close(fd);
    return -1;
  }
  return fd;
}

pc::Nanos Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class TerminalFrontEnd : public FrontEnd {
 public:
  explicit TerminalFrontEnd(const HostSettings& settings) : settings_(settings) {}
  ~TerminalFrontEnd() override { Close(); }

  bool Open(const std::string& title) override {
    if (open_ || g_active.load()) return false;
    if (isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1) {
      g_in = STDIN_FILENO;
      g_out = STDOUT_FILENO;
    } else {
      tty_ = OpenControllingTerminal();
      if (tty_ < 0) return false;
      g_in = g_out = tty_;
    }
    if (tcgetattr(g_in, &g_saved) != 0) {
      CloseTty();
      return false;
    }
    raw_ = g_saved;
    raw_.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw_.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);  // Ctrl-C, Ctrl-Z arrive as bytes, in order with the keys
    raw_.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    raw_.c_cflag |= CS8;
    raw_.c_oflag |= OPOST;  // stray newlines from elsewhere still return the carriage
    raw_.c_cc[VMIN] = 0;
    raw_.c_cc[VTIME] = 0;

    static bool atExitRegistered = false;
    if (!atExitRegistered) atExitRegistered = std::atexit(RestoreAtExit) == 0;
    g_quitSignal = 0;
    g_resized = 0;
    g_continued = 0;
    g_suspended = 0;
    g_answers = false;
    quitSignal_ = 0;
    InstallHandlers();
    g_active = true;
    open_ = true;

    enter_ = "\x1b[22;0t\x1b]0;";  // keep the old title to give back
    for (char c : title)
      if (uint8_t(c) >= 0x20 && c != 0x7F) enter_ += c;
    enter_ += '\a';
    enter_ += kEnter;
    WriteAll(enter_.data(), enter_.size());
    tcsetattr(g_in, TCSAFLUSH, &raw_);
    ChooseGraphics();
    Resize();
    return true;
  }

  void Run(pc::HostLink& link, const std::function<int()>& chores) override {
    if (!open_) return;
    Loop loop{link, chores};
    StartLoop(loop);
    while (!link.Finished()) {
      const pc::Nanos now = Wait(loop);
      loop.choresAt = 0;
      if (const int ms = chores(); ms >= 0) loop.choresAt = now + ms * pc::kMillisecond;
      PassKeys(loop, now);
      FollowSignals(loop, now);
      DrawWhenDue(loop, now);
    }
    EndLoop(loop);
  }

  int QuitSignal() const override { return quitSignal_; }

  static void WakeUp(void* fd) {
    const char byte = 1;
    (void)!write(*static_cast<int*>(fd), &byte, 1);  // full: a wake is on its way already
  }

  void Close() override {
    if (!open_) return;
    open_ = false;
    RestoreTerminal();
    g_answers = false;
    g_restore = kRestore;
    g_restoreSize = sizeof kRestore - 1;
    RemoveHandlers();
    CloseTty();
  }

 private:
  // What the Run loop keeps between its turns.
  struct Loop {
    pc::HostLink& link;
    const std::function<int()>& chores;
    TerminalKeyDecoder decoder;
    std::vector<pc::KeyCode> typed;
    bool inputOpen = true;
    bool haveState = false, redraw = true, pending = true;
    uint64_t seen = 0;
    pc::Nanos lastDraw = 0, quitBy = 0, choresAt = 0;
    // The program's thread wakes the poll through this pipe when it
    // publishes a frame.
    int wake[2] = {-1, -1};
  };

  void StartLoop(Loop& loop) {
    loop.decoder.Feed(typedWhileAsking_, Now(), loop.typed);  // keys that came with the terminal's answers
    typedWhileAsking_.clear();
    loop.lastDraw = Now() - kFrameGap;
    g_running = true;
    if (pipe(loop.wake) == 0) {
      for (int fd : loop.wake) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      loop.link.SetWaker(&TerminalFrontEnd::WakeUp, &loop.wake[1]);
      g_wakeFd = loop.wake[1];
    }
    if (const int ms = loop.chores(); ms >= 0) loop.choresAt = Now() + ms * pc::kMillisecond;
  }

  void EndLoop(Loop& loop) {
    g_running = false;
    g_wakeFd = -1;
    loop.link.SetWaker(nullptr, nullptr);
    for (int fd : loop.wake)
      if (fd >= 0) close(fd);
    // A signal's process end waits until what stays readable is written
    // (QuitSignal): the program has ended.
    quitSignal_ = g_quitSignal;
  }

  // How long to sleep: until a frame comes (drawn at most at the retrace
  // rate), a lone Esc settles, a signal's grace runs out, or the chores'
  // next turn; -1: until something arrives.
  static int PollTimeout(const Loop& loop, pc::Nanos now) {
    pc::Nanos wakeAt = -1;
    auto earliest = [&](pc::Nanos t) {
      if (t >= 0 && (wakeAt < 0 || t < wakeAt)) wakeAt = t;
    };
    if (loop.pending || (loop.redraw && loop.haveState)) earliest(loop.lastDraw + kFrameGap);
    if (const auto deadline = loop.decoder.Deadline()) earliest(*deadline);
    if (loop.quitBy) earliest(loop.quitBy);
    if (loop.choresAt) earliest(loop.choresAt);
    if (wakeAt < 0) return -1;
    return int(std::clamp<pc::Nanos>((wakeAt - now + pc::kMillisecond - 1) / pc::kMillisecond, 0, 60000));
  }

  // Sleeps until there is work, and takes what arrived: a frame's wake-up,
  // the bytes of keys. The time it woke.
  pc::Nanos Wait(Loop& loop) {
    pollfd fds[2] = {{g_in, POLLIN, 0}, {loop.wake[0], POLLIN, 0}};
    const int timeoutMs = PollTimeout(loop, Now());
    const int ready = poll(loop.inputOpen ? fds : fds + 1, loop.inputOpen ? 2 : 1, timeoutMs);
    const pc::Nanos now = Now();
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (read(loop.wake[0], drain, sizeof drain) > 0) {
      }
      loop.pending = true;
    }
    if (ready > 0 && loop.inputOpen) ReadInput(loop, fds[0], now);
    return now;
  }

  void ReadInput(Loop& loop, const pollfd& in, pc::Nanos now) {
    if (in.revents & POLLIN) {
      char buf[512];
      const ssize_t n = read(g_in, buf, sizeof buf);
      if (n > 0) {
        loop.decoder.Feed(std::string_view(buf, size_t(n)), now, loop.typed);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        loop.inputOpen = false;  // the terminal went away
      }
    } else if (in.revents & (POLLHUP | POLLERR | POLLNVAL)) {
      loop.inputOpen = false;
    }
    if (!loop.inputOpen) loop.link.RequestQuit();
  }

  void PassKeys(Loop& loop, pc::Nanos now) {
    loop.decoder.Flush(now, loop.typed);
    for (const pc::KeyCode& k : loop.typed) {
      // As a terminal's line discipline does, to the whole job (our
      // process group): Ctrl-C and Ctrl-\ send SIGINT, which asks the
      // program to end and then ends the process by it; Ctrl-Z sends
      // SIGTSTP. Their handlers do the rest.
      if (k.Word() == kCtrlC.Word() || k.Word() == kCtrlBackslash.Word()) {
        kill(0, SIGINT);
      } else if (k.Word() == kCtrlZ.Word()) {
        kill(0, SIGTSTP);
      } else if (g_quitSignal == 0) {
        loop.link.PushKey(k);
      }
    }
    loop.typed.clear();
  }

  // What the signal handlers noted: a quit (and its grace), a stop or a
  // continue, a new size.
  void FollowSignals(Loop& loop, pc::Nanos now) {
    if (g_quitSignal != 0 && loop.quitBy == 0) {
      loop.link.RequestQuit();
      loop.quitBy = now + kQuitGrace;
    }
    if (loop.quitBy != 0 && now >= loop.quitBy) {
      // The program did not end in time: it cannot be asked for its last
      // screen, so the process ends by the signal now.
      RestoreTerminal();
      Reraise(g_quitSignal);
    }
    if (g_suspended || g_continued) {
      // Back from a stop: the terminal was given back for it (Ctrl-Z), or
      // the shell may have reset it. Its modes first: in the background
      // that stops the process again (SIGTTOU) before anything is drawn.
      const bool retake = g_suspended;
      g_suspended = 0;
      g_continued = 0;
      tcsetattr(g_in, TCSANOW, &raw_);
      if (retake) {
        g_active = true;
        WriteAll(enter_.data(), enter_.size());
      } else {
        WriteAll(kEnter, sizeof kEnter - 1);
      }
      Resize();
      loop.redraw = true;
    }
    if (g_resized) {
      g_resized = 0;
      Resize();
      loop.redraw = true;
    }
  }

  void DrawWhenDue(Loop& loop, pc::Nanos now) {
    if (now - loop.lastDraw < kFrameGap || !(loop.pending || loop.redraw)) return;
    // A state that shows what is drawn already needs no composing.
    loop.pending = false;
    const bool arrived = loop.link.LatestState(*state_, loop.seen);
    const bool fresh = arrived && !(loop.haveState && pc::SamePicture(*state_, *drawn_));
    loop.haveState = loop.haveState || fresh;
    if (loop.haveState && (fresh || loop.redraw)) {
      if (fresh) std::swap(state_, drawn_);
      Draw(*drawn_);
      loop.redraw = false;
      loop.lastDraw = now;
    } else if (arrived) {
      loop.lastDraw = now;
    }
  }

  // Text, or the picture itself: as QB_TERMINAL_GRAPHICS says, else as the
  // terminal answers. Under tmux and on the Linux console nothing is asked
  // (neither passes a picture on); nothing either when text is asked for.
  void ChooseGraphics() {
    TerminalGraphics forced = TerminalGraphics::Text;
    bool ask = true;
    if (!ParseGraphicsSetting(settings_.terminalGraphics, forced, ask)) ask = false;  // the runner said so
    const char* term = std::getenv("TERM");
    const char* tmux = std::getenv("TMUX");
    const bool passesNoPictures = (tmux && *tmux) || (term && (std::strncmp(term, "screen", 6) == 0 ||
                                                               std::strncmp(term, "tmux", 4) == 0 ||
                                                               std::strcmp(term, "linux") == 0));
    if (ask && passesNoPictures) {
      graphics_ = TerminalGraphics::Text;
      return;
    }
    if (!ask && forced == TerminalGraphics::Text) {
      graphics_ = TerminalGraphics::Text;
      return;
    }
    TerminalAnswers answers;
    WriteAll(kGraphicsQueries, sizeof kGraphicsQueries - 1);
    const pc::Nanos until = Now() + kAnswerWaitMs * pc::kMillisecond;
    std::string got;
    while (!answers.deviceAttributes) {
      const pc::Nanos left = until - Now();
      if (left <= 0) break;
      pollfd in{g_in, POLLIN, 0};
      if (poll(&in, 1, int((left + pc::kMillisecond - 1) / pc::kMillisecond)) <= 0) continue;
      char buf[256];
      const ssize_t n = read(g_in, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, size_t(n));
      answers.Take(got);
      if (got.size() > kMaxAnswerBytes) break;
    }
    typedWhileAsking_ = got;
    g_answers = answers.deviceAttributes;
    askedCellW_ = answers.cellWidth;
    askedCellH_ = answers.cellHeight;
    winsize ws{};
    if (ioctl(g_out, TIOCGWINSZ, &ws) != 0) ws = winsize{};
    int cellW = 0, cellH = 0;  // an absurd size, told or kept, is none: text is drawn
    const bool pixelsKnown = CellSize(ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel, askedCellW_, askedCellH_,
                                      cellW, cellH);
    if (pixelsKnown) {
      cellW_ = cellW;
      cellH_ = cellH;
    }
    graphics_ = host::ChooseGraphics(ask, forced, answers, pixelsKnown);
    pixels_.SetProtocol(graphics_);
    pixels_.SetColourRegisters(answers.colourRegisters > 0 ? answers.colourRegisters : 256);
    if (graphics_ == TerminalGraphics::Kitty) {
      g_restore = kRestoreKitty;
      g_restoreSize = sizeof kRestoreKitty - 1;
    } else if (graphics_ == TerminalGraphics::Sixel) {
      g_restore = kRestoreSixel;
      g_restoreSize = sizeof kRestoreSixel - 1;
    }
  }

  void Resize() {
    winsize ws{};
    int cols = pc::kTextColumns, rows = pc::kTextRows;
    if (ioctl(g_out, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      cols = std::min<int>(ws.ws_col, kMaxColumns);
      rows = std::min<int>(ws.ws_row, kMaxRows);
    } else {
      ws = winsize{};
    }
    painter_.Resize(cols, rows);
    if (graphics_ != TerminalGraphics::Text) {
      // The cell's size in pixels: from the window's size where the
      // terminal keeps a plausible one, else as it answered, else as before.
      int cellW = 0, cellH = 0;
      if (CellSize(ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel, askedCellW_, askedCellH_, cellW, cellH)) {
        cellW_ = cellW;
        cellH_ = cellH;
      }
      pixels_.Resize(cols, rows, cellW_, cellH_);
    }
  }

  void Draw(const pc::DisplayState& s) {
    const std::string& out = graphics_ == TerminalGraphics::Text ? painter_.Paint(s) : pixels_.Paint(s);
    if (!out.empty()) WriteAll(out.data(), out.size());
  }

  void CloseTty() {
    if (tty_ < 0) return;
    close(tty_);
    tty_ = -1;
    g_in = STDIN_FILENO;
    g_out = STDOUT_FILENO;
  }

  bool open_ = false;
  int quitSignal_ = 0;  // the signal that ended the Run loop
  int tty_ = -1;  // /dev/tty when it is the terminal
  std::string enter_;  // what takes the terminal over: the title, the alternate screen
  termios raw_{};
  std::unique_ptr<pc::DisplayState> state_ = std::make_unique<pc::DisplayState>();
  std::unique_ptr<pc::DisplayState> drawn_ = std::make_unique<pc::DisplayState>();  // what the terminal shows
  TerminalPainter painter_;
  HostSettings settings_;
  TerminalGraphics graphics_ = TerminalGraphics::Text;
  PixelPainter pixels_;
  int askedCellW_ = 0, askedCellH_ = 0;  // the cell's size as the terminal answered
  int cellW_ = 8, cellH_ = 16;            // the cell's size the picture is laid out for
  std::string typedWhileAsking_;
};

}  // namespace

bool TerminalAvailable() {
  if (isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1) return true;
  const int tty = OpenControllingTerminal();
  if (tty < 0) return false;
  close(tty);
  return true;
}

std::unique_ptr<FrontEnd> MakeTerminalFrontEnd(const HostSettings& settings) {
  return std::make_unique<TerminalFrontEnd>(settings);
}

}  // namespace host
