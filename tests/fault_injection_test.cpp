// Every data file of the issue damaged in each way a disk damages files --
// gone, empty, cut short, with bad bytes, read-only, a directory in its
// place -- or replaced by a link as a crafted archive would hold it (to a
// file, a directory or a device outside, dangling, or to another entry
// inside; a hard link to a file outside, which is the file itself but must
// never be written through), and read through every screen that reads it, the whole viewer
// booted on a copy of the shipped issue with the reader's keys scripted.
// Each case predicts what the program says (its report lines and exit
// code) or which silent fallback it takes, and checks that no file changed
// but the preferences file, and that one only where the program writes it,
// and that nothing outside the issue directory changed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "issue/menus.h"
#include "issue/settings.h"
#include "pc/devices/builtin_font.h"
#include "sound/soundstart.h"
#include "tests/viewer_fixture.h"
#include "viewer/articleviewer.h"

namespace fs = std::filesystem;

namespace {

enum class Fault {
  Missing, Empty, OneByte, Half, AllButLast, FirstByte, SizeField, NoisyHalf, ReadOnly, Directory,
  LinkToFileOutside, LinkToDirectoryOutside, LinkToDevice, DanglingLink, LinkInside, HardLinkOutside
};

const char* FaultName(Fault f) {
  switch (f) {
    case Fault::Missing: return "Missing";
    case Fault::Empty: return "Empty";
    case Fault::OneByte: return "OneByte";
    case Fault::Half: return "Half";
    case Fault::AllButLast: return "AllButLast";
    case Fault::FirstByte: return "FirstByteInverted";
    case Fault::SizeField: return "Bytes4To7Set";
    case Fault::NoisyHalf: return "NoisySecondHalf";
    case Fault::ReadOnly: return "ReadOnly";
    case Fault::Directory: return "Directory";
    case Fault::LinkToFileOutside: return "LinkToFileOutside";
    case Fault::LinkToDirectoryOutside: return "LinkToDirectoryOutside";
    case Fault::LinkToDevice: return "LinkToDevice";
    case Fault::DanglingLink: return "DanglingLink";
    case Fault::LinkInside: return "LinkInside";
    case Fault::HardLinkOutside: return "HardLinkToFileOutside";
  }
  return "?";
}

// A link that leads out of the issue directory is no file to the programs.
bool LeadsOut(Fault f) {
  return f == Fault::LinkToFileOutside || f == Fault::LinkToDirectoryOutside || f == Fault::LinkToDevice ||
         f == Fault::DanglingLink;
}
bool IsGone(Fault f) { return f == Fault::Missing || f == Fault::Directory || LeadsOut(f); }

// Where the link inside points: a name DOS cannot spell, so only the link
// reaches it.
std::string InsideTarget(const std::string& name) { return "real-" + name; }

// The damaged bytes; false when the fault gives the same bytes as another
// case of the table (a file too short to cut three ways).
bool Damage(Fault f, std::string& bytes) {
  const size_t n = bytes.size();
  switch (f) {
    case Fault::Empty: bytes.clear(); return true;
    case Fault::OneByte: bytes.resize(std::min<size_t>(n, 1)); return n > 1;
    case Fault::Half: bytes.resize(n / 2); return n / 2 > 1;
    case Fault::AllButLast: bytes.resize(n - 1); return n - 1 > n / 2;
    case Fault::FirstByte: bytes[0] = char(~bytes[0]); return true;
    case Fault::SizeField:  // a RIFF form's size, a GIF's width; the last byte of a shorter file
      if (n < 8)
        bytes[n - 1] = char(0xFF);
      else
        std::fill(bytes.begin() + 4, bytes.begin() + 8, char(0xFF));
      return true;
    case Fault::NoisyHalf: {
      uint32_t seed = 0x5EED;
      for (size_t i = n / 2; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = char(seed >> 16);
      }
      return true;
    }
    default: return true;
  }
}

uint32_t Le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t Le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

constexpr int kUnknown = -1;  // damage inside the data: the load may go either way

// The loaders' code for a file of the issue as it was shipped, then damaged
// (0 = loads). The shipped forms are whole, so a form that still fits loads.
int ModuleCode(Fault f, const std::string& b) {
  if (IsGone(f) || f == Fault::ReadOnly) return 3;  // read-write open refused
  if (b.size() < 12) return 5;
  if (b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "DSMF") != 0) return 4;
  if (uint64_t(Le32(b, 4)) + 8 > b.size()) return 5;
  return f == Fault::NoisyHalf ? kUnknown : 0;
}

