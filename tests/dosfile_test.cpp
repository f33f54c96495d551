#include "pc/services/dosfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "pc/services/crt.h"
#include "pc/hostlink/display.h"
#include "pc/machine/machine.h"
#include "pc/services/program.h"
#include "pc/hostlink/tempfile.h"
#include "tests/full_disk.h"
#include "tests/outside_dir.h"
#include "tests/temp_directory.h"

namespace pc::dos {
namespace {

namespace fs = std::filesystem;

class DosFileTest : public ::testing::Test {
 protected:
  void SetUp() override { Boot(MachineConfig{}); }
  void TearDown() override { PowerOff(); }

  void Put(const std::string& hostName, const std::string& bytes) { issue_.Put(hostName, bytes); }
  std::string Get(const std::string& hostName) { return issue_.Get(hostName); }
  std::vector<std::string> Entries() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempIssueDirectory issue_{"qb-dos"};
  const fs::path& dir_ = issue_.path();
};

TEST_F(DosFileTest, ReadOnlyFollowsWriteBitsEvenForRoot) {
  Put("ro.dat", "keep");
  ASSERT_EQ(::chmod((dir_ / "ro.dat").c_str(), 0444), 0);

  File f;
  EXPECT_EQ(f.Open("RO.DAT", Access::ReadWrite), kAccessDenied);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.Create("ro.dat"), kAccessDenied);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(Get("ro.dat"), "keep");

