// The sound setup program on the headless PC: the menus driven by scripted
// keys, the SOUND.CFG it writes, and saves that fail without harming the old
// file.
#include "setup/setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "pc/services/dosfile.h"
#include "pc/devices/keyboard.h"
#include "pc/machine/machine.h"
#include "pc/services/memory.h"
#include "pc/services/program.h"
#include "tests/full_disk.h"
#include "tests/outside_dir.h"
#include "tests/temp_directory.h"

namespace {

namespace fs = std::filesystem;
using qb::setup::SetupMain;

constexpr int kExhausted = -1;

std::string Times(int n, const std::string& key) {
  std::string keys;
  for (int i = 0; i < n; ++i) keys += key + " ";
  return keys;
}

// The eight bytes of a record, as the file holds them.
std::string Record(uint8_t card, uint16_t port, uint8_t irq, uint8_t dma, uint16_t rate) {
  const char bytes[] = {char(card), 0, char(port & 0xFF), char(port >> 8), char(irq), char(dma),
                        char(rate & 0xFF), char(rate >> 8)};
  return std::string(bytes, 8);
}

class SetupTest : public ::testing::Test {
 protected:
  void TearDown() override { pc::PowerOff(); }

  void Write(const std::string& name, const std::string& bytes) { issue_.Put(name, bytes); }
  std::string Read(const std::string& name) { return issue_.Get(name); }
  std::vector<std::string> Entries() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // One run as a fresh process starts it: the exit code, or kExhausted when
  // it was left waiting for a key. `keysLeft` tells whether it ended before
  // taking all the keys.
  int Run(const std::string& keys) {
    qb::setup::ResetMenus();
    pc::Machine& m = pc::Boot();
    printed.clear();
    m.consoleTap = [this](uint8_t c) { printed += char(c); };
    std::vector<std::pair<pc::Nanos, pc::KeyCode>> script;
    EXPECT_TRUE(pc::keys::ParseScript(keys, script)) << keys;
    m.keyboard.ScriptKeys(script, 0);
    char name[] = "setup";
    char* argv[] = {name, nullptr};
    int code;
    try {
      code = SetupMain(1, argv);
    } catch (const pc::ProgramExit& e) {
      code = e.code;
    } catch (const pc::InputExhausted&) {
      code = kExhausted;
    }
    keysLeft = m.keyboard.ScriptPending() || m.keyboard.Available();
    return code;
  }

  // 0-based cells of the screen the monitor shows.
  static uint8_t Char(int x, int y) { return uint8_t(host::TextRow(y + 1)[size_t(x)]); }
  static uint8_t Attr(int x, int y) { return host::TextAttribute(x + 1, y + 1); }
  static std::string Text(int x, int y, size_t n) { return host::TextRow(y + 1).substr(size_t(x), n); }
  static bool CursorHidden() { return (pc::PC().vga.crtc[0x0A] & 0x20) != 0; }

