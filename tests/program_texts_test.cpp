// Every fixed text the two programs show - labels, titles, prompts and
// messages - written out here as the reader sees it, and looked for on the
// screens the programs really draw: the headless monitor's text rows, on a
// copy of the shipped issue. The texts live in the programs' code and in
// issue/menus.h beside the issue's content; this catalogue keeps an edit of
// that content from changing one of them unnoticed.
//
// Issue content by design, and so not held here: the music credits of
// Mission Impossible and Voodoo People, the library's title and its AdLib
// label, the secret articles' first two labels, the quiz's questions and
// answers, the prize's phone line, the farewell's contact details, the
// editors' contact address (a setting) and the articles.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "issue/settings.h"
#include "pc/hostlink/display.h"
#include "pc/services/dosfile.h"
#include "pc/devices/keyboard.h"
#include "pc/machine/machine.h"
#include "pc/services/program.h"
#include "setup/setup.h"
#include "sound/soundconfig.h"
#include "support/soundfiles.h"
#include "tests/viewer_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string Times(int n, const std::string& key) {
  std::string keys;
  for (int i = 0; i < n; ++i) keys += key + " ";
  return keys;
}

class ProgramTextsTest : public ViewerFixture {
 protected:
  void SetUp() override {
    ViewerFixture::SetUp();
    if (!fs::exists(fs::path(QB_ISSUE_DIR) / "qb-04.004")) GTEST_SKIP() << "the shipped issue is not built";
    FreshCopy();
    // Every text row of every frame the monitor shows.
    onBoot = [this](pc::Machine& m) {
      m.monitorTap = [this](const pc::DisplayState& s, pc::Nanos) {
        if (s.mode != pc::VideoMode::Text80x25) return;
        for (int r = 0; r < 25; ++r) {
          std::string row;
          for (int c = 0; c < 80; ++c) row += char(s.CellAt(r, c) & 0xFF);
          shown.insert(row);
        }
      };
    };
  }

  // The shipped issue as it was built, on its sixth run, with fading off and
  // the built-in font; a machine as the viewer's fixture boots it.
  void FreshCopy() {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& e : fs::directory_iterator(QB_ISSUE_DIR)) fs::copy(e.path(), dir / e.path().filename());
    Write("qb-04.008", std::string("\x05\x00\x06", 3));
    config = pc::MachineConfig{};
  }
  void WriteConfig(const qb::SoundConfig& c) {
    const auto bytes = c.Bytes();
    Write("SOUND.CFG", std::string(bytes.begin(), bytes.end()));
  }

  // Text at a 1-based column and row of the screen the program left.
  static std::string At(int column, int row, size_t length) {
    return host::TextRow(row).substr(size_t(column - 1), length);
  }
  // A line the reader was shown from column 1: on a frame the monitor
  // showed, on the screen left at the end, among the start-up lines the host
  // repeats because a clear followed them before any frame, or among the
  // closing lines it repeats because the program drew them on a picture.
  bool Shown(const std::string& line) {
    auto starts = [&](const std::string& row) { return row.compare(0, line.size(), line) == 0; };
    for (const std::string& row : shown)
      if (starts(row)) return true;
    for (int r = 1; r <= 25; ++r)
      if (starts(host::TextRow(r))) return true;
    for (const auto& lines : {pc::PC().StartupMessages(), pc::PC().ClosingMessages()})
      for (const std::string& row : lines)
        if (starts(row)) return true;
    return false;
  }
  int Run(std::vector<std::string> args, const std::string& keys = "") {
    shown.clear();
    return ViewerFixture::Run(std::move(args), keys);
  }

  std::set<std::string> shown;
};