  ASSERT_EQ(f.Open("ro.dat", Access::Read), kOk);
  char buf[4];
  EXPECT_EQ(f.Read(buf, 4), kOk);
  EXPECT_EQ(std::string(buf, 4), "keep");
  EXPECT_EQ(f.Write("x", 1), kAccessDenied);  // opened for reading only
  EXPECT_EQ(f.Close(), kOk);
  EXPECT_EQ(Get("ro.dat"), "keep");
}

TEST_F(DosFileTest, MatchesExistingEntriesWithoutRegardToCase) {
  Put("qb-04.003", "abc");
  File f;
  ASSERT_EQ(f.Open("QB-04.003", Access::ReadWrite), kOk);
  char buf[3];
  ASSERT_EQ(f.Read(buf, 3), kOk);
  EXPECT_EQ(std::string(buf, 3), "abc");
  f.Close();

  // A new file takes the name as given; creating it again in another case
  // truncates that same entry.
  ASSERT_EQ(f.Create("Prefs.DAT"), kOk);
  ASSERT_EQ(f.Write("12345", 5), kOk);
  f.Close();
  ASSERT_EQ(f.Create("PREFS.dat"), kOk);
  ASSERT_EQ(f.Write("9", 1), kOk);
  f.Close();
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Prefs.DAT", "qb-04.003"}));
  EXPECT_EQ(Get("Prefs.DAT"), "9");

  fs::path path;
  EXPECT_EQ(ResolveName("missing.txt", path), kFileNotFound);
  EXPECT_EQ(path, dir_ / "missing.txt");
}

TEST_F(DosFileTest, RefusesNamesThatAreNotPlainNames) {
  const std::string escape = "../" + dir_.filename().string() + "-escape";
  const std::string cases[] = {"../x", "a/b", "c:x", "..", ".", "", "a\\b", "x\ty", "/tmp/abs", escape};
  for (const std::string& name : cases) {
    SCOPED_TRACE(name);
    File f;
    EXPECT_EQ(f.Open(name, Access::Read), kPathNotFound);
    EXPECT_EQ(f.Create(name), kPathNotFound);
    EXPECT_FALSE(f.IsOpen());
    TextFile t;
    EXPECT_EQ(t.Open(name), kPathNotFound);
    fs::path path;
    EXPECT_EQ(ResolveName(name, path), kPathNotFound);
  }
  EXPECT_TRUE(Entries().empty());
  EXPECT_FALSE(fs::exists(dir_.parent_path() / (dir_.filename().string() + "-escape")));
}

// Every call on a name that is a link: only a link to another entry of the
// issue directory is followed; any other reads as no file, is never opened,
// replaced or removed, and nothing outside the directory changes.
TEST_F(DosFileTest, LinksAreFollowedOnlyToEntriesInside) {
  const OutsideDir outsideDir(dir_);
  const fs::path& outside = outsideDir.path;
  const std::string before = outsideDir.State();

  struct LinkCase {
    const char* what;
    fs::path to;
    bool inside;
  };
  const LinkCase cases[] = {
      {"file outside", outside / "file.txt", false},
      {"directory outside", outside / "dir", false},
      {"device", "/dev/zero", false},
      {"dangling", outside / "none", false},
      {"up and back in", fs::path("..") / dir_.filename() / "inside.dat", false},
      {"absolute, back in", dir_ / "inside.dat", false},
      {"loop", "link.dat", false},
      {"inside", "inside.dat", true},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    Put("inside.dat", "IN");
    fs::create_symlink(c.to, dir_ / "link.dat");
    const int missing = c.inside ? kOk : kFileNotFound;
    const int refused = c.inside ? kOk : kAccessDenied;

    File f;
    EXPECT_EQ(f.Open("LINK.DAT", Access::Read), missing);
    EXPECT_EQ(f.Open("link.dat", Access::ReadWrite), missing);
    if (c.inside) {
      char buf[2];
      ASSERT_EQ(f.Read(buf, 2), kOk);
      EXPECT_EQ(std::string(buf, 2), "IN");
    }
    f.Close();
    TextFile t;
    EXPECT_EQ(t.Open("link.dat"), missing);
    t.Close();
    EXPECT_EQ(Stream("link.dat", Access::Read, 16).Status(), c.inside ? 0 : kFileNotFound);
    uint8_t attributes = 0;
    EXPECT_EQ(GetAttributes("link.dat", attributes), missing);

    // Each call goes to the entry the link names, or is refused.
    EXPECT_EQ(f.Create("link.dat"), refused);
    if (c.inside) {
      EXPECT_EQ(f.Write("NEW", 3), kOk);
    }
    f.Close();
    if (c.inside) {
      EXPECT_EQ(Get("inside.dat"), "NEW");
    }
    EXPECT_EQ(Erase("link.dat"), missing);
    if (c.inside) {
      EXPECT_FALSE(fs::exists(dir_ / "inside.dat"));
    }
    Put("inside.dat", "IN");
    Put("other.dat", "OTHER");
    EXPECT_EQ(Rename("other.dat", "link.dat"), refused);
    if (c.inside) {
      EXPECT_EQ(Get("inside.dat"), "OTHER");
    }
    EXPECT_EQ(Rename("link.dat", "moved.dat"), c.inside ? kOk : kFileNotFound);

    if (c.inside) {
      EXPECT_EQ(Get("moved.dat"), "OTHER");
      EXPECT_FALSE(fs::exists(dir_ / "inside.dat"));
      EXPECT_EQ(fs::read_symlink(dir_ / "link.dat"), c.to);
      fs::remove(dir_ / "moved.dat");
    } else {
      EXPECT_EQ(Get("inside.dat"), "IN");
      EXPECT_EQ(Get("other.dat"), "OTHER");
      EXPECT_EQ(fs::read_symlink(dir_ / "link.dat"), c.to) << "the link itself stays as it was";
    }
    EXPECT_EQ(outsideDir.State(), before);
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "none")));
    for (const char* name : {"link.dat", "other.dat", "inside.dat"}) fs::remove(dir_ / name);
  }

  // A dangling link inside: creating through it makes the entry it names.
  fs::create_symlink("made.dat", dir_ / "link.dat");
  File f;
  EXPECT_EQ(f.Open("link.dat", Access::Read), kFileNotFound);
  ASSERT_EQ(f.Create("link.dat"), kOk);
  ASSERT_EQ(f.Write("M", 1), kOk);
  f.Close();
  EXPECT_EQ(Get("made.dat"), "M");
}