  TempIssueDirectory issue_{"qb-setup"};
  const fs::path& dir = issue_.path();
  std::string printed;
  bool keysLeft = false;
};

TEST_F(SetupTest, MenuChoicesMakeTheRecord) {
  struct Case {
    const char* what;
    std::string keys;
    std::string record;
  };
  const std::string toCard = "Enter ";             // main: Select Hardware
  const std::string save = "Enter";                // Save and Exit is highlighted after a pass
  const Case cases[] = {
      {"presets", "Down Enter", Record(1, 0x220, 7, 1, 16000)},
      {"None returns at once, then the presets", toCard + "Up Enter Down Enter", Record(0, 0x220, 7, 1, 16000)},
      {"Up on the first and Down on the last change nothing",
       "Up Up Enter " + Times(3, "Up") + "Enter " + Times(3, "Down") + "Enter", Record(0, 0x220, 7, 1, 16000)},
      {"last of each list", toCard + Times(3, "Down") + "Enter " + Times(9, "Down") + "Enter " +
                                Times(9, "Down") + "Enter " + Times(4, "Down") + "Enter " + Times(9, "Down") +
                                "Enter Down " + save,
       Record(4, 0x280, 15, 3, 44100)},
      {"first of each list", toCard + "Down Enter " + Times(2, "Up") + "Enter " + Times(4, "Up") + "Enter " +
                                 Times(2, "Up") + "Enter " + Times(3, "Up") + "Enter " + save,
       Record(2, 0x210, 2, 0, 8000)},
      {"Gravis Ultrasound skips the rate menu", toCard + Times(4, "Down") + "Enter " + Times(3, "Enter") + save,
       Record(5, 0x220, 7, 1, 16000)},
      {"Gravis Ultrasound keeps a rate chosen before",
       toCard + Times(3, "Down") + "Enter " + Times(3, "Enter") + Times(5, "Down") + "Enter " + "Up Enter Down Enter " +
           Times(3, "Enter") + save,
       Record(5, 0x220, 7, 1, 44100)},
      {"Esc in the DMA menu keeps the earlier choices and the DMA position",
       toCard + "Down Enter Down Enter Down Enter Down Esc " + toCard + Times(3, "Enter") + "Enter Down Enter " + save,
       Record(2, 0x230, 10, 1, 20000)},
      {"Esc in the card menu goes back to the main menu", toCard + "Down Esc Down Enter",
       Record(1, 0x220, 7, 1, 16000)},
      {"Other keys only redraw", "Right End PgDn Home 'x' Tab Down Enter", Record(1, 0x220, 7, 1, 16000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "SOUND.CFG");
    EXPECT_EQ(Run(c.keys), 0);
    EXPECT_FALSE(keysLeft) << "ended before the last key";
    EXPECT_EQ(Read("SOUND.CFG"), c.record);
    EXPECT_EQ(printed, "Setup file saved.\r\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"SOUND.CFG"});
  }
}

TEST_F(SetupTest, SlowCardsStoreAtMost22050Hz) {
  struct Case {
    int card;  // position in the card menu
    int rate;  // position in the rate menu, from the preset 2 on
    uint16_t stored;
  };
  const Case cases[] = {
      {3, 7, 22050},  // Sound Blaster Pro, 44100 Hz: 0x5622
      {2, 7, 44100},  // Sound Blaster 2.01
      {1, 5, 22050},  // Sound Blaster, 28000 Hz
      {3, 4, 22000},  // below the limit: as chosen
      {4, 7, 44100},  // Sound Blaster 16: 0xAC44
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("card " + std::to_string(c.card) + " rate " + std::to_string(c.rate));
    std::string keys = "Enter " + Times(c.card - 1, "Down") + "Enter " + Times(3, "Enter");
    keys += Times(c.rate - 2, "Down") + "Enter Enter";
    EXPECT_EQ(Run(keys), 0);
    EXPECT_FALSE(keysLeft);
    EXPECT_EQ(Read("SOUND.CFG"), Record(uint8_t(c.card), 0x220, 7, 1, c.stored));
  }
}

TEST_F(SetupTest, EscAtTheStartLeavesTheOldFile) {
  const std::string old = "old file, longer than eight bytes";
  Write("SOUND.CFG", old);
  EXPECT_EQ(Run("Esc"), 0);
  EXPECT_EQ(printed, "Setup aborted.\r\n");
  EXPECT_EQ(Read("SOUND.CFG"), old);
  EXPECT_EQ(Entries(), std::vector<std::string>{"SOUND.CFG"});

  // Esc in a later menu only goes back; Esc in the main menu still aborts.
  EXPECT_EQ(Run("Enter Down Enter Esc Esc"), 0);
  EXPECT_FALSE(keysLeft);
  EXPECT_EQ(printed, "Setup aborted.\r\n");
  EXPECT_EQ(Read("SOUND.CFG"), old);
}

TEST_F(SetupTest, SaveReplacesTheEntryAsSpelled) {
  Write("sound.cfg", "a much longer old configuration");
  EXPECT_EQ(Run("Down Enter"), 0);
  EXPECT_EQ(Entries(), std::vector<std::string>{"sound.cfg"});
  EXPECT_EQ(Read("sound.cfg"), Record(1, 0x220, 7, 1, 16000));
}

TEST_F(SetupTest, FailedSaveLeavesTheOldFileAndNoOther) {
  const std::string old = Record(4, 0x240, 5, 3, 44100);
  struct Case {
    const char* what;
    void (*prepare)(const fs::path& dir);
    bool diskFull;
  };
  const Case cases[] = {
      {"read-only SOUND.CFG", [](const fs::path& d) { ::chmod((d / "SOUND.CFG").c_str(), 0444); }, false},
      {"read-only directory", [](const fs::path& d) { ::chmod(d.c_str(), 0555); }, false},
      {"full disk", [](const fs::path&) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("SOUND.CFG", old);
    c.prepare(dir);
    {
      std::optional<FullDisk> full;
      if (c.diskFull) full.emplace();
      EXPECT_EQ(Run("Down Enter"), 0);
    }
    EXPECT_EQ(printed, "Umm, error saving SOUND.CFG file.\r\n");
    EXPECT_EQ(host::TextRow(1).substr(0, 34), "Umm, error saving SOUND.CFG file. ");
    EXPECT_EQ(Read("SOUND.CFG"), old);
    EXPECT_EQ(Entries(), std::vector<std::string>{"SOUND.CFG"});
    ::chmod(dir.c_str(), 0755);
    ::chmod((dir / "SOUND.CFG").c_str(), 0644);
  }

  // Nothing to keep, and nowhere to write.
  fs::remove(dir / "SOUND.CFG");
  ::chmod(dir.c_str(), 0555);
  EXPECT_EQ(Run("Down Enter"), 0);
  EXPECT_EQ(printed, "Umm, error saving SOUND.CFG file.\r\n");
  EXPECT_TRUE(Entries().empty());
}

// Links where setup reads and writes: the save never follows one out of
// the directory, leaves it as it was and changes nothing outside; a link to
// another entry inside stands for that entry.
TEST_F(SetupTest, SavesNeverFollowALinkOut) {
  const OutsideDir outsideDir(dir);
  const fs::path& outside = outsideDir.path;
  const std::string before = outsideDir.State();
  const std::string saved = Record(1, 0x220, 7, 1, 16000);  // the presets
  struct LinkCase {
    const char* what;
    fs::path to;
    bool inside;
  };
  const LinkCase links[] = {
      {"file outside", outside / "file.txt", false}, {"directory outside", outside / "dir", false},
      {"device", "/dev/null", false},                {"dangling", outside / "none", false},
      {"inside", "real.cfg", true},
  };
  for (const char* name : {"SOUND.CFG", "SOUND.$$$"}) {
    for (const LinkCase& c : links) {
      SCOPED_TRACE(std::string(name) + " a link to " + c.what);
      Write("real.cfg", "old");
      fs::create_symlink(c.to, dir / name);
      EXPECT_EQ(Run("Down Enter"), 0);
      if (std::string(name) == "SOUND.CFG") {
        // Saved through the link inside; the link itself is no file to replace.
        EXPECT_EQ(printed, c.inside ? "Setup file saved.\r\n" : "Umm, error saving SOUND.CFG file.\r\n");
        EXPECT_EQ(Read("real.cfg"), c.inside ? saved : "old");
        EXPECT_EQ(Entries(), (std::vector<std::string>{"SOUND.CFG", "real.cfg"})) << "nothing left behind";
      } else {
        // Not setup's name for its temporary file.
        EXPECT_EQ(printed, "Setup file saved.\r\n");
        EXPECT_EQ(Read("SOUND.CFG"), saved);
        EXPECT_EQ(Read("real.cfg"), "old");
        fs::remove(dir / "SOUND.CFG");
      }
      EXPECT_EQ(fs::read_symlink(dir / name), c.to) << "the link stays as it was";
      EXPECT_EQ(outsideDir.State(), before);
      EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "none")));
      fs::remove(dir / name);
      fs::remove(dir / "real.cfg");
    }
  }
}

TEST_F(SetupTest, ScreenLayout) {
  EXPECT_EQ(Run(""), kExhausted);  // waiting in the main menu
  EXPECT_TRUE(CursorHidden());

  // Background pattern, title bar, bottom bar.
  EXPECT_EQ(Char(0, 5), 0xB2);
  EXPECT_EQ(Attr(0, 5), 0x07);
  EXPECT_EQ(Char(0, 0), 0xC9);
  EXPECT_EQ(Char(79, 2), 0xBC);
  EXPECT_EQ(Char(79, 1), 0xBA);
  EXPECT_EQ(Attr(40, 0), 0x4F);
  EXPECT_EQ(Text(27, 1, 24), "Quillbyte #4 Sound Setup");
  EXPECT_EQ(Attr(27, 1), 0x4F);
  EXPECT_EQ(Char(0, 24), ' ');
  EXPECT_EQ(Attr(79, 24), 0x1F);

  struct Box {
    int left, top, right, bottom;
  };
  auto expectBox = [](const Box& b) {
    EXPECT_EQ(Char(b.left, b.top), 0xDA);
    EXPECT_EQ(Char(b.right, b.top), 0xBF);
    EXPECT_EQ(Char(b.left, b.bottom), 0xC0);
    EXPECT_EQ(Char(b.right, b.bottom), 0xD9);
    EXPECT_EQ(Char(b.left + 1, b.bottom), 0xC4);
    EXPECT_EQ(Char(b.left, b.top + 1), 0xB3);
    EXPECT_EQ(Char(b.right, b.bottom - 1), 0xB3);
    EXPECT_EQ(Attr(b.left, b.top), 0x1F);
    EXPECT_EQ(Char(b.left - 1, b.top), 0xB2) << "nothing beyond the box";
    EXPECT_EQ(Char(b.right + 1, b.bottom), 0xB2);
    EXPECT_EQ(Char(b.left, b.bottom + 1), 0xB2);
  };

  // The main menu: (29, 10)-(49, 13), title at 34, the first item highlighted
  // across the whole inside.
  expectBox({29, 10, 49, 13});
  EXPECT_EQ(Text(33, 10, 13), "\xC4 Main Menu \xC4");
  EXPECT_EQ(Text(32, 11, 15), "Select Hardware");
  for (int x = 30; x <= 48; ++x) EXPECT_EQ(Attr(x, 11), 0x71) << x;
  EXPECT_EQ(Text(33, 12, 13), "Save and Exit");
  EXPECT_EQ(Attr(30, 12), 0x1F);
  EXPECT_EQ(Attr(33, 12), 0x1F);

  // The sound card menu: (27, 8)-(51, 15), drawn over the main menu.
  EXPECT_EQ(Run("Enter"), kExhausted);
  expectBox({27, 8, 51, 15});
  EXPECT_EQ(Text(30, 8, 18), " Select Soundcard ");
  EXPECT_EQ(Text(30, 9, 19), "None               ");
  EXPECT_EQ(Attr(30, 9), 0x1F);
  EXPECT_EQ(Text(30, 10, 19), "Sound Blaster      ");
  for (int x = 28; x <= 50; ++x) EXPECT_EQ(Attr(x, 10), 0x71) << x;
  EXPECT_EQ(Text(30, 14, 19), "Gravis Ultrasound  ");

  // The highlight follows the keys and a redraw leaves one highlighted row.
  EXPECT_EQ(Run("Enter Down Down Up"), kExhausted);
  for (int y = 9; y <= 14; ++y) EXPECT_EQ(Attr(28, y), y == 11 ? 0x71 : 0x1F) << y;

  // At the end: the cleared screen with the message, the cursor shown.
  EXPECT_EQ(Run("Esc"), 0);
  EXPECT_EQ(host::TextRow(1).substr(0, 15), "Setup aborted. ");
  EXPECT_EQ(host::TextRow(2).find_first_not_of(' '), std::string::npos);
  EXPECT_FALSE(CursorHidden());
}

TEST_F(SetupTest, FrameEdgesStayOnTheScreen) {
  pc::Boot();
  // Too small to draw, and the inner height 0 the program never asks for.
  qb::setup::DrawFrame(10, 10, 10, 20, qb::setup::kSingleFrame, 0x1F);
  qb::setup::DrawFrame(10, 10, 20, 10, qb::setup::kSingleFrame, 0x1F);
  EXPECT_EQ(Char(10, 10), ' ');
  qb::setup::DrawFrame(10, 10, 12, 11, qb::setup::kSingleFrame, 0x1F);
  EXPECT_EQ(Text(10, 10, 3), "\xDA\xC4\xBF");
  EXPECT_EQ(Text(10, 11, 3), "\xC0\xC4\xD9");
  EXPECT_EQ(Char(10, 12), ' ');
  // Reaching past the edges writes only what is on the screen.
  qb::setup::FillBox(-5, -5, 100, 100, 'x', 0x07);
  qb::setup::DrawFrame(-3, 20, 85, 30, qb::setup::kDoubleFrame, 0x4F);
  qb::setup::PutText(75, 24, "beyond the edge", 0x1F);
  EXPECT_EQ(Text(75, 24, 5), "beyon");
  EXPECT_EQ(Text(0, 20, 2), "\xCD\xCD");
  const uint8_t* text = pc::TextMemoryPointer();
  EXPECT_EQ(text[80 * 25 * 2], ' ') << "the memory after the screen is untouched";
}

TEST_F(SetupTest, DosRenameReplacesOnlyWritableFiles) {
  using namespace pc::dos;
  pc::Boot();
  Write("NEW.TMP", "new");
  Write("old.dat", "old");
  EXPECT_EQ(Rename("new.tmp", "OLD.DAT"), kOk);
  EXPECT_EQ(Entries(), std::vector<std::string>{"old.dat"});
  EXPECT_EQ(Read("old.dat"), "new");

  Write("NEW.TMP", "new");
  ::chmod((dir / "old.dat").c_str(), 0444);
  EXPECT_EQ(Rename("NEW.TMP", "OLD.DAT"), kAccessDenied);
  fs::create_directory(dir / "SUB");
  EXPECT_EQ(Rename("NEW.TMP", "SUB"), kAccessDenied);
  EXPECT_EQ(Rename("SUB", "OTHER"), kAccessDenied);
  EXPECT_EQ(Rename("MISSING", "OTHER"), kFileNotFound);
  EXPECT_EQ(Rename("NEW.TMP", "..\\OUT"), kPathNotFound);
  EXPECT_EQ(Read("old.dat"), "new");
  EXPECT_EQ(Read("NEW.TMP"), "new");

  EXPECT_EQ(Erase("old.dat"), kAccessDenied);
  EXPECT_EQ(Erase("SUB"), kAccessDenied);
  EXPECT_EQ(Erase("new.tmp"), kOk);
  EXPECT_EQ(Erase("new.tmp"), kFileNotFound);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"SUB", "old.dat"}));

  uint8_t attributes = 0;
  EXPECT_EQ(GetAttributes("OLD.DAT", attributes), kOk);
  EXPECT_EQ(attributes, kReadOnlyAttr | kArchiveAttr);
  EXPECT_EQ(GetAttributes("sub", attributes), kOk);
  EXPECT_EQ(attributes, kDirectoryAttr);
  EXPECT_EQ(GetAttributes("NONE", attributes), kFileNotFound);
}

}  // namespace