// What start-up prints, and the messages it may stop or go on with.
TEST_F(ProgramTextsTest, StartUpLinesAndMessages) {
  using Files = std::function<void()>;
  struct Case {
    std::vector<std::string> args;
    Files files;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"-h"},
       nullptr,
       {"QUILLBYTE ISSUE #4", "disable sound                                    -nosnd",
        "force adlib(use if snd under windows wont work)  -adlib",
        "disable starting graphics                        -nogfx"}},
      {{"-nosnd"}, nullptr, {"QUILLBYTE ISSUE #4", "SOUND DISABLED", "options: -h"}},
      {{"-nogfx"}, [this] { fs::remove(dir / "SOUND.CFG"); },
       {"Please run SETUP.EXE to configure.", "options: -h", "skipping intro"}},
      {{"-nogfx"}, [this] { fs::remove(dir / "qb-04.006"); }, {"File not found."}},
      {{"-nogfx"}, [this] { Write("qb-04.006", std::string("RIFF\x04\0\0\0WAVE", 12)); }, {"Invalid file format."}},
      {{"-nogfx"}, [this] { Write("qb-04.006", Read("qb-04.006").substr(0, 5000)); },
       {"File damaged."}},
      {{"-nogfx"}, [this] { WriteConfig(qb::SoundConfig{4, 0, 0x230, 7, 1, 44100}); },
       {"Error Initializing the Sound System."}},
      // More sample data than the Ultrasound's megabyte holds.
      {{"-nogfx"},
       [this] {
         WriteConfig(qb::SoundConfig{5, 0, 0x240, 11, 3, 44100});
         soundtest::Instrument big;
         big.data = std::string(60000, '\x40');
         std::string chunks = soundtest::Chunk("SONG", soundtest::Song{}.Payload());
         for (int i = 0; i < 20; ++i) chunks += soundtest::Chunk("INST", big.Payload());
         Write("qb-04.006", soundtest::DsmfForm(chunks));
       },
       {"Not enough card memory."}},
      // Ends at once, before anything else.
      {{}, [this] { config.processor = pc::Processor::i80286; },
       {"This program requires at least an 80386 processor."}},
      {{"-nosnd"}, [this] { fs::remove(dir / "qb-04.003"); }, {"Open error"}},
      {{"-nosnd"}, [this] { config.graphicsFails = true; }, {"Graphics Error: "}},
      {{"-nogfx"}, [this] { config.heapBytes = 20000; }, {"Not enough system memory."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("no option") : c.args[0]);
    SCOPED_TRACE(c.lines[0]);
    FreshCopy();
    if (c.files) c.files();
    Run(c.args, "wait:3000 Space");
    for (const std::string& line : c.lines) EXPECT_TRUE(Shown(line)) << line;
  }
}

