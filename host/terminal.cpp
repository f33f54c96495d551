// The terminal front end: the PC's screen drawn with 24-bit colour escape
// sequences, keys read from the terminal's raw input. Only the cells that
// changed since the last frame are written, at most 70 frames a second.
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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "host/frontend.h"
#include "host/terminal_keys.h"

namespace host {

namespace {

// What a signal handler needs, kept where it can reach it: one terminal a
// process.
termios g_saved;
std::atomic<bool> g_active{false};      // the terminal is ours and needs restoring
std::atomic<bool> g_running{false};     // a Run loop will act on g_quitSignal
volatile sig_atomic_t g_quitSignal = 0;  // SIGINT, SIGTERM or SIGHUP that asked us to end
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_continued = 0;
struct sigaction g_previous[NSIG];
bool g_installed[NSIG];
static_assert(std::atomic<bool>::is_always_lock_free);

// CAN first: it ends any escape sequence a signal cut short. The alternate
// screen is cleared before it is left: some terminals (tmux) otherwise carry
// part of it into the normal screen after a resize.
constexpr char kRestore[] = "\x18\x1b[0m\x1b[?2026l\x1b[?25h\x1b[?7h\x1b[H\x1b[2J\x1b[?1049l\x1b[23;0t";
// Alternate screen, no autowrap (the bottom-right cell must not scroll),
// no cursor until the PC shows one.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[2J";

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kFatalSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE};

constexpr pc::Nanos kFrameGap = pc::kSecond / 70;
constexpr pc::Nanos kStatePoll = 3 * pc::kMillisecond;
constexpr pc::Nanos kQuitGrace = pc::kSecond;  // how long a signalled program has to end
constexpr int kMaxColumns = 1024, kMaxRows = 512;

// Async-signal-safe.
void WriteAll(const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(STDOUT_FILENO, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= size_t(w);
  }
}

// Async-signal-safe: gives the terminal back if we still hold it.
void RestoreTerminal() {
  if (!g_active.exchange(false)) return;
  WriteAll(kRestore, sizeof kRestore - 1);
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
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

void OnQuitSignal(int sig) {
  const int savedErrno = errno;
  if (g_quitSignal == 0 && g_running.load()) {
    g_quitSignal = sig;  // the Run loop asks the program to end, then re-raises
  } else {
    RestoreTerminal();  // asked twice, or nobody to ask: end now
    sigaction(sig, &g_previous[sig], nullptr);
    raise(sig);
  }
  errno = savedErrno;
}

void OnResize(int) { g_resized = 1; }
void OnContinue(int) { g_continued = 1; }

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
}

void RemoveHandlers() {
  for (int sig = 1; sig < NSIG; ++sig)
    if (g_installed[sig]) {
      sigaction(sig, &g_previous[sig], nullptr);
      g_installed[sig] = false;
    }
}

void RestoreAtExit() { RestoreTerminal(); }

pc::Nanos Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One character cell as drawn on the terminal.
struct Cell {
  uint32_t fg = 0, bg = 0;  // 0x00RRGGBB
  uint8_t ch = ' ';         // code page 437
  bool operator==(const Cell&) const = default;
};
constexpr Cell kUnknown{0xFFFFFFFF, 0xFFFFFFFF, 0};  // never drawn: forces a write
constexpr uint8_t kUpperHalf = 0xDF;                 // ▀

bool BlankGlyph(uint8_t ch) { return ch == 0x00 || ch == ' ' || ch == 0xFF; }

// A cell in its simplest form, so equal-looking cells compare equal.
Cell Normal(uint8_t ch, uint32_t fg, uint32_t bg) {
  if (BlankGlyph(ch) || fg == bg) return Cell{bg, bg, ' '};
  return Cell{fg, bg, ch};
}

class TerminalFrontEnd : public FrontEnd {
 public:
  ~TerminalFrontEnd() override { Close(); }