int SampleCode(Fault f, const std::string& b) {
  if (IsGone(f) || f == Fault::ReadOnly) return 3;
  if (b.size() < 44) return 5;
  if (b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0 || b.compare(12, 4, "fmt ") != 0 ||
      Le16(b, 20) != 1 || Le16(b, 22) != 1 || Le16(b, 34) != 8 || b.compare(36, 4, "data") != 0 || Le32(b, 24) == 0)
    return 4;
  const uint32_t length = Le32(b, 40);
  if (length > 0xFFFF || 44 + uint64_t(length) > b.size()) return 5;
  return 0;
}

// StartSound's line for each loader code 1..5.
const char* const kSoundMessages[] = {nullptr, "Not enough system memory.", "Not enough card memory.",
                                      "File not found.", "Invalid file format.", "File damaged."};
const char* SoundMessage(int code) { return code >= 1 && code <= 5 ? kSoundMessages[code] : nullptr; }

// What StartSound says about a SOUND.CFG: nothing when the card it names
// answers (the PC has a Sound Blaster 16 at 220h/7/1 and an Ultrasound at
// 240h/11/3; types 0 and above 5 are the silent driver).
const char* ConfigMessage(Fault f, const std::string& b) {
  if (IsGone(f) || b.size() < 8) return "Please run SETUP.EXE to configure.";
  const uint8_t type = uint8_t(b[0]), irq = uint8_t(b[4]), dma = uint8_t(b[5]);
  const uint16_t port = Le16(b, 2);
  const bool answers = type == 0 || type > 5 || (type <= 4 && port == 0x220 && irq == 7 && dma == 1) ||
                       (type == 5 && port == 0x240 && irq == 11 && dma == 3);
  return answers ? nullptr : "Error Initializing the Sound System.";
}

// Whether ShowArticle finds `key` in the article text: a whole line, CR or
// CR LF ended, before any Ctrl-Z.
bool HasArticle(const std::string& text, const std::string& key) {
  const std::string marker = qb::ArticleMarker(key);
  const std::string t = text.substr(0, text.find('\x1A'));
  size_t at = 0;
  while (at <= t.size()) {
    size_t end = t.find('\r', at);
    if (end == std::string::npos) end = t.size();
    if (t.compare(at, end - at, marker) == 0) return true;
    if (end == t.size()) break;
    at = end + 1;
    if (at < t.size() && t[at] == '\n') ++at;
  }
  return false;
}

const std::string kNotInIssue = "This article is not in this issue. Press Esc to go back.";
std::string IoError(int code, const char* text, const char* file) {
  return "I/O error " + std::to_string(code) + " (" + text + ") on " + file;
}

// --- the reader's keys ------------------------------------------------------

// One step: keys typed together once the screen before them is up.
using Steps = std::vector<std::string>;

std::string Item(int n) {
  std::string keys = "Home";
  for (int i = 1; i < n; ++i) keys += " Down";
  return keys + " Enter";
}

void Add(Steps& s, const Steps& more) { s.insert(s.end(), more.begin(), more.end()); }

// From the main menu, each back to it.
Steps ReadArticle(int mainItem, int item) { return {Item(mainItem), Item(item), "Esc", "Esc"}; }
Steps SwitchMusic(int entry) { return {Item(8), Item(1), Item(entry), "Esc", "Esc"}; }
Steps ChooseLastFont() { return {Item(8), Item(2), Item(6), "Esc", "Esc"}; }
Steps ToggleFading() { return {Item(8), Item(3), "Esc"}; }
Steps TakeQuiz() { return {Item(6), Item(1), "Enter Enter Enter Enter Enter", "Enter", "Esc"}; }
// The secret section, reading its first article when asked; the picture
// waits for a key, then the line wipe runs (marked by the "wipe" step).
Steps EnterSecretSection(bool readArticle) {
  Steps s = {Item(7), std::string("'") + qb::issue::kAccessCodeLower + "' Enter"};
  if (readArticle) Add(s, {Item(1), "Esc"});
  Add(s, {"Esc", "Enter", "wipe"});
  return s;
}

// --- the table --------------------------------------------------------------