// Each menu screen's sliding title where it comes to rest on row 23, and its
// items from column 43, row 14 on.
TEST_F(ProgramTextsTest, MenuScreensTitlesAndLabels) {
  struct Screen {
    const char* name;
    std::string keys;  // from the main menu (after the key that ends the title picture)
    std::string title;  // its start; empty: the issue's own
    int restColumn;
    std::vector<std::string> labels;  // empty: the issue's own
  };
  const std::string toPreferences = "Up Enter Home ";
  const std::string comments = "Send your comments to ";  // the editors' address follows (a setting)
  const Screen screens[] = {
      {"main", "",
       ":> aww shux issue four! ",
       27,
       {" ==   QuillByte Information  ==", " ==     Assorted Articles    ==", " ==     The Quill Library    ==",
        " ==     The  Review Crew     ==", " ==    Warez Release Lists   ==", " ==          Features        ==",
        " ==      Secret Articles     ==", " == Change Your  Preferences =="}},
      {"information", "Enter Home ",
       comments,
       20,
       {" ==   QuillByte #4 Foreword  ==", " ==     QuillByte Members    ==", " ==   How to submit articles ==",
        " ==    My own delivery boy!  =="}},
      {"assorted articles", "Down Enter Home ",
       "Turn over a new leaf, hit the \"q\" key! <g> ",
       21,
       {" ==   Lack of warez boards   ==", " ==   How to be successful   ==", " ==    Narcs in Melbourne    ==",
        " ==  Future of local scenes  ==", " ==   Get what you pay for   ==", " ==   Warez out - Life  in   =="}},
      // The library's title and its second label are the issue's.
      {"library, page 1", "Down Down Enter Home ",
       "",
       20,
       {" == Information on marijuana ==", "", " ==    How to  make napalm   ==", " ==   Australian copyrights  ==",
        " == Fighting on the internet ==", " == The internet warez scene ==", " ==   An example disclaimer  ==",
        " ==  Turn to  the next page  =="}},
      {"library, page 2", "Down Down Enter Home Up Enter Home ",
       "",
       20,
       {" ==    Basic unix hacking    ==", " == Exploiting in the arcade ==", " ==  Staying  safe in warez  =="}},
      {"reviews", "Down Down Down Enter Home ",
       "Wow man, that game like, sucks! ",
       26,
       {" =  Xmen:Children Of The Atom =", " =      Search And Rescue     =", " =          Raiden 2          =",
        " =       Dungeon  Keeper      =", " =       Extreme Assault      =", " =   The Ardienes  Offensive  =",
        " =         Moto  Racer        =", " =  Cheats for  recent games  ="}},
      {"unavailable", "Down Down Down Down Enter Home ",
       "Unavailable this issue sorry. ",
       27,
       {" == == == == === == == == == =="}},
      {"competition", "Down Down Down Down Down Enter Home ",
       comments,
       20,
       {" ==  QuillByte  Competition  ==", " ==       News In Brief      ==", " ==     Back  Issue Codes    =="}},
      // The first two labels are the issue's.
      {"secret articles", "Down Down Down Down Down Down Enter 'glowbean' Enter Home ",
       comments,
       20,
       {"", "", " ==   Assorted Scene Quotes  =="}},
      {"preferences", toPreferences,
       "Report bugs to ",  // the editors' address follows
       25,
       {" ==   Change sound options   ==", " ==     Change  the font     ==", " ==  Fading (toggle on/off)  =="}},
      {"fonts", toPreferences + "Down Enter Home ",
       "Well then... ",
       33,
       {"  Change font to Medieval", "  Change font to Broadway", "  Change font to Computer", "  Change font to Hollow",
        "  Change font to Old English", "  Change font to Hand Writting", "  Return font to Normal"}},
      // The credits of the second and fourth entries are the issue's.
      {"music", toPreferences + "Enter Home ",
       "Submit your music now! ",
       29,
       {" Children           (c) Unknown", " Mission Impossible (c) ", " Particulary        (c) Unknown",
        " Voodoo People      (c) ", " Silence            (z) sshhh", " Set volume to low", " Set volume to medium",
        " Set volume to high"}},
  };
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.name);
    ASSERT_EQ(Run({"-nosnd"}, "Space " + screen.keys), kExhausted);
    if (!screen.title.empty()) {
      EXPECT_EQ(At(screen.restColumn, 23, screen.title.size()), screen.title);
    }
    for (size_t i = 0; i < screen.labels.size(); ++i) {
      if (screen.labels[i].empty()) continue;
      EXPECT_EQ(At(43, 14 + int(i), screen.labels[i].size()), screen.labels[i]) << i;
    }
    EXPECT_EQ(At(1, 23, 4), "---[");
    EXPECT_EQ(At(77, 23, 4), "]---");
  }
  ASSERT_EQ(Run({"-nosnd"}, "Space Down Enter"), kExhausted);
  EXPECT_EQ(At(27, 11, 15), "a r t i c l e s") << "the articles backdrop";
}