TEST_F(DosFileTest, TemporaryFilesGetNamesOfTheirOwn) {
  File a, b;
  std::string first, second;
  ASSERT_EQ(a.Create("12345678"), kOk);  // an entry that looks like one
  a.Close();
  ASSERT_EQ(a.CreateTemporary(first), kOk);
  ASSERT_EQ(b.CreateTemporary(second), kOk);
  EXPECT_NE(first, second);
  for (const std::string& name : {first, second}) {
    EXPECT_EQ(name.size(), 8u);
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
  }
  ASSERT_EQ(a.Write("A", 1), kOk);
  ASSERT_EQ(b.Write("B", 1), kOk);
  a.Close();
  b.Close();
  // Under names of the host's own until renamed (so a killed save's is known).
  EXPECT_EQ(Entries().size(), 3u);
  EXPECT_FALSE(fs::exists(dir_ / first));
  for (const auto& [name, bytes] : {std::pair{first, "A"}, std::pair{second, "B"}}) {
    ASSERT_EQ(a.Open(name, Access::Read), kOk);
    char c = 0;
    ASSERT_EQ(a.Read(&c, 1), kOk);
    EXPECT_EQ(std::string(1, c), bytes);
    a.Close();
  }
  ASSERT_EQ(Rename(first, "first.dat"), kOk);
  ASSERT_EQ(Erase(second), kOk);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"12345678", "first.dat"}));
  EXPECT_EQ(Get("first.dat"), "A");

  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  std::string none = "x";
  EXPECT_EQ(a.CreateTemporary(none), kAccessDenied);
  EXPECT_EQ(none, "");
  EXPECT_FALSE(a.IsOpen());
  ::chmod(dir_.c_str(), 0755);
}

TEST_F(DosFileTest, CutsLongNamesToEightDotThree) {
  File f;
  ASSERT_EQ(f.Create("longfilename.text"), kOk);
  f.Close();
  EXPECT_EQ(Entries(), (std::vector<std::string>{"longfile.tex"}));
  EXPECT_EQ(f.Open("LONGFILEXYZ.TEXT", Access::Read), kOk);
}

TEST_F(DosFileTest, MissingFilesDirectoriesAndClosedFiles) {
  fs::create_directory(dir_ / "sub");
  File f;
  EXPECT_EQ(f.Open("nothere.dat", Access::Read), kFileNotFound);
  EXPECT_EQ(f.Open("SUB", Access::Read), kFileNotFound);
  EXPECT_EQ(f.Open("sub", Access::ReadWrite), kFileNotFound);
  EXPECT_EQ(f.Create("sub"), kAccessDenied);
  // A FIFO would block an ordinary open until a writer came along.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.dat").c_str(), 0644), 0);
  EXPECT_EQ(f.Open("pipe.dat", Access::Read), kFileNotFound);
  EXPECT_EQ(f.Create("pipe.dat"), kAccessDenied);
  EXPECT_FALSE(f.IsOpen());

  char c = 0;
  size_t done = 99;
  int64_t n = 0;
  EXPECT_EQ(f.Read(&c, 1), kFileNotOpen);
  EXPECT_EQ(f.BlockRead(&c, 1, done), kFileNotOpen);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(f.Write(&c, 1), kFileNotOpen);
  EXPECT_EQ(f.Seek(0), kFileNotOpen);
  EXPECT_EQ(f.Size(n), kFileNotOpen);
  EXPECT_EQ(f.Position(n), kFileNotOpen);
  EXPECT_EQ(f.Close(), kFileNotOpen);

  TextFile t;
  std::string line;
  EXPECT_EQ(t.ReadLine(line), kFileNotOpen);
  EXPECT_EQ(t.ReadChar(c), kFileNotOpen);
  EXPECT_EQ(t.Close(), kFileNotOpen);
}

