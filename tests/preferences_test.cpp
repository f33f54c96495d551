// The preferences menus on the headless PC: the font menu and what is kept
// at shut-down, the fading toggle, and the music menu's entries in each
// sound mode, measured on the captured audio where the volume matters.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "issue/menus.h"
#include "pc/devices/builtin_font.h"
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
#include "viewer/fonts.h"
#include "viewer/globals.h"
#include "viewer/menutree.h"
#include "viewer/quillbyte.h"

namespace fs = std::filesystem;

namespace {

// The shared position carries into each menu: Home puts it on the first item.
const std::string kToPreferences = "Down Down Down Down Down Down Down Enter Home ";
const std::string kToFonts = kToPreferences + "Down Enter Home ";
const std::string kToSound = kToPreferences + "Enter Home ";

std::string Downs(int n) {
  std::string keys;
  for (int i = 0; i < n; ++i) keys += "Down ";
  return keys;
}

class PreferencesTest : public ViewerFixture {
 protected:
  void SetUp() override {
    ViewerFixture::SetUp();
    captureAudio = true;
    std::string fonts(22080, '\0');
    for (int set = 0; set < 6; ++set)
      for (int i = 0; i < 3584; ++i) fonts[size_t(qb::FontOffset(uint16_t(set)) + i)] = char(0x11 * (set + 1));
    Write("qb-04.002", fonts);
    Write("qb-04.008", std::string("\x01\x00\x06", 3));  // fading off, the built-in font
  }

  // A Sound Blaster set up, and entry 2's module (the start-up one) a steady
  // tone.
  void WriteSound() {
    const auto cfg = qb::SoundConfig{4, 0, 0x220, 7, 1, 44100}.Bytes();
    Write("SOUND.CFG", std::string(cfg.begin(), cfg.end()));
    Write("qb-04.006", soundtest::PlayingModule(soundtest::Square(2000, 40), 49, 22050));
    soundtest::Wave cue;
    cue.data = std::string(200, '\x80');
    Write("aaaa.aaa", cue.Bytes());
  }

  int Run(const std::string& option, const std::string& keys) { return ViewerFixture::Run({option}, keys); }

