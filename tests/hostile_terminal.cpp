// A terminal that gives absurd answers: runs a program on a pseudo-terminal
// of COLSxROWS cells that claims XPIXxYPIX pixels for its window, answers
// the program's device-attribute query (ESC [ c, which comes last of its
// start-up queries) with ANSWER, then presses Esc every 0.4 s until the
// program ends. Passes when the program ends with status 0 within 60 s,
// having used at most MAXMB megabytes of memory at its peak.
//
//   qb_hostile_terminal COLS ROWS XPIX YPIX MAXMB ANSWER -- PROGRAM [ARGS...]
//
// ANSWER takes \e for Esc. Prints the status and the peak memory.
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Unescape(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (p[0] == '\\' && p[1] == 'e') {
      out += '\x1b';
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

double Seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 9 || std::strcmp(argv[7], "--") != 0) {
    std::fprintf(stderr, "usage: qb_hostile_terminal COLS ROWS XPIX YPIX MAXMB ANSWER -- PROGRAM [ARGS...]\n");
    return 2;
  }
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(std::atoi(argv[1]));
  ws.ws_row = static_cast<unsigned short>(std::atoi(argv[2]));
  ws.ws_xpixel = static_cast<unsigned short>(std::atoi(argv[3]));
  ws.ws_ypixel = static_cast<unsigned short>(std::atoi(argv[4]));
  const long maxKb = std::atol(argv[5]) * 1024;
  const std::string answer = Unescape(argv[6]);

  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &ws);
  if (child < 0) {
    std::perror("forkpty");
    return 1;
  }
  if (child == 0) {
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("TMUX");
    ::execvp(argv[8], argv + 8);
    std::perror("exec");
    _exit(127);
  }

  std::string seen;
  bool answered = false;
  const double start = Seconds();
  double nextEsc = start + 1.0;
  int status = -1;
  rusage usage{};
  for (;;) {
    if (::wait4(child, &status, WNOHANG, &usage) == child) break;
    const double now = Seconds();
    if (now - start > 60) {
      ::kill(child, SIGKILL);
      ::wait4(child, &status, 0, &usage);
      std::fprintf(stderr, "the program did not end within 60 s\n");
      break;
    }
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      char buffer[65536];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0 && !answered) {
        seen.append(buffer, size_t(n));
        if (seen.find("\x1b[c") != std::string::npos) {
          answered = true;
          if (::write(master, answer.data(), answer.size()) < 0) std::perror("write");
        }
        if (seen.size() > 65536) seen.erase(0, seen.size() - 16);
      }
    }
    if (now >= nextEsc) {
      if (::write(master, "\x1b", 1) < 0 && errno != EIO) std::perror("write");
      nextEsc = now + 0.4;
    }
  }
  ::close(master);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  std::printf("status %d, peak memory %ld kB, %s\n", code, usage.ru_maxrss, answered ? "answered" : "never asked");
  return code == 0 && usage.ru_maxrss <= maxKb ? 0 : 1;
}