TEST_F(DosFileTest, TheIssueDirectoryIsHeldFromWhenItIsNamed) {
  auto descriptors = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()); };
  Put("one.dat", "1");
  const auto before = descriptors();
  auto contents = [](const std::string& name) {
    TextFile t;
    std::string line;
    if (t.Open(name) != kOk) return std::string("(none)");
    t.ReadLine(line);
    t.Close();
    return line;
  };
  EXPECT_EQ(contents("one.dat"), "1");
  EXPECT_EQ(descriptors(), before) << "held open since it was named, opened by no call";

  // Removed and made again at its path: the new one, for reading and writing.
  fs::remove_all(dir_);
  fs::create_directory(dir_);
  Put("two.dat", "2");
  EXPECT_EQ(contents("two.dat"), "2");
  EXPECT_EQ(contents("one.dat"), "(none)");
  File f;
  ASSERT_EQ(f.Create("three.dat"), kOk);
  ASSERT_EQ(f.Write("3", 1), kOk);
  ASSERT_EQ(f.Close(), kOk);
  EXPECT_EQ(Get("three.dat"), "3");
  EXPECT_EQ(descriptors(), before) << "the one removed let go";

  // Named anew: the directory held changes with it.
  TempDirectory other("qb-dos-other");
  other.Put("four.dat", "4");
  SetIssueDirectory(other.path());
  EXPECT_EQ(contents("four.dat"), "4");
  EXPECT_EQ(contents("two.dat"), "(none)");
  SetIssueDirectory(dir_);
  EXPECT_EQ(contents("two.dat"), "2");
}

TEST_F(DosFileTest, TypedReadPastEndFailsWhereBlockReadIsShort) {
  Put("data.bin", "0123456789");
  File f;
  ASSERT_EQ(f.Open("data.bin", Access::Read), kOk);
  int64_t size = 0, pos = 0;
  ASSERT_EQ(f.Size(size), kOk);
  EXPECT_EQ(size, 10);

  char buf[16] = {};
  size_t done = 0;
  ASSERT_EQ(f.Seek(4), kOk);
  EXPECT_EQ(f.BlockRead(buf, sizeof buf, done), kOk);
  EXPECT_EQ(done, 6u);
  EXPECT_EQ(std::string(buf, done), "456789");

  ASSERT_EQ(f.Seek(7), kOk);
  EXPECT_EQ(f.Read(buf, 4), kReadPastEnd);
  EXPECT_EQ(f.Position(pos), kOk);
  EXPECT_EQ(pos, 10);

  // Still usable after the failure.
  ASSERT_EQ(f.Seek(0), kOk);
  EXPECT_EQ(f.Read(buf, 2), kOk);
  EXPECT_EQ(std::string(buf, 2), "01");
  EXPECT_EQ(f.Seek(-1), kReadPastEnd);
  EXPECT_EQ(f.Position(pos), kOk);
  EXPECT_EQ(pos, 2);
}

TEST_F(DosFileTest, WritesReadBackAndFailOnAFullDevice) {
  File f;
  ASSERT_EQ(f.Create("out.dat"), kOk);
  ASSERT_EQ(f.Write("hello", 5), kOk);
  ASSERT_EQ(f.Seek(1), kOk);
  char buf[2];
  ASSERT_EQ(f.Read(buf, 2), kOk);  // reading straight after writing
  EXPECT_EQ(std::string(buf, 2), "el");
  ASSERT_EQ(f.Write("LO", 2), kOk);  // and writing straight after reading
  int64_t size = 0;
  ASSERT_EQ(f.Size(size), kOk);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(Get("out.dat"), "") << "the file takes its place when it is closed";
  EXPECT_EQ(f.Close(), kOk);
  EXPECT_EQ(Get("out.dat"), "helLO");

  ASSERT_EQ(f.Create("FULL.DAT"), kOk);
  {
    FullDisk full(4);
    EXPECT_EQ(f.Write("0123456789", 10), kWriteFailed);
  }
  EXPECT_TRUE(f.IsOpen());
  f.Close();
}