// The status block on the left of every menu screen, and what each choice
// makes it say.
TEST_F(ProgramTextsTest, StatusBlock) {
  ASSERT_EQ(Run({"-nosnd"}, "Space"), kExhausted);
  EXPECT_EQ(At(1, 15, 31), "You have run Quillbyte 6 times ");
  EXPECT_EQ(At(1, 16, 30), "Music: Mission Impossible (c) ");  // the credit is the issue's
  EXPECT_EQ(At(1, 17, 29), "Fading : off / Font : Normal ");
  EXPECT_EQ(At(1, 18, 13), "Memory free: ");
  const std::string memory = host::TextRow(18);
  const size_t figureEnd = memory.find_first_not_of("0123456789", 13);
  EXPECT_GT(figureEnd, 13u);
  EXPECT_EQ(memory.substr(figureEnd, 7), " bytes ");
  EXPECT_EQ(At(1, 19, 30), "QuillByte Issue #4 01/08/1997 ");

  const std::string toPreferences = "Space Up Enter Home ";
  ASSERT_EQ(Run({"-nosnd"}, toPreferences + "Down Down Enter"), kExhausted);
  EXPECT_EQ(At(1, 17, 27), "Fading : on / Font : Normal");
  const char* fonts[] = {"Medieval", "Broadway", "Computer", "Hollow", "Old English", "Hand Writting"};
  for (int item = 1; item <= 6; ++item) {
    SCOPED_TRACE(item);
    ASSERT_EQ(Run({"-nosnd"}, toPreferences + "Down Enter Home " + Times(item - 1, "Down") + "Enter"),
              kExhausted);
    const std::string want = std::string("Fading : off / Font : ") + fonts[item - 1] + " ";
    EXPECT_EQ(At(1, 17, want.size()), want);
  }
  struct Music {
    std::string keys;  // on the music menu
    std::string title;
  };
  const Music music[] = {
      {"Enter", "Music: Children (c) Unknown "},
      {"Down Down Enter", "Music: Particulary (c) Unknown "},
      {"Down Down Down Enter", "Music: Voodoo People (c) "},  // the credit is the issue's
      {"Down Down Down Down Enter", "Music: Silence (z) sshh "},
  };
  for (const Music& m : music) {
    ASSERT_EQ(Run({"-nosnd"}, toPreferences + "Enter Home " + m.keys), kExhausted);
    EXPECT_EQ(At(1, 16, m.title.size()), m.title);
  }
  ASSERT_EQ(Run({"-adlib"}, "Space"), kExhausted);
  EXPECT_EQ(At(1, 16, 13), "Music: Adlib ");
}

// The competition's fixed lines and the access code's box. The questions
// and their answers are the issue's; a question starts "#N " and ends
// "? : ".
TEST_F(ProgramTextsTest, CompetitionAndAccessCode) {
  const std::string toQuiz = "Space Down Down Down Down Down Enter Home Enter ";
  ASSERT_EQ(Run({"-nosnd"}, toQuiz), kExhausted);
  EXPECT_EQ(At(38, 8, 23), "Type in lowercase only.");
  const std::string question = host::TextRow(10);
  EXPECT_EQ(question.substr(2, 3), "#1 ");
  EXPECT_NE(question.find("? : "), std::string::npos);

  ASSERT_EQ(Run({"-nosnd"}, toQuiz + Times(5, "Enter")), kExhausted);
  EXPECT_EQ(At(3, 16, 28), "He ain't all there is he... ");

  std::string right;
  for (const auto& q : qb::issue::kQuiz) right += "'" + std::string(q.answer) + "' Enter ";
  ASSERT_EQ(Run({"-nosnd"}, toQuiz + right), kExhausted);
  EXPECT_EQ(At(3, 16, 30), "THE PASSWORD IS : ONLY JOKING ");
  EXPECT_EQ(At(3, 17, 39), "CODE FOR SECRET ARTICLES IS = GLOWBEAN ");

  ASSERT_EQ(Run({"-nosnd"}, "Space Down Down Down Down Down Down Enter"), kExhausted);
  EXPECT_EQ(At(25, 10, 29), "\xDA\xC4-[Enter the password]-\xC4\xC4\xC4\xC4\xBF");
  EXPECT_EQ(At(25, 11, 29), "\xB3" + std::string(27, '\xF9') + "\xB3") << "the field over the box's dots";
  EXPECT_EQ(At(25, 12, 29), "\xC0" + std::string(27, '\xC4') + "\xD9");
}

