// Running a program headless: exit codes, what stays readable on stdout.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "host/runner.h"
#include "pc/services/bios.h"
#include "pc/services/crt.h"
#include "pc/services/dosfile.h"
#include "pc/services/program.h"

namespace {

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QB_FRONTEND", "headless", 1);
    unsetenv("QB_KEYS");
    unsetenv("QB_SCREENSHOT");
  }
  void TearDown() override { unsetenv("QB_KEYS"); }
  static int Run(host::ProgramMain main) {
    char name[] = "prog";
    char* argv[] = {name, nullptr};
    return host::RunProgram("prog", main, 1, argv);
  }
};

TEST_F(RunnerTest, LinesPrintedBeforeTheScreenIsUsedReachStdout) {
  testing::internal::CaptureStdout();
  const int code = Run([](int, char**) -> int {
    pc::crt::WriteLine("QUILLBYTE ISSUE #4");
    pc::crt::WriteLine("options: -h");
    pc::Exit(3);
  });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "QUILLBYTE ISSUE #4\noptions: -h\n");
  EXPECT_EQ(code, 3);
}

TEST_F(RunnerTest, LastTextScreenStaysReadable) {
  testing::internal::CaptureStdout();
  const int code = Run([](int, char**) -> int {
    pc::bios::SetVideoMode(3);
    pc::crt::GotoXY(10, 3);
    pc::crt::Write("See you in issue \xB3 5");
    return 0;
  });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n\n         See you in issue \u2502 5\n");
  EXPECT_EQ(code, 0);
}

// What a program says on its way out reaches standard error where the screen
// that showed it goes with the program: text drawn on a graphics screen, and
// the run time's error report whatever the screen.
TEST_F(RunnerTest, ClosingMessagesReachStandardError) {
  const struct {
    const char* what;
    host::ProgramMain main;
    int code;
    const char* out;
    const char* err;
  } cases[] = {
      {"text on a picture",
       [](int, char**) -> int {
         pc::bios::SetVideoMode(0x13);
         pc::crt::WriteLine("Open error");
         pc::Exit(0);
       },
       0, "", "prog: Open error\n"},
      {"an error report on the text screen",
       [](int, char**) -> int {
         pc::bios::SetVideoMode(3);
         pc::dos::IoErrorReport(pc::dos::kAccessDenied, "qb-04.008");
       },
       5, "I/O error 5 (access denied) on qb-04.008\n", "prog: I/O error 5 (access denied) on qb-04.008\n"},
      {"text on the text screen, which stays readable",
       [](int, char**) -> int {
         pc::bios::SetVideoMode(3);
         pc::crt::WriteLine("Setup file saved.");
         return 0;
       },
       0, "Setup file saved.\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(c.main), c.code);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  }
}

// Lines written on the text screen after its first use and before the
// program first clears it (start-up messages, covered by the first picture)
// are repeated before the last text screen; lines the last screen still
// shows are not.
TEST_F(RunnerTest, StartupMessagesCoveredByAPictureStayReadable) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(Run([](int, char**) -> int {
              pc::crt::WriteLine("QUILLBYTE ISSUE #4");  // before the screen is used: echoed at once
              pc::bios::SetCursorShape(6, 7);
              pc::crt::WriteLine("Error Initializing the Sound System.");
              pc::crt::WriteLine("options: -h");
              pc::bios::SetVideoMode(0x13);
              pc::bios::SetVideoMode(3);
              pc::crt::Write("Bye");
              return 0;
            }),
            0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "QUILLBYTE ISSUE #4\nError Initializing the Sound System.\noptions: -h\nBye\n");

  testing::internal::CaptureStdout();
  EXPECT_EQ(Run([](int, char**) -> int {
              pc::bios::SetCursorShape(6, 7);
              pc::crt::WriteLine("Please run SETUP.EXE to configure.");
              return 0;
            }),
            0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Please run SETUP.EXE to configure.\n");
}

TEST_F(RunnerTest, ScriptedKeysAndRunningOut) {
  setenv("QB_KEYS", "'ab' Enter", 1);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = Run([](int, char**) -> int {
    std::string typed;
    for (;;) typed += pc::crt::ReadKey();
  });
  testing::internal::GetCapturedStdout();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ran out"), std::string::npos);
  EXPECT_EQ(code, host::kInputExhaustedExit);

  setenv("QB_KEYS", "Bogus", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run([](int, char**) { return 0; }), 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("unknown key: Bogus"), std::string::npos);
}

// Runs the program as a process of its own session would run it: no
// controlling terminal, standard input and output /dev/null, no display,
// QB_FRONTEND as given (unset when null). Its exit status and standard error.
std::pair<int, std::string> RunDetached(host::ProgramMain main, const char* frontEnd) {
  int err[2];
  if (::pipe(err) != 0) return {-1, "no pipe"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    if (frontEnd) ::setenv("QB_FRONTEND", frontEnd, 1);
    else ::unsetenv("QB_FRONTEND");
    char name[] = "prog";
    char* argv[] = {name, nullptr};
    ::_exit(host::RunProgram("prog", main, 1, argv));
  }
  ::close(err[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// A front end QB_FRONTEND names that cannot start ends the run, saying why,
// before the program runs; without one named, no display and no terminal
// mean a headless run, whose end for want of keys says how to choose.
TEST_F(RunnerTest, FrontEndsThatCannotStart) {
  const host::ProgramMain waitsForAKey = [](int, char**) -> int {
    pc::crt::ReadKey();
    return 42;
  };
  const struct {
    const char* frontEnd;
    int code;
    const char* says;
  } cases[] = {
      {"window", host::kFrontEndFailedExit, "prog: QB_FRONTEND=window cannot start: no display"},
      {"terminal", host::kFrontEndFailedExit, "prog: QB_FRONTEND=terminal cannot start: no terminal"},
      {nullptr, host::kInputExhaustedExit, "no display or terminal was found"},
      {"headless", host::kInputExhaustedExit, "headless, as QB_FRONTEND says"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frontEnd ? c.frontEnd : "(not set)");
    const auto [code, err] = RunDetached(waitsForAKey, c.frontEnd);
    EXPECT_EQ(code, c.code);
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    if (c.code == host::kInputExhaustedExit) {
      EXPECT_NE(err.find("QB_FRONTEND=window or QB_FRONTEND=terminal"), std::string::npos) << err;
    }
  }
}

}  // namespace