  // Loudness of the last half second before the program was left waiting
  // (scripts hold their last key back long enough for the menu to be up).
  static double Tail() {
    const auto& audio = pc::PC().audio.Captured();
    const size_t frames = audio.size() / 2;
    return frames < 44100 / 2 ? 0 : soundtest::Rms(audio, frames - 44100 / 2, frames);
  }
  static std::string Row(int row) { return host::TextRow(row); }
  static bool BuiltinFontLoaded() {
    const auto& font = pc::PC().vga.font;
    for (int c = 0; c < 256; ++c)
      for (int s = 0; s < 16; ++s)
        if (font[size_t(c * 32 + s)] != pc::kBuiltinFont8x16[c * 16 + s]) return false;
    return true;
  }
};

TEST_F(PreferencesTest, FontMenuLoadsTheChosenFontAndShutDownKeepsIt) {
  const char* const names[] = {"Medieval", "Broadway", "Computer", "Hollow", "Old English", "Hand Writting", "Normal"};
  for (int item = 1; item <= 7; ++item) {
    SCOPED_TRACE(names[item - 1]);
    const std::string choose = kToFonts + Downs(item - 1) + "Enter ";
    ASSERT_EQ(Run("-nogfx", choose), kExhausted);
    EXPECT_EQ(qb::fontNumber, item - 1);
    EXPECT_NE(Row(17).find(std::string("Font : ") + names[item - 1]), std::string::npos) << Row(17);
    if (item <= 6)
      EXPECT_EQ(pc::PC().vga.font[65 * 32], 0x11 * item) << "loaded from the font file";
    else
      EXPECT_TRUE(BuiltinFontLoaded());
    ASSERT_EQ(Run("-nogfx", choose + "Esc Esc Esc"), 0);
    EXPECT_EQ(Read("qb-04.008")[2], char(item - 1));
    Write("qb-04.008", std::string("\x01\x00\x06", 3));
  }
}

TEST_F(PreferencesTest, FadingToggle) {
  struct Case {
    char start;
    char after;
  };
  for (const Case c : {Case{0, 1}, Case{1, 0}, Case{2, 1}}) {
    SCOPED_TRACE(int(c.start));
    Write("qb-04.008", std::string{'\x01', c.start, '\x06'});
    ASSERT_EQ(Run("-nogfx", kToPreferences + "Down Down Enter Esc Esc"), 0);
    EXPECT_EQ(Read("qb-04.008")[1], c.after);
  }

  // Switched on, the very next screen fades in; switched off again, the one
  // after that is shown at once.
  auto fades = [] {
    int n = 0;
    for (const pc::PortAccess& a : pc::PC().ports.log) n += a.write && a.port == 0x3C8;
    return n;
  };
  logPorts = true;
  Write("qb-04.008", std::string("\x01\x00\x06", 3));
  ASSERT_EQ(Run("-nogfx", kToPreferences + "Down Down Enter"), kExhausted);
  EXPECT_EQ(fades(), 65) << "one black-out and 64 fade steps";
  EXPECT_NE(Row(17).find("Fading : on"), std::string::npos);
  ASSERT_EQ(Run("-nogfx", kToPreferences + "Down Down Enter Enter"), kExhausted);
  EXPECT_EQ(fades(), 65);
  EXPECT_NE(Row(17).find("Fading : off"), std::string::npos);
}

TEST_F(PreferencesTest, SoundMenuEntries) {
  // The credits of entries 2 and 4 are the issue's content; the others are
  // the program's own texts.
  const std::string mission = std::string("Mission Impossible (c) ") + qb::issue::kMissionImpossibleCredit;
  const std::string voodoo = std::string("Voodoo People (c) ") + qb::issue::kVoodooPeopleCredit;
  const std::string children = "Children (c) Unknown";
  const std::string particulary = "Particulary (c) Unknown";
  struct Case {
    std::string label;
    std::string module;  // after choosing the entry
    std::string title;
  };
  const Case cases[] = {
      {" Children           (c) Unknown", "qb-04.003", children},
      {std::string(" Mission Impossible (c) ") + qb::issue::kMissionImpossibleCredit, "qb-04.006", mission},
      {" Particulary        (c) Unknown", "qb-04.001", particulary},
      {std::string(" Voodoo People      (c) ") + qb::issue::kVoodooPeopleCredit, "qb-04.005", voodoo},
      {" Silence            (z) sshhh", "qb-04.006", "Silence (z) sshh"},
      {" Set volume to low", "qb-04.006", mission},
      {" Set volume to medium", "qb-04.006", mission},
      {" Set volume to high", "qb-04.006", mission},
  };
  EXPECT_EQ(qb::issue::kDefaultMusicTitle, mission);
  for (int item = 1; item <= 8; ++item) {
    const Case& c = cases[item - 1];
    SCOPED_TRACE(c.label);
    // No SOUND.CFG: each switch fails, and the title changes all the same.
    ASSERT_EQ(Run("-nogfx", kToSound + Downs(item - 1) + "Enter"), kExhausted);
    EXPECT_LE(c.label.size(), 31u);
    EXPECT_EQ(Row(13 + item).substr(42, c.label.size() + 1), c.label + " ");
    EXPECT_EQ(qb::moduleFileName, c.module);
    EXPECT_EQ(qb::musicTitle, c.title);
    EXPECT_EQ(Row(16).substr(0, 7 + c.title.size() + 1), "Music: " + c.title + " ");
    EXPECT_EQ(Row(24).find_first_not_of(' '), std::string::npos) << "the failure's line is cleared";
  }
}

TEST_F(PreferencesTest, VolumeHoldsUntilTheNextSwitchAndSilenceStopsTheMusic) {
  WriteSound();
  const std::string low = Downs(5) + "Enter ", mission = "Up Up Up Up Enter ", hold = "wait:3000 Up";
  ASSERT_EQ(Run("-nogfx", kToSound + hold), kExhausted);
  const double full = Tail();
  ASSERT_GT(full, 1000.0);
  ASSERT_EQ(Run("-nogfx", kToSound + low + hold), kExhausted);
  EXPECT_LT(Tail(), full / 4);
  ASSERT_EQ(Run("-nogfx", kToSound + low + mission + hold), kExhausted);
  EXPECT_NEAR(Tail(), full, full / 5) << "the new music plays at 255";

  // Silence, then a volume: still nothing; a music entry brings it back.
  const std::string silence = Downs(4) + "Enter Down Enter ";
  ASSERT_EQ(Run("-nogfx", kToSound + silence + hold), kExhausted);
  EXPECT_LT(Tail(), 10.0);
  ASSERT_EQ(Run("-nogfx", kToSound + silence + mission + hold), kExhausted);
  EXPECT_GT(Tail(), full / 2);
}

TEST_F(PreferencesTest, SoundModes) {
  // Without -nogfx the intro pictures come first, ended by a key; the keys
  // after it must not arrive while the intro runs (the buffer holds 15).
  const std::string kPastIntro = "wait:3000 Space ";
  WriteSmallIntroPictures();
  // The FM song goes on under Silence.
  ASSERT_EQ(Run("-adlib", kPastIntro + kToSound + Downs(4) + "Enter"), kExhausted);
  EXPECT_TRUE(qb::SongPlaying());
  EXPECT_NE(Row(16).find("Music: Silence (z) sshh"), std::string::npos);

  // A music entry replaces it with digital music.
  WriteSound();
  ASSERT_EQ(Run("-adlib", kPastIntro + kToSound + "Down Enter"), kExhausted);
  EXPECT_FALSE(qb::SongPlaying());
  EXPECT_TRUE(qb::SoundKit::Initialised());
  EXPECT_NE(qb::currentModule, nullptr);

  // Started without sound, a music entry starts it.
  ASSERT_EQ(Run("-nosnd", kPastIntro + kToSound + "Down Enter"), kExhausted);
  EXPECT_NE(printed.find("SOUND DISABLED"), std::string::npos);
  EXPECT_TRUE(qb::SoundKit::Initialised());
  ASSERT_NE(qb::currentModule, nullptr);
  EXPECT_EQ(qb::moduleFileName, "qb-04.006");
}

}  // namespace
