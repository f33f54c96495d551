// Running the viewer more than once in one host process: the program's
// globals set back to what a fresh process starts with, and the sound left
// running by a run that stopped at a key wait taken down with its machine.
#pragma once

#include <string>

#include "pc/machine.h"
#include "sound/adlib.h"
#include "sound/soundkit.h"
#include "sound/soundstart.h"
#include "sound/timerservice.h"
#include "textscreen/ansiscreen.h"
#include "textscreen/lineinput.h"
#include "textscreen/popupmenu.h"
#include "viewer/features.h"
#include "viewer/globals.h"
#include "viewer/menutree.h"

namespace freshprocess {

// The handles point into the old machine's heap, so they go with it.
inline void StopSound() {
  if (pc::Booted()) {
    qb::SoundKit::StopMusic();
    qb::TimerService::Remove();
    qb::SoundKit::Shutdown();
    qb::StopSong();
  }
  qb::currentSample = nullptr;
  qb::currentModule = nullptr;
}

inline void ResetGlobals() {
  qb::rememberedPosition = 0;
  qb::insertMode = 1;
  qb::fontNumber = 0;
  qb::fadingOn = 1;
  qb::runCount = 0;
  qb::AnsiScreen::escapeState = 0;
  qb::sharedMenu = qb::PopupMenu{};
  for (std::string& a : qb::quizAnswers) a.clear();
  qb::quizScore = 0;
  qb::quizSolved = false;
  qb::accessCodeInput.clear();
  qb::soundError = 0;
  StopSound();
}

}  // namespace freshprocess
