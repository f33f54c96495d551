// The user's copy laid over an issue directory the user cannot change: reads
// fall through to the issue, everything written stays in the copy, and the
// issue's files are never touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "pc/services/dosfile.h"
#include "pc/machine/machine.h"
#include "tests/temp_directory.h"

namespace pc::dos {
namespace {

namespace fs = std::filesystem;

class UserCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Boot(MachineConfig{});
    issue_ = root_ / "issue";
    copy_ = root_ / "copy";
    fs::create_directories(issue_);
    fs::create_directories(copy_);
    Put(issue_ / "QB-04.008", std::string("\x05\x01\x02", 3));
    Put(issue_ / "SOUND.CFG", "12345678");
    Put(issue_ / "qb-04.004", "articles");
    // Installed: the files and the directory are the administrator's.
    for (const char* name : {"QB-04.008", "SOUND.CFG", "qb-04.004"}) ::chmod((issue_ / name).c_str(), 0444);
    ::chmod(issue_.c_str(), 0555);
    SetIssueDirectory(issue_);
    SetUserCopyDirectory(copy_);
  }
  void TearDown() override {
    SetUserCopyDirectory({});
    SetIssueDirectory(".");
    PowerOff();
  }

  static void Put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  static std::string Get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void ExpectIssueUnchanged() {
    EXPECT_EQ(Get(issue_ / "QB-04.008"), std::string("\x05\x01\x02", 3));
    EXPECT_EQ(Get(issue_ / "SOUND.CFG"), "12345678");
    EXPECT_EQ(std::distance(fs::directory_iterator(issue_), fs::directory_iterator()), 3);
  }

  TempDirectory root_{"qb-copy"};
  fs::path issue_, copy_;
};

TEST_F(UserCopyTest, ReadingTakesTheIssuesFileUntilTheUserHasOne) {
  File f;
  uint8_t bytes[3] = {};
  ASSERT_EQ(f.Open("qb-04.008", Access::ReadWrite), kOk);  // opened to be changed, but only read
  EXPECT_EQ(f.Read(bytes, 3), kOk);
  EXPECT_EQ(bytes[0], 5);
  EXPECT_EQ(f.Close(), kOk);
  EXPECT_FALSE(fs::exists(copy_ / "QB-04.008")) << "reading made a copy";

  Put(copy_ / "qb-04.008", std::string("\x09\x00\x03", 3));
  ASSERT_EQ(f.Open("QB-04.008", Access::Read), kOk);
  EXPECT_EQ(f.Read(bytes, 3), kOk);
  EXPECT_EQ(bytes[0], 9);
  f.Close();
  ExpectIssueUnchanged();
}

TEST_F(UserCopyTest, TheFirstWriteCopiesTheIssuesFileAndChangesOnlyTheCopy) {
  File f;
  ASSERT_EQ(f.Open("qb-04.008", Access::ReadWrite), kOk);
  uint8_t first = 0;
  ASSERT_EQ(f.Read(&first, 1), kOk);  // the run counter
  ASSERT_EQ(f.Seek(0), kOk);
  const uint8_t counted = uint8_t(first + 1);
  ASSERT_EQ(f.Write(&counted, 1), kOk);
  ASSERT_EQ(f.Seek(2), kOk);
  const uint8_t font = 4;
  ASSERT_EQ(f.Write(&font, 1), kOk);
  ASSERT_EQ(f.Close(), kOk);
  // Under the issue's own spelling of the name.
  EXPECT_EQ(Get(copy_ / "QB-04.008"), std::string("\x06\x01\x04", 3));
  ExpectIssueUnchanged();

  // Later runs read and write the copy.
  ASSERT_EQ(f.Open("qb-04.008", Access::ReadWrite), kOk);
  ASSERT_EQ(f.Seek(1), kOk);
  const uint8_t fading = 0;
  ASSERT_EQ(f.Write(&fading, 1), kOk);
  f.Close();
  EXPECT_EQ(Get(copy_ / "QB-04.008"), std::string("\x06\x00\x04", 3));
  ExpectIssueUnchanged();
}

