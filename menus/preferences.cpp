// The preferences menus: music and its volume, the screen font, fading.
// Music is switched by taking the whole digital sound layer down and
// starting it again on another module file.
#include <string>

#include "issue/settings.h"
#include "menus/features.h"
#include "menus/menutree.h"
#include "menus/screens.h"
#include "pc/crt.h"
#include "sound/loaders.h"
#include "sound/soundkit.h"
#include "sound/soundstart.h"
#include "sound/timerservice.h"
#include "textscreen/fonts.h"
#include "viewer/globals.h"

namespace qb {

namespace {

struct MusicEntry {
  const char* title;
  const char* mark;  // "(c) " or, for silence, "(z) "
  const char* credit;
  const char* moduleFile;  // nullptr: silence
  bool settleWait;         // the short wait before sound start-up
};

// The label is a blank, the title in 19 columns, then the credit part; the
// status block shows the title, one blank and the same credit part.
std::string MusicLabel(const MusicEntry& e) {
  std::string title = e.title;
  title.resize(19, ' ');
  return " " + title + e.mark + e.credit;
}
std::string MusicTitle(const MusicEntry& e) { return std::string(e.title) + " " + e.mark + e.credit; }

const MusicEntry kMusic[] = {
    {"Children", "(c) ", issue::kChildrenCredit, "qb-04.003", true},
    {"Mission Impossible", "(c) ", issue::kMissionImpossibleCredit, "qb-04.006", true},
    {"Particulary", "(c) ", issue::kParticularyCredit, "qb-04.001", true},
    {"Voodoo People", "(c) ", issue::kVoodooPeopleCredit, "qb-04.005", false},
};
constexpr char kSilenceLabel[] = " Silence            (z) sshhh";
constexpr char kSilenceTitle[] = "Silence (z) sshh";
constexpr uint8_t kVolumes[] = {30, 120, 255};

void SwitchMusic(const MusicEntry& entry) {
  SoundKit::StopMusic();
  FreeSample(currentSample);
  FreeModule(currentModule);
  TimerService::Remove();
  ResyncClock();
  SoundKit::Shutdown();
  moduleFileName = entry.moduleFile;
  musicTitle = MusicTitle(entry);
  if (entry.settleWait) pc::crt::Delay(6);
  StartSound();
}

void SoundMenu() {
  MenuScreen screen{mainBackdrop, "Submit your music now! ", 42, 28, 140, {}};
  for (const MusicEntry& e : kMusic) screen.labels.push_back(MusicLabel(e));
  screen.labels.push_back(kSilenceLabel);
  screen.labels.push_back(" Set volume to low");
  screen.labels.push_back(" Set volume to medium");
  screen.labels.push_back(" Set volume to high");
  for (;;) {
    ShowMenuScreen(screen);
    if (menuChoice >= 1 && menuChoice <= 4) {
      SwitchMusic(kMusic[menuChoice - 1]);
    } else if (menuChoice == 5) {
      musicTitle = kSilenceTitle;
      SoundKit::StopMusic();
    } else if (menuChoice >= 6 && menuChoice <= 8) {
      SoundKit::SetMusicVolume(kVolumes[menuChoice - 6]);
    } else {
      return;
    }
  }
}

void FontMenu() {
  const MenuScreen screen{mainBackdrop,
                          "Well then... ",
                          62,
                          32,
                          140,
                          {"  Change font to Medieval", "  Change font to Broadway", "  Change font to Computer",
                           "  Change font to Hollow", "  Change font to Old English",
                           "  Change font to Hand Writting", "  Return font to Normal"}};
  for (;;) {
    ShowMenuScreen(screen);
    if (menuChoice >= 1 && menuChoice <= 6) {
      fontNumber = uint16_t(menuChoice - 1);
      LoadFont();
    } else if (menuChoice == 7) {
      fontNumber = kBuiltinFont;
      SetTextMode();
    } else {
      return;
    }
  }
}

}  // namespace

void PreferencesMenu() {
  const MenuScreen screen{mainBackdrop,
                          std::string("Report bugs to ") + issue::kEditorsAddress + " ",
                          39,
                          24,
                          140,
                          {" ==   Change sound options   ==", " ==     Change  the font     ==",
                           " ==  Fading (toggle on/off)  =="}};
  for (;;) {
    ShowMenuScreen(screen);
    switch (menuChoice) {
      case 1: SoundMenu(); break;
      case 2: FontMenu(); break;
      case 3: fadingOn = fadingOn == 1 ? 0 : 1; break;
      default: return;
    }
  }
}

}  // namespace qb
