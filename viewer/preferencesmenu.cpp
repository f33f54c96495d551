// The preferences menus: music and its volume, the screen font, fading.
// Music is switched by taking the whole digital sound layer down and
// starting it again on another module file.
#include <iterator>
#include <string>
#include <vector>

#include "issue/menus.h"
#include "pc/services/crt.h"
#include "sound/loaders.h"
#include "sound/soundkit.h"
#include "sound/soundstart.h"
#include "sound/timerservice.h"
#include "viewer/features.h"
#include "viewer/fonts.h"
#include "viewer/globals.h"
#include "viewer/menutree.h"

namespace qb {

namespace {

using issue::MusicEntry;

// The label is a blank, the title in 19 columns, then the credit part; the
// status block shows the title, one blank and the same credit part.
std::string MusicLabel(const MusicEntry& e) {
  std::string title(e.title);
  title.resize(19, ' ');
  return " " + title + std::string(e.mark) + std::string(e.credit);
}
std::string MusicTitle(const MusicEntry& e) {
  return std::string(e.title) + " " + std::string(e.mark) + std::string(e.credit);
}

constexpr uint8_t kVolumes[] = {30, 120, 255};
static_assert(std::size(kVolumes) == std::size(issue::kVolumeItems));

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
  std::vector<std::string> labels;
  for (const MusicEntry& e : issue::kMusic) labels.push_back(MusicLabel(e));
  labels.emplace_back(issue::kSilenceLabel);
  for (const issue::MenuEntry& item : issue::kVolumeItems) labels.emplace_back(item.label);
  const int16_t music = int16_t(std::size(issue::kMusic)), silence = int16_t(music + 1);
  for (;;) {
    ShowMenuScreen(issue::kMusicMenu, labels);
    if (menuChoice >= 1 && menuChoice <= music) {
      SwitchMusic(issue::kMusic[menuChoice - 1]);
    } else if (menuChoice == silence) {
      musicTitle = issue::kSilenceTitle;
      SoundKit::StopMusic();
    } else if (menuChoice > silence && menuChoice <= silence + int16_t(std::size(kVolumes))) {
      SoundKit::SetMusicVolume(kVolumes[menuChoice - silence - 1]);
    } else {
      return;
    }
  }
}

void FontMenu() {
  constexpr int16_t kBuiltinItem = 7;
  for (;;) {
    ShowMenuScreen(issue::kFontMenu);
    if (menuChoice >= 1 && menuChoice < kBuiltinItem) {
      fontNumber = uint16_t(menuChoice - 1);
      LoadFont();
    } else if (menuChoice == kBuiltinItem) {
      fontNumber = kBuiltinFont;
      SetTextMode();
    } else {
      return;
    }
  }
}

}  // namespace

void PreferencesMenu() {
  for (;;) {
    ShowMenuScreen(issue::kPreferencesMenu);
    switch (menuChoice) {
      case 1: SoundMenu(); break;
      case 2: FontMenu(); break;
      case 3: fadingOn = fadingOn == 1 ? 0 : 1; break;
      default: return;
    }
  }
}

}  // namespace qb
