// Which issue the programs read and where their written files go.
#include "host/core/issue_place.h"
#include "tests/temp_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace host {
namespace {

namespace fs = std::filesystem;

TEST(IssueOption, IsTakenOffTheCommandLineWhereverItStands) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> left;  // what the program sees after argv[0]
    std::string asked;              // "" when none
    bool ok;
  };
  const Case cases[] = {
      {{"-nosnd"}, {"-nosnd"}, "", true},
      {{"--issue", "/d", "-nosnd"}, {"-nosnd"}, "/d", true},
      {{"-nogfx", "--issue", "/d"}, {"-nogfx"}, "/d", true},
      {{"--issue=/e", "-h", "x"}, {"-h", "x"}, "/e", true},
      {{"--issue", "/a", "--issue", "/b"}, {}, "/b", true},
      {{"--issue"}, {}, "", false},
      {{"--issue="}, {}, "", false},
      {{"--issues", "-adlib"}, {"--issues", "-adlib"}, "", true},  // not the option
  };
  for (const Case& c : cases) {
    std::vector<std::string> storage = {"quillbyte"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    int argc = int(storage.size());
    std::optional<fs::path> asked;
    std::string error;
    const bool ok = TakeIssueOption(argc, argv.data(), asked, error);
    SCOPED_TRACE(testing::PrintToString(c.args));
    ASSERT_EQ(ok, c.ok);
    if (!ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    std::vector<std::string> left;
    for (int i = 1; i < argc; ++i) left.push_back(argv[size_t(i)]);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(argv[size_t(argc)], nullptr);
    EXPECT_EQ(asked ? asked->string() : "", c.asked);
  }
}

class IssuePlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "here");
    fs::create_directories(root_ / "installed");
    std::ofstream(root_ / "installed" / "qb-04.004") << "articles";
    search_.currentDirectory = root_ / "here";
    search_.installed = {root_ / "nowhere", root_ / "installed"};
    search_.home = (root_ / "home").string();
  }
  IssuePlace Place() {
    IssuePlace place;
    std::string error;
    EXPECT_TRUE(ChooseIssuePlace(search_, place, error)) << error;
    return place;
  }

  TempDirectory root_{"qb-place"};
  IssueSearch search_;
};

TEST_F(IssuePlaceTest, TheCurrentDirectoryWhenItHoldsTheIssue) {
  std::ofstream(root_ / "here" / "QB-04.004") << "articles";  // any case, as DOS matches
  const IssuePlace place = Place();
  EXPECT_EQ(place.issue, root_ / "here");
  EXPECT_TRUE(place.userCopy.empty()) << "a writable issue keeps its own files";
}

TEST_F(IssuePlaceTest, OtherwiseTheInstalledIssueWithTheUsersCopyInTheStateDirectory) {
  IssuePlace place = Place();
  EXPECT_EQ(place.issue, root_ / "installed");
  EXPECT_EQ(place.userCopy, root_ / "home/.local/state/quillbyte/issue4");

  search_.xdgStateHome = (root_ / "state").string();
  EXPECT_EQ(Place().userCopy, root_ / "state/quillbyte/issue4");
  search_.xdgStateHome = "relative/state";  // not absolute: ignored, as the XDG rules say
  EXPECT_EQ(Place().userCopy, root_ / "home/.local/state/quillbyte/issue4");
}

TEST_F(IssuePlaceTest, ALinkOutOfTheDirectoryIsNoIssue) {
  fs::create_symlink(root_ / "installed" / "qb-04.004", root_ / "here" / "qb-04.004");
  EXPECT_EQ(Place().issue, root_ / "installed");
}

TEST_F(IssuePlaceTest, AnAskedDirectoryWinsAndAReadOnlyOneGetsTheUsersCopy) {
  search_.asked = root_ / "here";
  IssuePlace place = Place();
  EXPECT_EQ(place.issue, root_ / "here");
  EXPECT_TRUE(place.userCopy.empty());

  fs::permissions(root_ / "here", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(Place().userCopy, root_ / "home/.local/state/quillbyte/issue4");

  search_.asked = root_ / "installed";  // the installed issue is never written, whoever runs it
  EXPECT_FALSE(Place().userCopy.empty());

  // A copy from read-only media: a writable directory, the files read-only.
  search_.asked = root_ / "here";
  fs::permissions(root_ / "here", fs::perms::owner_all);
  std::ofstream(root_ / "here" / "qb-04.004") << "articles";
  fs::permissions(root_ / "here" / "qb-04.004", fs::perms::owner_read);
  place = Place();
  EXPECT_TRUE(place.readOnly);
  EXPECT_EQ(place.userCopy, root_ / "home/.local/state/quillbyte/issue4");
  fs::permissions(root_ / "here" / "qb-04.004", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(Place().readOnly);

  search_.asked = root_ / "missing";
  IssuePlace ignored;
  std::string error;
  EXPECT_FALSE(ChooseIssuePlace(search_, ignored, error));
  EXPECT_NE(error.find("missing"), std::string::npos);
}

}  // namespace
}  // namespace host