struct Expected {
  int exitCode = 0;
  std::vector<std::string> reports;  // the program's report lines, in order
  int soundError = kUnknown;         // the loaders' last code, when it is the only trace
  bool preferencesRead = true;       // start-up got as far as counting the run
  bool shutDown = true;              // reached the normal end (preferences written)
  int musicOn = kUnknown;            // 1: the last music switch started its module
};

struct DataFile {
  const char* name;
  bool pictures;  // start-up shows the intro pictures (it reads this file then)
  // Preferences the case starts from (the preferences file's own cases
  // start from the shipped one); the foreword shows when the count is 0.
  std::string preferences;
  Steps path;
  bool togglesFading = false;  // what the path changes of the preferences
  int choosesFont = -1;
  bool isModule;  // one of the four music modules
  Expected (*predict)(Fault, const std::string& damaged);
};

Expected Module005(Fault f, const std::string& b) {  // Voodoo People in the music menu
  const int code = ModuleCode(f, b);
  Expected e;
  if (code == kUnknown) e.reports = {"?sound"};
  else if (code) e.reports = {SoundMessage(code)};
  if (code != kUnknown) e.musicOn = code == 0;
  return e;
}

Expected Module006(Fault f, const std::string& b) {  // the default music, and Mission Impossible
  Expected e = Module005(f, b);
  if (!e.reports.empty()) e.reports.push_back(e.reports[0]);
  return e;
}

// The pictures inside a module file are read for reading only, and from
// their offsets on: only a file that cannot be opened stops the program.
Expected Module003(Fault f, const std::string& b) {  // opening picture, then Children
  if (IsGone(f)) return {0, {"Open error"}, kUnknown, false, false};
  return Module005(f, b);
}

Expected Module001(Fault f, const std::string& b) {  // Particulary, then the secret picture
  if (IsGone(f)) return {0, {"File not found.", "Open error"}, kUnknown, true, false};
  return Module005(f, b);
}

Expected Cue(Fault f, const std::string& b) {  // silent when it fails; music plays on
  Expected e;
  e.soundError = SampleCode(f, b);
  e.musicOn = 1;
  return e;
}

Expected SoundConfig(Fault f, const std::string& b) {  // start-up, then a music switch
  Expected e;
  const char* m = ConfigMessage(f, b);
  if (m) e.reports = {m, m};
  e.soundError = 0;
  e.musicOn = m == nullptr;
  return e;
}

Expected Fonts(Fault f, const std::string&) {  // a short or odd font file still loads
  if (IsGone(f)) return {2, {IoError(2, "file not found", "qb-04.002")}, kUnknown, false, false};
  return {};
}

Expected Articles(Fault f, const std::string& b) {  // the foreword, then three articles
  if (IsGone(f)) return {2, {IoError(2, "file not found", "qb-04.004")}, kUnknown, true, false};
  Expected e;
  for (const char* key : {"FOREWORD", "FOREWORD", "NEWS", qb::issue::kSecretItem1Key})
    if (!HasArticle(b, key)) e.reports.push_back(kNotInIssue);
  return e;
}

Expected TitlePicture(Fault, const std::string&) { return {}; }  // only the end click tells

Expected Preferences(Fault f, const std::string& b) {
  if (IsGone(f)) return {2, {IoError(2, "file not found", "qb-04.008")}, kUnknown, false, false};
  if (f == Fault::ReadOnly) return {5, {IoError(5, "access denied", "qb-04.008")}, kUnknown, false, false};
  // Cut short: the new count is on disk before the read that fails.
  if (b.size() < 3) return {100, {IoError(100, "disk read error", "qb-04.008")}, kUnknown, !b.empty(), false};
  return {};
}