TEST_F(UserCopyTest, SavingBesideAndRenamingOverHappenInTheCopy) {
  // As setup saves: a temporary file beside, then put in the old one's place.
  uint8_t attributes = 0xFF;
  ASSERT_EQ(GetAttributes("SOUND.CFG", attributes), kOk);
  EXPECT_EQ(attributes & kReadOnlyAttr, 0) << "the issue's file can be changed, in the copy";
  File f;
  std::string temporary;
  ASSERT_EQ(f.CreateTemporary(temporary), kOk);
  EXPECT_EQ(std::distance(fs::directory_iterator(copy_), fs::directory_iterator()), 1) << "made in the copy";
  ASSERT_EQ(f.Write("ABCDEFGH", 8), kOk);
  ASSERT_EQ(f.Close(), kOk);
  ASSERT_EQ(Rename(temporary, "SOUND.CFG"), kOk);
  EXPECT_EQ(Get(copy_ / "SOUND.CFG"), "ABCDEFGH");
  EXPECT_EQ(std::distance(fs::directory_iterator(copy_), fs::directory_iterator()), 1);
  ASSERT_EQ(f.Create("OTHER.NEW"), kOk);
  f.Close();
  EXPECT_TRUE(fs::exists(copy_ / "OTHER.NEW"));

  TextFile t;
  ASSERT_EQ(t.Open("sound.cfg"), kOk);
  std::string line;
  ASSERT_EQ(t.ReadLine(line), kOk);
  EXPECT_EQ(line, "ABCDEFGH");
  t.Close();

  // What only the issue holds cannot be renamed or erased.
  EXPECT_NE(Rename("QB-04.004", "OTHER.DAT"), kOk);
  EXPECT_NE(Erase("QB-04.004"), kOk);
  ExpectIssueUnchanged();
}

TEST_F(UserCopyTest, TheCopyIsATrustBoundaryToo) {
  const fs::path outside = root_ / "outside.txt";
  Put(outside, "OUTSIDE");
  fs::create_symlink(outside, copy_ / "qb-04.008");
  File f;
  EXPECT_EQ(f.Open("qb-04.008", Access::ReadWrite), kFileNotFound);
  EXPECT_EQ(f.Create("qb-04.008"), kAccessDenied);
  EXPECT_EQ(Get(outside), "OUTSIDE");
  ExpectIssueUnchanged();
}

TEST_F(UserCopyTest, AGoneCopyDirectoryStillReadsTheIssue) {
  fs::remove_all(copy_);
  File f;
  ASSERT_EQ(f.Open("qb-04.008", Access::ReadWrite), kOk);
  uint8_t b = 7;
  EXPECT_NE(f.Write(&b, 1), kOk);
  f.Close();
  EXPECT_NE(f.Create("NEW.DAT"), kOk);
  ExpectIssueUnchanged();
}

// No copy can be kept (its directory could not be made): the issue is read,
// a change holds for this run alone, and nothing is written anywhere.
TEST_F(UserCopyTest, WithNowhereToKeepAChangeItLastsTheRunAndNothingIsWritten) {
  fs::remove_all(copy_);
  SetUserCopyDirectory({});
  SetWritesDiscarded(true);
  File f;
  ASSERT_EQ(f.Open("qb-04.008", Access::ReadWrite), kOk);
  uint8_t b = 0;
  ASSERT_EQ(f.Read(&b, 1), kOk);
  ASSERT_EQ(f.Seek(0), kOk);
  b = uint8_t(b + 1);
  ASSERT_EQ(f.Write(&b, 1), kOk);
  ASSERT_EQ(f.Read(&b, 1), kOk);
  EXPECT_EQ(b, 1) << "the rest of the file reads on";
  ASSERT_EQ(f.Seek(0), kOk);
  ASSERT_EQ(f.Read(&b, 1), kOk);
  EXPECT_EQ(b, 6) << "the change reads back";
  EXPECT_EQ(f.Close(), kOk);
  std::string temporary;
  EXPECT_EQ(f.CreateTemporary(temporary), kAccessDenied);
  EXPECT_EQ(f.Create("NEW.DAT"), kAccessDenied);
  EXPECT_NE(Rename("SOUND.CFG", "OTHER.CFG"), kOk);
  SetWritesDiscarded(false);
  ExpectIssueUnchanged();
  EXPECT_FALSE(fs::exists(copy_));
}

}  // namespace
}  // namespace pc::dos