// A change is made in a new file that takes the old one's place at close:
// a program killed before (here: the file never closed, its descriptor gone
// as at a kill) leaves the old file whole, and the new file it left is
// removed at the next start, unless a running program holds it.
TEST_F(DosFileTest, AChangeTakesItsPlaceWholeAtCloseOrNotAtAll) {
  Put("prefs.dat", "old");
  ASSERT_EQ(::chmod((dir_ / "prefs.dat").c_str(), 0640), 0);
  {
    File f;
    ASSERT_EQ(f.Open("PREFS.DAT", Access::ReadWrite), kOk);
    ASSERT_EQ(f.Write("N", 1), kOk);
    EXPECT_EQ(Get("prefs.dat"), "old") << "not written in place";
    EXPECT_EQ(Entries().size(), 2u);
    tempfile::RemoveStale(dir_);
    EXPECT_EQ(Entries().size(), 2u) << "a running program's new file stays";
    ASSERT_EQ(f.Close(), kOk);
  }
  EXPECT_EQ(Get("prefs.dat"), "Nld");
  EXPECT_EQ(fs::status(dir_ / "prefs.dat").permissions(), fs::perms(0640)) << "keeps its permissions";
  EXPECT_EQ(Entries(), std::vector<std::string>{"prefs.dat"});

  // What a killed run leaves: one of our names, no one holding it.
  Put(".qb~0BADF00D", "half");
  Put(".qb~notours", "kept");
  tempfile::RemoveStale(dir_);
  EXPECT_EQ(Entries(), (std::vector<std::string>{".qb~notours", "prefs.dat"}));
}

// A hard link from elsewhere is replaced here, never written through.
TEST_F(DosFileTest, AHardLinkIsReplacedNotWrittenThrough) {
  const OutsideDir outsideDir(dir_);
  const fs::path outside = outsideDir.path / "file.txt";
  const std::string before = outsideDir.State();
  ASSERT_EQ(::link(outside.c_str(), (dir_ / "qb-04.008").c_str()), 0);
  File f;
  ASSERT_EQ(f.Open("qb-04.008", Access::ReadWrite), kOk);
  ASSERT_EQ(f.Write("\x07", 1), kOk);
  ASSERT_EQ(f.Close(), kOk);
  ASSERT_EQ(f.Create("qb-04.008"), kOk);
  ASSERT_EQ(f.Write("new", 3), kOk);
  ASSERT_EQ(f.Close(), kOk);
  EXPECT_EQ(Get("qb-04.008"), "new");
  EXPECT_EQ(outsideDir.State(), before);
  EXPECT_EQ(fs::hard_link_count(outside), 1u);
}

struct LineCase {
  const char* label;
  std::string text;
  std::vector<std::string> lines;
};

TEST_F(DosFileTest, TextLinesEndAtCrOrCrLfAndCtrlZ) {
  // The text is read a buffer at a time: the last cases put line ends, long
  // lines and Ctrl-Z where one buffer ends and the next begins.
  const size_t n = TextFile::kBufferBytes;
  const std::string fill(n - 1, 'a');  // a line cut to 255
  const LineCase cases[] = {
      {"cr", "one\rtwo\r", {"one", "two"}},
      {"crlf", "one\r\ntwo\r\n", {"one", "two"}},
      {"lone lf is text", "one\ntwo\r\n\nthree", {"one\ntwo", "\nthree"}},
      {"empty lines", "a\r\n\r\nb", {"a", "", "b"}},
      {"ctrl-z mid line", "ab\x1A" "cd\r\nef", {"ab"}},
      {"ctrl-z after line", "ab\r\n\x1A" "junk\r\n", {"ab"}},
      {"empty", "", {}},
      {"long line", std::string(300, 'x') + "\r\nnext", {std::string(255, 'x'), "next"}},
      {"cr last in a buffer, lf first in the next", fill + "\r\nnext", {std::string(255, 'a'), "next"}},
      {"cr first in a buffer", fill + "b\rnext", {std::string(255, 'a'), "next"}},
      {"short lines over a buffer's end", std::string(n - 3, 'x') + "\r\nab\r\ncd", {std::string(255, 'x'), "ab", "cd"}},
      {"ctrl-z in the second buffer", fill + "bc\r\nd\x1A" "e\r\n", {std::string(255, 'a'), "d"}},
      {"ctrl-z first in the second buffer", fill + "\r\x1A" "e", {std::string(255, 'a')}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.label);
    Put("text.txt", c.text);
    TextFile t;
    ASSERT_EQ(t.Open("TEXT.TXT"), kOk);
    std::vector<std::string> got;
    std::string line;
    while (!t.Eof() && got.size() < 10) {
      ASSERT_EQ(t.ReadLine(line), kOk);
      got.push_back(line);
    }
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(t.ReadLine(line), kOk);  // reading at the end gives nothing
    EXPECT_EQ(line, "");
  }
}

