// The whole viewer on the headless PC: start-up options, the preferences
// file, the menu tree with its shared position, fading, shut-down.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "issue/menus.h"
#include "pc/devices/builtin_font.h"
#include "pc/services/crt.h"
#include "pc/services/dos.h"
#include "pc/services/dosfile.h"
#include "pc/devices/keyboard.h"
#include "pc/machine/machine.h"
#include "pc/services/program.h"
#include "pictures/datapicture.h"
#include "pictures/gifpicture.h"
#include "sound/adlib.h"
#include "sound/soundconfig.h"
#include "sound/soundkit.h"
#include "sound/soundstart.h"
#include "sound/timerservice.h"
#include "support/gif_samples.h"
#include "support/soundfiles.h"
#include "tests/viewer_fixture.h"
#include "textscreen/ansiscreen.h"
#include "textscreen/lineinput.h"
#include "textscreen/popupmenu.h"
#include "viewer/globals.h"
#include "viewer/menutree.h"
#include "viewer/quillbyte.h"
#include "viewer/screens.h"

namespace fs = std::filesystem;

namespace {


class ViewerTest : public ViewerFixture {
 protected:
  void SetUp() override {
    ViewerFixture::SetUp();
    std::string articles = NumberedArticle("FOREWORD", 5) + NumberedArticle("POT", 40) + NumberedArticle("NAPALM", 10) +
                           NumberedArticle(qb::issue::kLibraryAdlibKey, 30) + NumberedArticle("SAFE", 8);
    Write("qb-04.004", articles + "\x1A");
    std::string fonts(22080, '\0');
    for (int set = 0; set < 6; ++set) {
      const int32_t offsets[] = {0, 3584, 7312, 11040, 14768, 18496};
      for (int i = 0; i < 3584; ++i) fonts[size_t(offsets[set] + i)] = char(0x11 * (set + 1));
    }
    Write("qb-04.002", fonts);
    Write("qb-04.008", std::string("\x01\x00\x06", 3));
  }

