#include "viewer/quillbyte.h"

#include <cstring>
#include <new>
#include <string>

#include "issue/menus.h"
#include "pc/services/crt.h"
#include "pc/services/dos.h"
#include "pc/services/memory.h"
#include "pc/services/program.h"
#include "pictures/datapicture.h"
#include "pictures/gifpicture.h"
#include "sound/adlib.h"
#include "sound/soundkit.h"
#include "sound/soundstart.h"
#include "sound/timerservice.h"
#include "textscreen/ansiscreen.h"
#include "textscreen/lineinput.h"
#include "textscreen/popupmenu.h"
#include "textscreen/vgapalette.h"
#include "viewer/articleviewer.h"
#include "viewer/chrome.h"
#include "viewer/features.h"
#include "viewer/fonts.h"
#include "viewer/globals.h"
#include "viewer/menutree.h"
#include "viewer/preferencesfile.h"
#include "viewer/screens.h"

namespace qb {

namespace {

constexpr size_t kFarewellBytes = 11 * 80 * 2;

const char* const kHelpLines[] = {
    "disable sound                                    -nosnd",
    "force adlib(use if snd under windows wont work)  -adlib",
    "disable starting graphics                        -nogfx",
};

void InitialiseModules() {
  ResetModuleState();
  CheckProcessor();
  AnsiScreen::Initialise();
  // The palette module, the graphics interface and the FM player need
  // nothing before their first use.
}

void ShowIntroPictures() {
  ShowDataFilePicture(kOpeningPictureFile, kOpeningPictureOffset);
  pc::crt::Delay(1000);
  // The picture object lives on the heap and is never released: start-up
  // leaves graphics by setting the text mode itself.
  if (void* block = pc::dos::GetRecord<GifPicture>()) {
    GifPicture* picture = new (block) GifPicture;
    picture->Init(kTitlePictureFile);
    picture->Draw(true);
  }
  pc::crt::ReadKey();  // of an extended key only its 0
}

[[noreturn]] void ShutDown() {
  ClearScreen();
  SetTextMode();
  CursorOn();
  BlackOut();
  std::memcpy(pc::TextMemoryPointer(), farewellScreen, kFarewellBytes);
  FadeIn(savedPalette);
  pc::crt::GotoXY(1, 12);
  SoundKit::StopMusic();
  FreeSample(currentSample);
  TimerService::Remove();
  ResyncClock();
  SoundKit::Shutdown();
  WritePreferences();
  StopSong();
  CursorOn();
  pc::Exit(0);
}

}  // namespace

void ResetModuleState() {
  AnsiScreen::Reset();
  ResetPaletteBuffer();
  ResetLineInput();
  ResetPopupMenus();
  ResetChrome();
  ResetGlobals();
  ResetMenuTree();
  ResetCompetition();
  ResetSoundState();
}

int QuillbyteMain(int argc, char** argv) {
  InitialiseModules();

  moduleFileName = "qb-04.006";
  sampleFileName = "aaaa.aaa";
  pc::crt::TextColor(15);
  pc::crt::WriteLine("QUILLBYTE ISSUE #4");
  // Only the first parameter counts, compared exactly.
  const std::string option = argc > 1 ? argv[1] : "";
  if (option == "-h") {
    for (const char* line : kHelpLines) pc::crt::WriteLine(line);
    pc::Exit(0);
  }

  LoadFont();  // font 0: the preferences are not read yet
  if (option == "-adlib") {
    StartSong(embeddedSong, embeddedSongSize);
    musicTitle = "Adlib";
  } else {
    musicTitle = issue::kDefaultMusicTitle;
    if (option == "-nosnd")
      pc::crt::WriteLine("SOUND DISABLED");
    else
      StartSound();
  }
  pc::crt::WriteLine("options: -h");
  pc::crt::Delay(300);
  if (option == "-nogfx")
    pc::crt::WriteLine("skipping intro");
  else
    ShowIntroPictures();

  freeMemoryAtStart = int32_t(pc::dos::MemAvail());
  ReadPreferences();
  SetTextMode();
  LoadFont();
  CursorOff();
  articleLineLimit = 31;
  if (runCount == 1) {
    articleKey = ArticleMarker("FOREWORD");
    ClearScreen();
    ShowArticle(articleKey, articleLineLimit);
    RestoreTextScreen();
  }
  MainMenu();
  ShutDown();
}

}  // namespace qb