  bool Open(const std::string& title) override {
    if (open_ || g_active.load() || !TerminalAvailable()) return false;
    if (tcgetattr(STDIN_FILENO, &g_saved) != 0) return false;
    raw_ = g_saved;
    raw_.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw_.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);  // Ctrl-C arrives as a key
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
    InstallHandlers();
    g_active = true;
    open_ = true;

    std::string enter = "\x1b[22;0t\x1b]0;";  // keep the old title to give back
    for (char c : title)
      if (uint8_t(c) >= 0x20 && c != 0x7F) enter += c;
    enter += '\a';
    enter += kEnter;
    WriteAll(enter.data(), enter.size());
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw_);
    Resize();
    return true;
  }

  void Run(pc::HostLink& link, const std::function<void()>& chores) override {
    if (!open_) return;
    TerminalKeyDecoder decoder;
    std::vector<pc::KeyCode> typed;
    bool inputOpen = true;
    bool haveState = false, redraw = true;
    uint64_t seen = 0;
    pc::Nanos lastDraw = Now() - kFrameGap, quitBy = 0;
    g_running = true;

    while (!link.Finished()) {
      pc::Nanos now = Now();
      // Sleep until a frame may be drawn or a lone Esc settles; past the
      // frame time, look for the program's next frame every few ms.
      pc::Nanos wake = std::max(lastDraw + kFrameGap, now + kStatePoll);
      if (const auto deadline = decoder.Deadline()) wake = std::min(wake, *deadline);
      const int timeoutMs = int(std::clamp<pc::Nanos>((wake - now) / pc::kMillisecond + 1, 1, 20));
      pollfd in{STDIN_FILENO, POLLIN, 0};
      const int ready = poll(&in, inputOpen ? 1 : 0, timeoutMs);
      now = Now();
      if (ready > 0 && inputOpen) {
        if (in.revents & POLLIN) {
          char buf[512];
          const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
          if (n > 0) {
            decoder.Feed(std::string_view(buf, size_t(n)), now, typed);
          } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            inputOpen = false;  // the terminal went away
          }
        } else if (in.revents & (POLLHUP | POLLERR | POLLNVAL)) {
          inputOpen = false;
        }
        if (!inputOpen) link.RequestQuit();
      }
      chores();
      decoder.Flush(now, typed);
      for (const pc::KeyCode& k : typed) link.PushKey(k);
      typed.clear();

      if (g_quitSignal != 0 && quitBy == 0) {
        link.RequestQuit();
        quitBy = now + kQuitGrace;
      }
      if (quitBy != 0 && now >= quitBy) break;
      if (g_continued) {  // back from a stop: the shell may have reset the terminal
        g_continued = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw_);
        WriteAll(kEnter, sizeof kEnter - 1);
        Resize();
        redraw = true;
      }
      if (g_resized) {
        g_resized = 0;
        Resize();
        redraw = true;
      }
      if (now - lastDraw >= kFrameGap) {
        const bool fresh = link.LatestState(*state_, seen);
        haveState = haveState || fresh;
        if (haveState && (fresh || redraw)) {
          Draw(*state_);
          redraw = false;
          lastDraw = now;
        }
      }
    }
    g_running = false;
    if (const int sig = g_quitSignal) {
      RestoreTerminal();
      Reraise(sig);
    }
  }

  void Close() override {
    if (!open_) return;
    open_ = false;
    RestoreTerminal();
    RemoveHandlers();
  }

 private:
  void Resize() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      cols_ = std::min<int>(ws.ws_col, kMaxColumns);
      rows_ = std::min<int>(ws.ws_row, kMaxRows);
    } else {
      cols_ = pc::kTextColumns;
      rows_ = pc::kTextRows;
    }
    shadow_.assign(size_t(cols_) * rows_, kUnknown);
    penFg_ = penBg_ = kUnknown.fg;
    cursorShown_ = -1;
  }

  void Draw(const pc::DisplayState& s) {
    want_.assign(size_t(cols_) * rows_, Cell{});
    cursorRow_ = -1;
    if (s.mode == pc::VideoMode::Text80x25) {
      ComposeText(s);
    } else if (s.mode == pc::VideoMode::Vga320x200) {
      ComposePixels(s.vgaMemory.data(), 320, 200, s.dac);
    } else if (s.surface.size() >= size_t(pc::kSurfaceWidth) * pc::kSurfaceHeight) {
      ComposePixels(s.surface.data(), pc::kSurfaceWidth, pc::kSurfaceHeight, s.dac);
    }
    Emit();
  }

  // The 80x25 cells, centred when the terminal is larger and cut at the
  // right and bottom when it is smaller.
  void ComposeText(const pc::DisplayState& s) {
    uint32_t colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = pc::DacColour(s.dac, uint8_t(i));
    // A cell can only move by whole rows: the row scan rounds to the nearest.
    const int shift = ((s.presetRowScan & 0x1F) + pc::kCellHeight / 2) / pc::kCellHeight;
    const int shownCols = std::min(cols_, pc::kTextColumns), shownRows = std::min(rows_, pc::kTextRows);
    const int left = (cols_ - shownCols) / 2, top = (rows_ - shownRows) / 2;
    const bool blinkOn = s.CharacterBlinkOn();
    for (int r = 0; r < shownRows; ++r)
      for (int c = 0; c < shownCols; ++c) {
        const uint16_t cell = s.CellAt(r + shift, c);
        const uint8_t ch = uint8_t(cell), attr = uint8_t(cell >> 8);
        const uint32_t bg = colours[s.blinkEnabled ? (attr >> 4) & 7 : attr >> 4];
        const bool hidden = s.blinkEnabled && (attr & 0x80) && !blinkOn;
        want_[size_t(top + r) * cols_ + size_t(left + c)] = Normal(hidden ? ' ' : ch, colours[attr & 0x0F], bg);
      }
    if (s.CursorVisible()) {
      const int at = s.cursorAddress - s.startAddress;
      const int r = at / pc::kTextColumns - shift, c = at % pc::kTextColumns;
      if (r >= 0 && r < shownRows && c < shownCols) {
        cursorRow_ = top + r;
        cursorCol_ = left + c;
      }
    }
  }

  // An indexed picture in upper-half blocks (two square pixels a cell),
  // at 4:3 as large as fits, centred; each terminal pixel is the average of
  // the source pixels it covers.
  void ComposePixels(const uint8_t* pixels, int width, int height, const pc::Dac& dac) {
    const int pw = std::min(cols_, rows_ * 2 * 4 / 3);
    const int ph = pw * 3 / 4;
    if (pw < 1 || ph < 1) return;
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = pc::DacColour(dac, uint8_t(i));
    std::vector<int> xFrom(size_t(pw) + 1), yFrom(size_t(ph) + 1);
    for (int x = 0; x <= pw; ++x) xFrom[size_t(x)] = x * width / pw;
    for (int y = 0; y <= ph; ++y) yFrom[size_t(y)] = y * height / ph;
    auto sample = [&](int x, int y) -> uint32_t {
      const int x0 = xFrom[size_t(x)], x1 = std::max(x0 + 1, xFrom[size_t(x) + 1]);
      const int y0 = yFrom[size_t(y)], y1 = std::max(y0 + 1, yFrom[size_t(y) + 1]);
      uint32_t r = 0, g = 0, b = 0;
      for (int sy = y0; sy < y1; ++sy) {
        const uint8_t* row = pixels + size_t(sy) * width;
        for (int sx = x0; sx < x1; ++sx) {
          const uint32_t p = colours[row[sx]];
          r += p >> 16;
          g += (p >> 8) & 0xFF;
          b += p & 0xFF;
        }
      }
      const uint32_t n = uint32_t((x1 - x0) * (y1 - y0));
      return ((r + n / 2) / n) << 16 | ((g + n / 2) / n) << 8 | ((b + n / 2) / n);
    };
    const int cellRows = (ph + 1) / 2;
    const int left = (cols_ - pw) / 2, top = (rows_ - cellRows) / 2;
    for (int r = 0; r < cellRows; ++r)
      for (int x = 0; x < pw; ++x) {
        const uint32_t upper = sample(x, 2 * r);
        const uint32_t lower = 2 * r + 1 < ph ? sample(x, 2 * r + 1) : 0;
        want_[size_t(top + r) * cols_ + size_t(left + x)] = Normal(kUpperHalf, upper, lower);
      }
  }

  static void MoveTo(std::string& out, int row, int col) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row + 1, col + 1);
    out += buf;
  }

  static void AppendColour(std::string& out, const char* prefix, uint32_t c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s2;%u;%u;%u", prefix, c >> 16, (c >> 8) & 0xFF, c & 0xFF);
    out += buf;
  }

  // Writes the cells that differ from what the terminal shows, then places
  // the cursor.
  void Emit() {
    out_.clear();
    int atRow = -1, atCol = -1;  // where the terminal's cursor is, if known
    for (int r = 0; r < rows_; ++r)
      for (int c = 0; c < cols_; ++c) {
        const size_t i = size_t(r) * cols_ + size_t(c);
        const Cell& cell = want_[i];
        if (cell == shadow_[i]) continue;
        if (out_.empty()) out_ = "\x1b[?2026h";  // let terminals that can show the frame whole
        if (atRow != r || atCol != c) MoveTo(out_, r, c);
        const bool needFg = cell.ch != ' ' && cell.fg != penFg_;
        if (needFg || cell.bg != penBg_) {
          out_ += "\x1b[";
          if (needFg) AppendColour(out_, "38;", cell.fg);
          if (needFg && cell.bg != penBg_) out_ += ';';
          if (cell.bg != penBg_) AppendColour(out_, "48;", cell.bg);
          out_ += 'm';
          if (needFg) penFg_ = cell.fg;
          penBg_ = cell.bg;
        }
        out_ += Cp437ToUtf8(cell.ch);
        shadow_[i] = cell;
        atRow = r;
        atCol = c + 1;
        if (atCol >= cols_) atRow = -1;  // without autowrap the cursor stays put
      }
    const bool showCursor = cursorRow_ >= 0;
    const bool moved = showCursor && (!out_.empty() || cursorRow_ != shownRow_ || cursorCol_ != shownCol_);
    if (moved) {
      MoveTo(out_, cursorRow_, cursorCol_);
      shownRow_ = cursorRow_;
      shownCol_ = cursorCol_;
    }
    if (int(showCursor) != cursorShown_) {
      out_ += showCursor ? "\x1b[?25h" : "\x1b[?25l";
      cursorShown_ = showCursor;
    }
    if (out_.rfind("\x1b[?2026h", 0) == 0) out_ += "\x1b[?2026l";
    if (!out_.empty()) WriteAll(out_.data(), out_.size());
  }

  bool open_ = false;
  termios raw_{};
  int cols_ = pc::kTextColumns, rows_ = pc::kTextRows;
  std::unique_ptr<pc::DisplayState> state_ = std::make_unique<pc::DisplayState>();
  std::vector<Cell> shadow_, want_;
  std::string out_;
  uint32_t penFg_ = kUnknown.fg, penBg_ = kUnknown.bg;
  int cursorRow_ = -1, cursorCol_ = -1;  // where the PC's cursor goes this frame (-1: hidden)
  int shownRow_ = -1, shownCol_ = -1;
  int cursorShown_ = -1;  // -1: unknown
};

}  // namespace

bool TerminalAvailable() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

std::unique_ptr<FrontEnd> MakeTerminalFrontEnd(const HostSettings&) {
  return std::make_unique<TerminalFrontEnd>();
}

}  // namespace host