  static std::string Row(int row) { return host::TextRow(row); }
  // Row of the highlighted menu item, 0 if none.
  static int HighlightedRow() {
    // Looks down one column of the menu rows for attribute 0x70, black on light grey. Item n of a
    // menu stands on row 13 + n, so 14 is the first item and 16 the third.
    for (int row = 14; row <= 22; ++row)
      if (host::TextAttribute(43, row) == 0x70) return row;
    return 0;
  }
  static bool BuiltinFontLoaded() {
    const auto& font = pc::PC().vga.font;
    for (int c = 0; c < 256; ++c)
      for (int s = 0; s < 16; ++s)
        if (font[c * 32 + s] != pc::kBuiltinFont8x16[c * 16 + s]) return false;
    return true;
  }
};

TEST_F(ViewerTest, HelpPrintsTitleAndHelpOnly) {
  // With both files gone, exit code 0 shows that help is printed before either of them is needed.
  fs::remove(dir / "qb-04.008");
  fs::remove(dir / "qb-04.002");
  EXPECT_EQ(Run({"-h", "-nosnd"}), 0);
  // The whole console output is compared, so a sound message caused by the second parameter would
  // fail here too.
  EXPECT_EQ(printed,
            "QUILLBYTE ISSUE #4\r\n"
            "disable sound                                    -nosnd\r\n"
            "force adlib(use if snd under windows wont work)  -adlib\r\n"
            "disable starting graphics                        -nogfx\r\n");
  EXPECT_TRUE(BuiltinFontLoaded());
  EXPECT_FALSE(pc::PC().ScreenUsed()) << "so all of it stays readable where the viewer was started";
}

TEST_F(ViewerTest, OnlyTheFirstParameterCountsExactly) {
  // The exit code does not matter here; Run() clears `printed` first, so each group of checks sees
  // one run's messages only.
  Run({"-nosnd", "-nogfx"});
  EXPECT_NE(printed.find("SOUND DISABLED\r\noptions: -h\r\n"), std::string::npos);
  EXPECT_EQ(printed.find("skipping intro"), std::string::npos);
  // Upper case matches no option, so neither message may appear.
  Run({"-NOGFX"});
  EXPECT_EQ(printed.find("skipping intro"), std::string::npos);
  EXPECT_EQ(printed.find("SOUND DISABLED"), std::string::npos);
  Run({"-nogfx", "-nosnd"});
  EXPECT_NE(printed.find("options: -h\r\nskipping intro"), std::string::npos);
  EXPECT_EQ(printed.find("SOUND DISABLED"), std::string::npos);
}

TEST_F(ViewerTest, ProcessorOlderThan386StopsAtOnce) {
  pc::MachineConfig old;
  old.processor = pc::Processor::i80286;
  // This test boots its own machine and calls the viewer directly, so it has to collect the
  // console output and catch ProgramExit itself.
  pc::Boot(old);
  std::string out;
  pc::PC().consoleEcho = [&](uint8_t c) { out += char(c); };
  char name[] = "quillbyte";
  char* argv[] = {name, nullptr};
  // Stays -2 if the viewer returns instead of throwing ProgramExit, so the check on 0 also proves
  // the way it stopped.
  int code = -2;
  try {
    qb::QuillbyteMain(1, argv);
  } catch (const pc::ProgramExit& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "This program requires at least an 80386 processor.\r\n");
}

TEST_F(ViewerTest, FirstRunShowsTheForewordThenTheMainMenu) {
  Write("qb-04.008", std::string("\x00\x01\x06", 3));
  EXPECT_EQ(Run({"-nogfx"}), kExhausted);
  EXPECT_EQ(Row(1).substr(0, 15), "FOREWORD line 1");
  EXPECT_EQ(Read("qb-04.008"), std::string("\x01\x01\x06", 3)) << "the count is written at once";

  // The run before left the count at 1, which would skip the foreword, so it is set back to 0.
  Write("qb-04.008", std::string("\x00\x01\x06", 3));
  EXPECT_EQ(Run({"-nogfx"}, "Esc"), kExhausted);
  EXPECT_NE(Row(14).find("QuillByte Information"), std::string::npos) << "the main menu after the foreword";
  EXPECT_EQ(HighlightedRow(), 14);

  // The second run goes straight to the menu.
  EXPECT_EQ(Run({"-nogfx"}), kExhausted);
  EXPECT_NE(Row(14).find("QuillByte Information"), std::string::npos);
  EXPECT_EQ(Read("qb-04.008"), std::string("\x02\x01\x06", 3));
}

TEST_F(ViewerTest, RunCountWrapsAndExtraBytesSurvive) {
  // The count is a single byte: 0xFF goes to 0x00 without a carry into the second byte, and the
  // four bytes after the third stay as they were. The run itself still sees a count other than 0,
  // so one Esc is enough to leave from the main menu.
  Write("qb-04.008", std::string("\xFF\x00\x03tail", 7));
  EXPECT_EQ(Run({"-nogfx"}, "Esc"), 0);
  EXPECT_EQ(Read("qb-04.008"), std::string("\x00\x00\x03tail", 7));
  EXPECT_EQ(Run({"-nogfx"}), kExhausted) << "count 1 again: the foreword";
  EXPECT_EQ(Row(1).substr(0, 8), "FOREWORD");
}

TEST_F(ViewerTest, PreferencesFileFailuresStopWithTheirNumber) {
  struct Case {
    const char* what;
    std::string bytes;  // empty: no file
    bool readOnly;
    int code;
    std::string after;
  };
  // The two-byte file ends with its count raised from 4 to 5 although the run stops with 100, so
  // the count is written before the failure. The read-only file keeps its 4.
  const Case cases[] = {
      {"two bytes", std::string("\x04\x01", 2), false, 100, std::string("\x05\x01", 2)},
      {"missing", "", false, 2, ""},
      {"read-only", std::string("\x04\x01\x02", 3), true, 5, std::string("\x04\x01\x02", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears away the previous case's file, so that "missing" really starts without one.
    fs::remove(dir / "qb-04.008");
    if (!c.bytes.empty()) Write("qb-04.008", c.bytes);
    if (c.readOnly) chmod((dir / "qb-04.008").c_str(), 0444);
    EXPECT_EQ(Run({"-nogfx"}), c.code);
    EXPECT_NE(printed.find("I/O error " + std::to_string(c.code)), std::string::npos);
    if (!c.bytes.empty()) {
      EXPECT_EQ(Read("qb-04.008"), c.after);
    }
    chmod((dir / "qb-04.008").c_str(), 0644);
  }
}

TEST_F(ViewerTest, SharedPositionCarriesAcrossMenus) {
  // Two Downs and Enter: the library opens on its third item.
  EXPECT_EQ(Run({"-nogfx"}, "Down Down Enter"), kExhausted);
  EXPECT_NE(Row(14).find("Information on marijuana"), std::string::npos);
  EXPECT_EQ(HighlightedRow(), 16);

  // Reading that article brings the page back on the same item.
  EXPECT_EQ(Run({"-nogfx"}, "Down Down Enter Enter Esc"), kExhausted);
  EXPECT_NE(Row(14).find("Information on marijuana"), std::string::npos);
  EXPECT_EQ(HighlightedRow(), 16);

  // Seven more Downs to the next page: page 2 opens on its second item.
  EXPECT_EQ(Run({"-nogfx"}, "Down Down Enter Down Down Down Down Down Enter"), kExhausted);
  EXPECT_NE(Row(14).find("Basic unix hacking"), std::string::npos);
  EXPECT_EQ(HighlightedRow(), 15);

  // Esc there shows page 1 again on its first item; Esc again the main menu.
  EXPECT_EQ(Run({"-nogfx"}, "Down Down Enter Down Down Down Down Down Enter Esc"), kExhausted);
  EXPECT_NE(Row(21).find("Turn to  the next page"), std::string::npos);
  EXPECT_EQ(HighlightedRow(), 14);
  EXPECT_EQ(Run({"-nogfx"}, "Down Down Enter Esc"), kExhausted);
  EXPECT_NE(Row(14).find("QuillByte Information"), std::string::npos);
  EXPECT_EQ(HighlightedRow(), 14);

  // Up from the top wraps to the last item.
  EXPECT_EQ(Run({"-nogfx"}, "Up"), kExhausted);
  EXPECT_EQ(HighlightedRow(), 21);
}

TEST_F(ViewerTest, UnavailableScreenAndMissingArticle) {
  // Enter on the single item goes back to the main menu, still on item 5.
  EXPECT_EQ(Run({"-nogfx"}, "Down Down Down Down Enter"), kExhausted);
  EXPECT_NE(Row(14).find("== == =="), std::string::npos);
  // The same path with one more Enter: the first run stops on the screen itself, this one after
  // leaving it. Item 5 is row 18.
  EXPECT_EQ(Run({"-nogfx"}, "Down Down Down Down Enter Enter"), kExhausted);
  EXPECT_EQ(HighlightedRow(), 18);
  // An article the file lacks says so and comes back on Esc.
  EXPECT_EQ(Run({"-nogfx"}, "Down Down Enter Down Down Down Enter"), kExhausted);
  EXPECT_NE(Row(1).find("not in this issue"), std::string::npos);
  EXPECT_EQ(Run({"-nogfx"}, "Down Down Enter Down Down Down Enter Esc"), kExhausted);
  EXPECT_NE(Row(17).find("Australian copyrights"), std::string::npos);
}

TEST_F(ViewerTest, ReadingArticlesKeepsTheHeapArenaSteady) {
  EXPECT_EQ(Run({"-nogfx"}, "Down Down Enter Enter Esc"), kExhausted);
  const size_t afterOne = pc::dos::MemAvail();
  std::string many = "Down Down Enter";
  for (int i = 0; i < 20; ++i) many += " Enter Esc";
  EXPECT_EQ(Run({"-nogfx"}, many), kExhausted);
  EXPECT_EQ(pc::dos::MemAvail(), afterOne);
  EXPECT_EQ(size_t(qb::freeMemoryAtStart) - afterOne, 8 * 48u)
      << "the main menu's eight items are out while it waits, 47 bytes each in 8-byte units";
}

// "Memory free" is what the DOS program's records leave of the 448 KB heap,
// the same figure in every build whatever its compiler makes of the types:
// here the module record (1,104) with its instrument (64 and 2,000 bytes of
// data) and pattern (72), the cue (64 and 200), the title picture (19,040)
// and its stream with the buffer (2,072).
TEST_F(ViewerTest, MemoryFreeIsTheDosProgramsFigure) {
  const auto cfg = qb::SoundConfig{4, 0, 0x220, 7, 1, 44100}.Bytes();
  Write("SOUND.CFG", std::string(cfg.begin(), cfg.end()));
  Write("qb-04.006", soundtest::PlayingModule(soundtest::Square(2000, 40)));
  soundtest::Wave cue;
  cue.data = std::string(200, '\x80');
  Write("aaaa.aaa", cue.Bytes());
  WriteSmallIntroPictures();
  EXPECT_EQ(Run({}, "wait:3000 Space"), kExhausted);
  ASSERT_NE(qb::currentModule, nullptr);
  EXPECT_EQ(Row(18).substr(0, 27), "Memory free: 434136 bytes  ");
}

TEST_F(ViewerTest, FadingOnFadesEveryShowingFadingOffNeverTouchesTheDac) {
  auto writes = [](uint16_t port) {
    int n = 0;
    // The log belongs to the machine of the latest run, so the count starts from nothing with each
    // Run().
    for (const pc::PortAccess& a : pc::PC().ports.log) n += a.write && a.port == port;
    return n;
  };
  // Main menu, library, an article, the library again: three showings, each
  // a black-out (one palette write) and a fade of 64 palette writes.
  logPorts = true;
  Write("qb-04.008", std::string("\x01\x01\x06", 3));
  // The counts below only fit this exact path, so the test stops here if the run ended in another
  // way.
  ASSERT_EQ(Run({"-nogfx"}, "Down Down Enter Enter Esc"), kExhausted);
  EXPECT_EQ(writes(0x3C8), 3 * 65);
  // One palette write sends a start index to 0x3C8 and then 256 colours of three components to
  // 0x3C9: 195 index writes and 149760 data writes in all.
  EXPECT_EQ(writes(0x3C9), 3 * 65 * 768);

  Write("qb-04.008", std::string("\x01\x00\x06", 3));
  ASSERT_EQ(Run({"-nogfx"}, "Down Down Enter Enter Esc"), kExhausted);
  // Port logging is still on from the first half, so zero means that no access was made, not that
  // none was recorded.
  EXPECT_EQ(writes(0x3C8) + writes(0x3C9) + writes(0x3C7), 0);
}

TEST_F(ViewerTest, EscOnTheMainMenuShutsDownBehindTheFarewellScreen) {
  // Unusual second and third bytes show that shutting down changes the count alone.
  Write("qb-04.008", std::string("\x07\x02\x09", 3));
  EXPECT_EQ(Run({"-nogfx"}, "Esc"), 0);
  EXPECT_EQ(Read("qb-04.008"), std::string("\x08\x02\x09", 3));
  EXPECT_TRUE(BuiltinFontLoaded());
  EXPECT_EQ(pc::crt::WhereY(), 12);
  EXPECT_EQ(pc::crt::WhereX(), 1);
  const uint8_t* text = pc::PC().vga.textMemory.data();
  // 1760 bytes are 11 rows of 80 cells with two bytes each, which is why the cursor is expected at
  // the start of row 12, just below them.
  EXPECT_EQ(std::vector<uint8_t>(text, text + 1760), std::vector<uint8_t>(qb::farewellScreen, qb::farewellScreen + 1760));
  EXPECT_EQ(pc::PC().vga.dac, pc::Vga::DefaultPalette()) << "faded in to the full palette";
}

}  // namespace
