// Running a program headless: exit codes, what stays readable on stdout.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/runner.h"
#include "pc/bios.h"
#include "pc/crt.h"
#include "pc/dosfile.h"
#include "pc/program.h"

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

}  // namespace