TEST_F(DosFileTest, SkipToLineFindsTheLineReadingLinesFinds) {
  // Searching for a line with SkipToLine (and ReadLine for the line across a
  // buffer's end, as the article viewer does) must stop where reading line
  // by line stops: the same answer and the same lines after it.
  const size_t n = TextFile::kBufferBytes;
  const std::string m = "\xFEKEY\xFE";
  const struct {
    const char* label;
    std::string text;
  } cases[] = {
      {"first line", m + "\r\nafter\r\n"},
      {"after cr lf", "a\r\n" + m + "\r\nafter"},
      {"after a lone cr", "a\r" + m + "\rafter"},
      {"after a lone lf: no line start", "a\n" + m + "\r\nb\r\n" + m + "\r\nafter"},
      {"after cr cr lf", "a\r\r\n" + m + "\r\nafter"},
      {"a longer line first", "x" + m + "\r\n" + m + "y\r\n" + m + "\r\nafter"},
      {"the last line, no line end", "a\r\n" + m},
      {"behind a ctrl-z", "a\r\n\x1A" + m + "\r\n"},
      {"absent", "a\r\nb\r\n"},
      {"its cr last in the buffer", std::string(n - m.size() - 3, 'a') + "\r\n" + m + "\r\nafter"},
      {"across the buffer's end", std::string(n - 5, 'a') + "\r\n" + m + "\r\nafter"},
      {"in the second buffer", std::string(n + 100, 'a') + "\r\nb\r\n" + m + "\r\nafter\r\n"},
      {"lf of the line before first in the buffer", std::string(n - 1, 'a') + "\r\n" + m + "\r\nafter"},
  };
  const auto rest = [](TextFile& t) {
    std::vector<std::string> lines;
    std::string line;
    while (!t.Eof() && lines.size() < 5) {
      EXPECT_EQ(t.ReadLine(line), kOk);
      lines.push_back(line);
    }
    return lines;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Put("text.txt", c.text);
    TextFile byLines, skipping;
    ASSERT_EQ(byLines.Open("TEXT.TXT"), kOk);
    ASSERT_EQ(skipping.Open("TEXT.TXT"), kOk);
    bool expected = false, found = false;
    std::string line;
    while (!expected && !byLines.Eof()) {
      ASSERT_EQ(byLines.ReadLine(line), kOk);
      expected = line == m;
    }
    while (!found && !skipping.Eof()) {
      if ((found = skipping.SkipToLine(m))) break;
      if (skipping.Eof()) break;
      ASSERT_EQ(skipping.ReadLine(line), kOk);
      found = line == m;
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(rest(skipping), rest(byLines));
  }
}

TEST_F(DosFileTest, TextCharsAndLineTests) {
  Put("c.txt", "a\r\nb");
  TextFile t;
  ASSERT_EQ(t.Open("c.txt"), kOk);
  char c = 0;
  EXPECT_FALSE(t.Eoln());
  ASSERT_EQ(t.ReadChar(c), kOk);
  EXPECT_EQ(c, 'a');
  EXPECT_TRUE(t.Eoln());
  EXPECT_FALSE(t.Eof());
  ASSERT_EQ(t.ReadChar(c), kOk);
  EXPECT_EQ(c, '\r');
  ASSERT_EQ(t.ReadChar(c), kOk);
  EXPECT_EQ(c, '\n');
  ASSERT_EQ(t.ReadChar(c), kOk);
  EXPECT_EQ(c, 'b');
  EXPECT_TRUE(t.Eof());
  EXPECT_TRUE(t.Eoln());
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(t.ReadChar(c), kOk);
    EXPECT_EQ(c, 26);
  }

  // Over the end of a buffer, the line end seen before it is read.
  const size_t n = TextFile::kBufferBytes;
  Put("c.txt", std::string(n - 1, 'a') + "\rb");
  ASSERT_EQ(t.Open("c.txt"), kOk);
  for (size_t i = 0; i + 1 < n; ++i) ASSERT_EQ(t.ReadChar(c), kOk);
  EXPECT_TRUE(t.Eoln());
  ASSERT_EQ(t.ReadChar(c), kOk);
  EXPECT_EQ(c, '\r');
  ASSERT_EQ(t.ReadChar(c), kOk);
  EXPECT_EQ(c, 'b');
  EXPECT_TRUE(t.Eof());
}