const DataFile kFiles[] = {
    {"qb-04.001", false, std::string("\x05\x00\x00", 3), [] {
       Steps s = SwitchMusic(3);
       Add(s, EnterSecretSection(false));
       return s;
     }(), false, -1, true, Module001},
    {"qb-04.002", false, std::string("\x05\x00\x00", 3), ChooseLastFont(), false, 5, false, Fonts},
    {"qb-04.003", true, std::string("\x05\x00\x00", 3), SwitchMusic(1), false, -1, true, Module003},
    {"qb-04.004", false, std::string("\x00\x00\x00", 3), [] {
       Steps s = ReadArticle(1, 1);
       Add(s, ReadArticle(6, 2));
       Add(s, EnterSecretSection(true));
       return s;
     }(), false, -1, false, Articles},
    {"qb-04.005", false, std::string("\x05\x00\x00", 3), SwitchMusic(4), false, -1, true, Module005},
    {"qb-04.006", false, std::string("\x05\x00\x00", 3), SwitchMusic(2), false, -1, true, Module006},
    {"qb-04.007", true, std::string("\x05\x00\x00", 3), {}, false, -1, false, TitlePicture},
    {"qb-04.008", false, "", ToggleFading(), true, -1, false, Preferences},
    {"aaaa.aaa", false, std::string("\x05\x00\x00", 3), SwitchMusic(2), false, -1, false, Cue},
    {"alright.wav", false, std::string("\x05\x00\x00", 3), [] {
       Steps s = TakeQuiz();
       Add(s, SwitchMusic(2));
       return s;
     }(), false, -1, false, Cue},
    {"laugh.wav", false, std::string("\x05\x00\x00", 3), [] {
       Steps s = EnterSecretSection(false);
       Add(s, SwitchMusic(2));
       return s;
     }(), false, -1, false, Cue},
    {"SOUND.CFG", false, std::string("\x05\x00\x00", 3), SwitchMusic(2), false, -1, false, SoundConfig},
};

const Fault kFaults[] = {Fault::Missing,          Fault::Empty,        Fault::OneByte,
                         Fault::Half,             Fault::AllButLast,   Fault::FirstByte,
                         Fault::SizeField,        Fault::NoisyHalf,    Fault::ReadOnly,
                         Fault::Directory,        Fault::LinkToFileOutside, Fault::LinkToDirectoryOutside,
                         Fault::LinkToDevice,     Fault::DanglingLink, Fault::LinkInside,
                         Fault::HardLinkOutside};

// The lines the program reports with, in the order it wrote them.
std::vector<std::string> Reports(const std::string& printed) {
  static const std::vector<std::string> kLines = {
      "Please run SETUP.EXE to configure.", "Error Initializing the Sound System.", "Open error", kNotInIssue,
      "I/O error "};
  std::vector<std::string> lines = kLines;
  lines.insert(lines.end(), kSoundMessages + 1, kSoundMessages + 6);
  std::vector<std::pair<size_t, std::string>> found;
  for (const std::string& line : lines)
    for (size_t at = printed.find(line); at != std::string::npos; at = printed.find(line, at + 1))
      found.push_back({at, line.back() == ' ' ? printed.substr(at, printed.find('\r', at) - at) : line});
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& [at, line] : found) out.push_back(line);
  return out;
}

bool IsSoundMessage(const std::string& line) {
  for (int code = 1; code <= 5; ++code)
    if (line == SoundMessage(code)) return true;
  return false;
}

struct Entry {
  std::string bytes;
  bool directory = false;
  std::string link;  // a link's target; a link is never followed here
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

// A directory's entries, and the entries of the directories in it.
Snapshot Take(const fs::path& dir) {
  Snapshot s;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    Entry entry;
    if (e.is_symlink()) {
      entry.link = fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      entry.directory = true;
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      entry.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    s[fs::relative(e.path(), dir).string()] = entry;
  }
  return s;
}

using Case = std::tuple<size_t, Fault>;

class FaultInjectionTest : public ViewerFixture, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    ViewerFixture::SetUp();
    outside = dir.string() + "-outside";
    fs::remove_all(outside);
    fs::create_directories(outside / "dir");
    std::ofstream(outside / "file.txt", std::ios::binary) << "OUTSIDE the issue";
    std::ofstream(outside / "dir" / "qb-04.008", std::ios::binary) << std::string("\x05\x00\x00", 3);
  }
  void TearDown() override {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
      if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    ViewerFixture::TearDown();
    fs::remove_all(outside, ec);
  }

  // The link a fault puts in the file's place.
  void PlaceLink(Fault f, const std::string& name, const std::string& bytes) {
    fs::path to;
    switch (f) {
      case Fault::LinkToFileOutside: to = outside / "file.txt"; break;
      case Fault::LinkToDirectoryOutside: to = outside / "dir"; break;
      case Fault::LinkToDevice: to = "/dev/zero"; break;
      case Fault::DanglingLink: to = outside / "none"; break;
      case Fault::LinkInside:
        Write(InsideTarget(name), bytes);
        to = InsideTarget(name);
        break;
      case Fault::HardLinkOutside:
        std::ofstream(outside / ("linked-" + name), std::ios::binary) << bytes;
        fs::create_hard_link(outside / ("linked-" + name), dir / name);
        return;
      default: return;
    }
    fs::create_symlink(to, dir / name);
  }

  fs::path outside;  // beside the issue directory: what a link out reaches
};