// What an article the file lacks shows, and the farewell screen's text.
TEST_F(ProgramTextsTest, MissingArticleAndFarewell) {
  Write("qb-04.004", "\xFE" "FOREWORD\xFE\r\nonly this\r\n\x1A");
  ASSERT_EQ(Run({"-nosnd"}, "Space Enter Down Enter"), kExhausted);
  EXPECT_TRUE(Shown("This article is not in this issue. Press Esc to go back."));

  ASSERT_EQ(Run({"-nosnd"}, "Space Esc"), 0);
  EXPECT_EQ(At(3, 6, 74), "We hope you enjoyed reading QuillByte issue #4. If you have any questions,");
  EXPECT_EQ(At(3, 7, 74), "feel free to contact us via any of the following methods. We are currently");
  EXPECT_EQ(At(3, 8, 43), "looking for writers and vga & ansi artists.");
  EXPECT_EQ(At(3, 10, 29), "Electronic Mail (internet) : ");  // the address is the issue's
}

// setup: its title bar, each menu's title and items where its box puts them,
// and the line it ends with.
TEST_F(ProgramTextsTest, SetupTexts) {
  auto runSetup = [this](const std::string& keys) {
    qb::setup::ResetMenus();
    pc::Machine& m = pc::Boot();
    std::vector<std::pair<pc::Nanos, pc::KeyCode>> script;
    EXPECT_TRUE(pc::keys::ParseScript(keys, script)) << keys;
    m.keyboard.ScriptKeys(script, 0);
    char name[] = "setup";
    char* argv[] = {name, nullptr};
    try {
      return qb::setup::SetupMain(1, argv);
    } catch (const pc::ProgramExit& e) {
      return e.code;
    } catch (const pc::InputExhausted&) {
      return kExhausted;
    }
  };
  struct Menu {
    std::string keys;  // from the start
    std::string title;
    std::vector<std::string> items;
  };
  const Menu menus[] = {
      {"", " Main Menu ", {"Select Hardware", "Save and Exit"}},
      {"Enter", " Select Soundcard ",
       {"None               ", "Sound Blaster      ", "Sound Blaster 2.01 ", "Sound Blaster Pro  ",
        "Sound Blaster 16   ", "Gravis Ultrasound  "}},
      {"Enter Enter", " Select I/O Port ", {"210", "220", "230", "240", "250", "260", "270", "280"}},
      {"Enter Enter Enter", " Select IRQ Line ",
       {"IRQ 2 ", "IRQ 3 ", "IRQ 5 ", "IRQ 7 ", "IRQ 10", "IRQ 11", "IRQ 12", "IRQ 15"}},
      {"Enter Enter Enter Enter", " Select DMA Channel ", {"DMA 0", "DMA 1", "DMA 3"}},
      {"Enter Enter Enter Enter Enter", " Select Mixing Rate ",
       {" 8000 Hz", "12000 Hz", "16000 Hz", "20000 hz", "22000 Hz", "28000 Hz", "36000 Hz", "44100 Hz"}},
  };
  for (const Menu& menu : menus) {
    SCOPED_TRACE(menu.title);
    ASSERT_EQ(runSetup(menu.keys), kExhausted);
    EXPECT_EQ(At(28, 2, 24), "Quillbyte #4 Sound Setup");
    // The box is centred: its title on its top edge, an item a row.
    const int top = (25 - int(menu.items.size() + 2)) / 2 + 1;
    EXPECT_NE(host::TextRow(top).find(menu.title), std::string::npos);
    for (size_t i = 0; i < menu.items.size(); ++i)
      EXPECT_NE(host::TextRow(top + 1 + int(i)).find(menu.items[i]), std::string::npos) << menu.items[i];
  }
  struct End {
    std::string keys;
    bool readOnly;
    std::string line;
  };
  const End ends[] = {
      {"Esc", false, "Setup aborted."},
      {"Down Enter", false, "Setup file saved."},
      {"Down Enter", true, "Umm, error saving SOUND.CFG file."},
  };
  for (const End& e : ends) {
    SCOPED_TRACE(e.line);
    if (e.readOnly) ::chmod((dir / "SOUND.CFG").c_str(), 0444);
    ASSERT_EQ(runSetup(e.keys), 0);
    EXPECT_EQ(At(1, 1, e.line.size() + 1), e.line + " ");
  }
}

}  // namespace