TEST_F(DosFileTest, StreamReadsThroughItsBufferAndFlagsShortReads) {
  Put("pic.dat", "ABCDEFGHIJ");
  Stream s("PIC.DAT", Access::Read, 4);
  ASSERT_EQ(s.Status(), 0);
  char buf[8];
  s.Read(buf, 3);
  s.Read(buf + 3, 5);
  EXPECT_EQ(std::string(buf, 8), "ABCDEFGH");
  EXPECT_EQ(s.Status(), 0);
  s.Read(buf, 4);
  EXPECT_EQ(s.Status(), kReadPastEnd);
  EXPECT_EQ(std::string(buf, 4), std::string("IJ\0\0", 4));

  Stream missing("nothere.dat", Access::Read, 16);
  EXPECT_EQ(missing.Status(), kFileNotFound);
  std::fill(std::begin(buf), std::end(buf), 'x');
  missing.Read(buf, 8);
  EXPECT_EQ(std::string(buf, 8), std::string(8, '\0'));
}

TEST_F(DosFileTest, AKeptStreamStaysOpenUntilClosedOrTheMachineGoes) {
  Put("pic.dat", "ABCD");
  Stream* kept = OpenKeptStream("pic.dat", Access::Read, 16);
  ASSERT_NE(kept, nullptr);
  char buf[2];
  kept->Read(buf, 2);
  EXPECT_EQ(std::string(buf, 2), "AB");
  EXPECT_TRUE(CloseKeptStream(kept));
  EXPECT_FALSE(CloseKeptStream(kept)) << "closed once";

  OpenKeptStream("pic.dat", Access::Read, 16);
  Stream* other = OpenKeptStream("pic.dat", Access::Read, 16);
  Boot();
  EXPECT_FALSE(CloseKeptStream(other)) << "the old machine closed it";
  PowerOff();
  EXPECT_FALSE(CloseKeptStream(other)) << "no machine: nothing to close";
  Boot();
}

TEST_F(DosFileTest, IoErrorReportWritesALineAndEndsTheProgram) {
  crt::Reset();
  crt::ClrScr();
  try {
    IoErrorReport(kAccessDenied, "qb-04.008");
    FAIL() << "IoErrorReport returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 5);
  }
  std::string row;
  for (int col = 0; col < kTextColumns; ++col) row.push_back(char(PC().vga.textMemory[size_t(col) * 2]));
  EXPECT_EQ(row.substr(0, row.find_last_not_of(' ') + 1), "I/O error 5 (access denied) on qb-04.008");
  EXPECT_EQ(crt::WhereY(), 2);

  EXPECT_STREQ(IoErrorText(kReadPastEnd), "disk read error");
  EXPECT_STREQ(IoErrorText(kWriteFailed), "disk write error");
  EXPECT_STREQ(IoErrorText(kFileNotOpen), "file not open");
  EXPECT_STREQ(IoErrorText(-7), "unknown error");
}

}  // namespace
}  // namespace pc::dos