TEST_P(FaultInjectionTest, ReportsOrFallsBackAndChangesNothing) {
  const DataFile& file = kFiles[std::get<0>(GetParam())];
  const Fault fault = std::get<1>(GetParam());
  const fs::path shipped = QB_ISSUE_DIR;
  if (!fs::exists(shipped / "qb-04.004")) GTEST_SKIP() << "the shipped issue is not built";

  for (const auto& e : fs::directory_iterator(shipped)) fs::copy(e.path(), dir / e.path().filename());
  if (!file.preferences.empty()) Write("qb-04.008", file.preferences);

  std::string bytes = Read(file.name);
  ASSERT_FALSE(bytes.empty()) << file.name;
  if (!Damage(fault, bytes)) GTEST_SKIP() << "the same bytes as a shorter cut";
  const Expected expected = file.predict(fault, bytes);
  fs::remove(dir / file.name);
  if (fault == Fault::Directory) fs::create_directory(dir / file.name);
  PlaceLink(fault, file.name, bytes);
  if (!IsGone(fault) && fault != Fault::LinkInside && fault != Fault::HardLinkOutside) Write(file.name, bytes);
  if (fault == Fault::ReadOnly) {
    fs::permissions(dir / file.name, fs::perms(0444));
    uint8_t attributes = 0;  // what DOS sees, also when the tests run as root
    ASSERT_EQ(pc::dos::GetAttributes(file.name, attributes), pc::dos::kOk);
    ASSERT_TRUE(attributes & pc::dos::kReadOnlyAttr);
  }

  // What the program should leave: every file as it was, but the count and
  // (at shut-down) the fading and font bytes of the preferences.
  Snapshot after = Take(dir);
  const Snapshot outsideBefore = Take(outside);
  const bool prefsDamaged = std::string(file.name) == "qb-04.008";
  const std::string prefs = prefsDamaged ? (IsGone(fault) ? "" : bytes) : Read("qb-04.008");
  const bool fading = prefs.size() > 1 && prefs[1] == 1;
  if (expected.preferencesRead) {
    // Written through the link inside, the file it names changes.
    std::string& p = after[prefsDamaged && fault == Fault::LinkInside ? InsideTarget("qb-04.008") : "qb-04.008"].bytes;
    p[0] = char(p[0] + 1);
    if (expected.shutDown && file.togglesFading) p[1] = fading ? 0 : 1;
    if (expected.shutDown && file.choosesFont >= 0) p[2] = char(file.choosesFont);
  }

  // A step waits for the screen before it: menus slide in, fade in when
  // fading is on, the wipe takes two seconds, start-up shows its pictures.
  const int gap = (fading || std::string(file.name) == "qb-04.008") ? 1600 : 700;
  std::string keys = file.pictures ? "Enter wait:3000" : "wait:1000";
  if (prefs.size() >= 1 && prefs[0] == 0 && expected.exitCode != 100) keys += " Esc wait:" + std::to_string(gap);
  for (const std::string& step : file.path)
    keys += step == "wipe" ? " wait:" + std::to_string(2500 + gap) : " " + step + " wait:" + std::to_string(gap);
  keys += " Esc";

  config.inputGiveUpAfter = 3 * pc::kSecond;  // a wait no key answers ends the run
  const int code = Run(file.pictures ? std::vector<std::string>{} : std::vector<std::string>{"-nogfx"}, keys);
  ASSERT_NE(code, kExhausted) << "the program waited for a key no step gives\n" << keys;
  EXPECT_EQ(code, expected.exitCode);

  std::vector<std::string> reports = Reports(printed);
  std::vector<std::string> want = expected.reports;
  // Damage inside a module's data: it loads or the loader names a code.
  for (size_t i = 0; i < want.size(); ++i)
    if (want[i] == "?sound") {
      if (i < reports.size() && IsSoundMessage(reports[i]))
        want[i] = reports[i];
      else
        want.erase(want.begin() + ptrdiff_t(i--));
    }
  EXPECT_EQ(reports, want);
  if (expected.soundError != kUnknown) {
    EXPECT_EQ(qb::soundError, expected.soundError);
  }
  if (expected.musicOn != kUnknown) {
    EXPECT_EQ(qb::currentModule != nullptr, expected.musicOn == 1);
  }
  // The path did read the file: the music or cue last asked for is its own.
  const std::string name = file.name;
  if (expected.exitCode == 0 && (name.ends_with(".wav") || name.ends_with(".aaa"))) {
    EXPECT_EQ(qb::sampleFileName, name);
  }
  if (expected.shutDown && file.isModule) {
    EXPECT_EQ(qb::moduleFileName, name);
  }

  EXPECT_TRUE(Take(dir) == after) << "a file changed that the program should leave alone";
  EXPECT_TRUE(Take(outside) == outsideBefore) << "something outside the issue directory changed";
  EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "none"))) << "a file was made outside";
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = kFiles[std::get<0>(info.param)].name;
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name + "_" + FaultName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(EveryFileEveryFault, FaultInjectionTest,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kFiles)),
                                            ::testing::ValuesIn(kFaults)),
                         CaseName);

