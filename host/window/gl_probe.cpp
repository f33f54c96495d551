/*
 * Learns which renderer OpenGL gets by running this executable a second time and reading the name
 * that copy prints. Start spawns the child with a marked environment and a pipe as its standard
 * output; a static object's constructor sees the mark there and answers instead of letting main
 * run. Wait collects the line until end of file or a deadline, then sorts the name into GPU or
 * software. The child's pid and the pipe's read end are the shared state: Wait gives both up, so
 * each answer needs its own Start.
 */
#include "host/window/gl_probe.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace host {

namespace {

// Set in the child's environment: it probes and ends before main.
constexpr char kProbeVariable[] = "QB_GL_PROBE";

// The child: a hidden OpenGL window on the display SDL finds, as the
// window's renderer would make it; its GL_RENDERER on standard output.
[[noreturn]] void ProbeAndExit() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) _exit(1);
  SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  using GetString = const unsigned char* (*)(unsigned);
  constexpr unsigned kGlRenderer = 0x1F01;
  const auto getString = context ? reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString")) : nullptr;
  const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
  if (!name) _exit(1);
  std::printf("%s\n", reinterpret_cast<const char*>(name));
  // _exit does not flush stdio, and output to a pipe is buffered, so without this the name would
  // be lost.
  std::fflush(stdout);
  _exit(0);  // nothing of this process is worth tidying
}

// Constructed at every start of the program; unless the variable is exactly "1" it does nothing
// and main follows.
struct ProbeInChild {
  ProbeInChild() {
    const char* v = std::getenv(kProbeVariable);
    if (v && std::strcmp(v, "1") == 0) ProbeAndExit();
  }
} probeInChild;

bool SetTo(const char* name, std::initializer_list<const char*> values) {
  const char* v = std::getenv(name);
  if (!v) return false;
  for (const char* value : values)
    if (SDL_strcasecmp(v, value) == 0) return true;
  return false;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool SoftwareGlRenderer(const char* name) {
  return name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") ||
                  std::strstr(name, "Software Rasterizer") || std::strstr(name, "SWR"));
}

bool MesaToldSoftware() {
  const char* always = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  // Unset, empty, "0" and "false" in any case leave the GPU possible; any other value, "1" for
  // example, means software.
  const bool software = always && *always && std::strcmp(always, "0") != 0 && SDL_strcasecmp(always, "false") != 0;
  return software || SetTo("GALLIUM_DRIVER", {"llvmpipe", "softpipe", "swr"});
}

bool GlProbe::Start() {
  if (pid_ > 0) return true;
  int fds[2];
  // Close-on-exec drops both ends in the child; the copy dup2 makes on its standard output
  // survives.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, kProbeVariable, sizeof kProbeVariable - 1) != 0) env.push_back(*e);
  // env keeps a pointer into this string, so it must live until posix_spawn returns.
  std::string mark = std::string(kProbeVariable) + "=1";
  env.push_back(mark.data());
  env.push_back(nullptr);
  char name[] = "quillbyte-gl-probe";
  char* argv[] = {name, nullptr};
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, the read in Wait would never see end of file.
  close(fds[1]);
  if (failed != 0) {
    close(fds[0]);
    return false;
  }
  pid_ = pid;
  fd_ = fds[0];
  return true;
}

GlProbe::Answer GlProbe::Wait(int ms) {
  if (pid_ <= 0) return Answer::Unknown;
  std::string said;
  // One deadline for all rounds: with ms 3000 and a first read after 1200, the next poll gets at
  // most 1800.
  const int64_t until = NowMs() + ms;
  bool ended = false;
  while (!ended) {
    const int64_t left = until - NowMs();
    if (left <= 0) break;
    pollfd in{fd_, POLLIN, 0};
    const int ready = poll(&in, 1, int(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buf[256];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || said.size() > 4096) {
      ended = true;
    } else {
      said.append(buf, size_t(n));
    }
  }
  if (!ended) kill(pid_, SIGKILL);  // ours, and not reaped yet: still its pid
  Reap();
  // The newline proves the name arrived whole; a child that failed printed nothing and ends up
  // here too.
  if (!ended || said.empty() || said.back() != '\n') return Answer::Unknown;
  said.pop_back();
  return SoftwareGlRenderer(said.c_str()) ? Answer::Software : Answer::Gpu;
}

void GlProbe::Abandon() {
  if (pid_ > 0) kill(pid_, SIGKILL);  // not reaped yet: still its pid
  Reap();
}

void GlProbe::Reap() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  int status = 0;
  while (pid_ > 0 && waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace host