// The preferences file failing at start-up with the opening pictures on (as
// a reader starts the issue): the report is drawn on the title picture still
// shown, as the BIOS draws console output on a graphics screen, and it is
// what the host repeats on standard error.
class FailingPreferencesTest : public FaultInjectionTest {};

TEST_P(FailingPreferencesTest, ReportIsDrawnOnThePictureAndHandedToTheHost) {
  const Fault fault = std::get<1>(GetParam());
  const fs::path shipped = QB_ISSUE_DIR;
  if (!fs::exists(shipped / "qb-04.007")) GTEST_SKIP() << "the shipped issue is not built";
  for (const auto& e : fs::directory_iterator(shipped)) fs::copy(e.path(), dir / e.path().filename());
  std::string bytes = Read("qb-04.008");
  ASSERT_TRUE(Damage(fault, bytes));
  const Expected expected = Preferences(fault, bytes);
  ASSERT_NE(expected.exitCode, 0) << "a case where the preferences file still works";
  fs::remove(dir / "qb-04.008");
  if (fault == Fault::Directory) fs::create_directory(dir / "qb-04.008");
  PlaceLink(fault, "qb-04.008", bytes);
  if (!IsGone(fault) && fault != Fault::LinkInside) Write("qb-04.008", bytes);
  if (fault == Fault::ReadOnly) fs::permissions(dir / "qb-04.008", fs::perms(0444));

  config.inputGiveUpAfter = 3 * pc::kSecond;
  EXPECT_EQ(Run({}, "wait:3000 Enter"), expected.exitCode);
  ASSERT_EQ(expected.reports.size(), 1u);
  const std::string& report = expected.reports[0];
  EXPECT_EQ(Reports(printed), expected.reports);
  EXPECT_EQ(pc::PC().ClosingMessages(), expected.reports);

  const pc::Vga& vga = pc::PC().vga;
  ASSERT_EQ(vga.mode, pc::VideoMode::Svga640x480) << "the title picture is still shown";
  const uint8_t colour = pc::PC().console.textAttr & 0x0F;
  ASSERT_NE(colour, 0);
  // Each character in its 8x16 cell of the top row, from the left edge.
  for (size_t i = 0; i < report.size(); ++i)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool on = (pc::kBuiltinFont8x16[uint8_t(report[i]) * 16 + y] & (0x80 >> x)) != 0;
        ASSERT_EQ(vga.surface[size_t(y) * pc::kSurfaceWidth + i * 8 + size_t(x)], on ? colour : 0)
            << "character " << i << " of \"" << report << "\"";
      }
}

// The faults of the table that make the shipped preferences file fail.
const Fault kPreferencesFailures[] = {Fault::Missing,      Fault::Empty,        Fault::OneByte,
                                      Fault::AllButLast,   Fault::ReadOnly,     Fault::Directory,
                                      Fault::LinkToFileOutside, Fault::LinkToDirectoryOutside,
                                      Fault::LinkToDevice, Fault::DanglingLink};

INSTANTIATE_TEST_SUITE_P(EveryFailure, FailingPreferencesTest,
                         ::testing::Combine(::testing::Values<size_t>(7), ::testing::ValuesIn(kPreferencesFailures)),
                         CaseName);

}  // namespace
