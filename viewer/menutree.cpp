#include "viewer/menutree.h"

#include <cstring>

#include "issue/settings.h"
#include "pc/crt.h"
#include "pc/memory.h"
#include "viewer/articleviewer.h"
#include "viewer/chrome.h"
#include "viewer/features.h"
#include "viewer/fonts.h"
#include "viewer/globals.h"
#include "viewer/screens.h"

namespace qb {

PopupMenu sharedMenu;
int16_t menuChoice = 0;

void ResetMenuTree() {
  sharedMenu = PopupMenu{};
  menuChoice = 0;
}

namespace {

constexpr int16_t kMenuColumn = 43, kMenuRow = 14;
constexpr size_t kBackdropBytes = 23 * 80 * 2;

struct ArticleItem {
  std::string label;
  std::string key;
  int16_t lines;
};

std::vector<std::string> Labels(const std::vector<ArticleItem>& items) {
  std::vector<std::string> labels;
  for (const ArticleItem& item : items) labels.push_back(item.label);
  return labels;
}

std::string CommentsTitle() { return std::string("Send your comments to ") + issue::kEditorsAddress + " "; }

// A screen whose items are all articles: show, read, show again until Esc.
void ArticleScreen(const uint8_t* backdrop, const std::string& title, uint16_t start, uint16_t end,
                   int16_t width, const std::vector<ArticleItem>& items) {
  const MenuScreen screen{backdrop, title, start, end, width, Labels(items)};
  for (;;) {
    ShowMenuScreen(screen);
    if (menuChoice < 1 || menuChoice > int16_t(items.size())) return;
    const ArticleItem& item = items[size_t(menuChoice - 1)];
    ShowArticleItem(item.key, item.lines);
  }
}

void InformationScreen() {
  ArticleScreen(mainBackdrop, CommentsTitle(), 32, 19, 140,
                {{" ==   QuillByte #4 Foreword  ==", "FOREWORD", 31},
                 {" ==     QuillByte Members    ==", "NFO", 78},
                 {" ==   How to submit articles ==", "SUBMIT", 33},
                 {" ==    My own delivery boy!  ==", "DELIVER", 20}});
}

void AssortedArticlesScreen() {
  ArticleScreen(articlesBackdrop, "Turn over a new leaf, hit the \"q\" key! <g> ", 33, 20, 140,
                {{" ==   Lack of warez boards   ==", issue::kAssortedItem1Key, 44},
                 {" ==   How to be successful   ==", "SUCCESS", 61},
                 {" ==    Narcs in Melbourne    ==", issue::kAssortedItem3Key, 114},
                 {" ==  Future of local scenes  ==", "FUTURE", 61},
                 {" ==   Get what you pay for   ==", "PAY", 76},
                 {" ==   Warez out - Life  in   ==", "RETIRE", 76}});
}

void ReviewsScreen() {
  ArticleScreen(articlesBackdrop, "Wow man, that game like, sucks! ", 41, 25, 141,
                {{" =  Xmen:Children Of The Atom =", "XMEN", 29},
                 {" =      Search And Rescue     =", "SAR", 37},
                 {" =          Raiden 2          =", "RAIDEN", 33},
                 {" =       Dungeon  Keeper      =", "DKEEPER", 68},
                 {" =       Extreme Assault      =", "XA", 43},
                 {" =   The Ardienes  Offensive  =", "ARD", 33},
                 {" =         Moto  Racer        =", "MOTO", 55},
                 {" =  Cheats for  recent games  =", "CHEATS", 203}});
}

void UnavailableScreen() {
  ShowMenuScreen({articlesBackdrop, "Unavailable this issue sorry. ", 45, 26, 140,
                  {" == == == == === == == == == =="}});
  // Enter and Esc both leave.
}

void LibraryPage2() {
  ArticleScreen(articlesBackdrop, issue::kLibraryTitle, 34, 19, 140,
                {{" ==    Basic unix hacking    ==", "UNIXHACK", 91},
                 {" == Exploiting in the arcade ==", "ARCADE", 35},
                 {" ==  Staying  safe in warez  ==", "SAFE", 63}});
}

void LibraryPage1() {
  const std::vector<ArticleItem> items = {{" == Information on marijuana ==", "POT", 66},
                                          {issue::kLibraryAdlibLabel, issue::kLibraryAdlibKey, 38},
                                          {" ==    How to  make napalm   ==", "NAPALM", 27},
                                          {" ==   Australian copyrights  ==", "COPYRIGHT", 64},
                                          {" == Fighting on the internet ==", "NETWAR", 70},
                                          {" == The internet warez scene ==", "NET", 91},
                                          {" ==   An example disclaimer  ==", "DISCLAIMER", 118}};
  std::vector<std::string> labels = Labels(items);
  labels.push_back(" ==  Turn to  the next page  ==");
  const MenuScreen screen{articlesBackdrop, issue::kLibraryTitle, 34, 19, 140, labels};
  for (;;) {
    ShowMenuScreen(screen);
    if (menuChoice == 0) return;
    if (menuChoice == 8) {
      LibraryPage2();
    } else if (menuChoice >= 1 && menuChoice <= 7) {
      const ArticleItem& item = items[size_t(menuChoice - 1)];
      ShowArticleItem(item.key, item.lines);
    }
  }
}

}  // namespace

void ShowMenuScreen(const MenuScreen& screen) {
  ClearScreen();
  if (fadingOn == 1) BlackOut();
  std::memcpy(pc::TextMemoryPointer(), screen.backdrop, kBackdropBytes);
  CursorOff();
  if (fadingOn == 1) FadeIn(savedPalette);
  ShowStatus();
  marqueeText = screen.title;
  marqueeStart = screen.marqueeStart;
  marqueeEnd = screen.marqueeEnd;
  Marquee();
  sharedMenu.Init(kMenuColumn, kMenuRow, screen.width);
  for (const std::string& label : screen.labels) sharedMenu.AddItem(label);
  menuChoice = sharedMenu.Run();
  pc::crt::GotoXY(1, 24);
  pc::crt::ClrEol();
  sharedMenu.Done();
}

void ShowArticleItem(const std::string& word, int16_t lines) {
  articleLineLimit = lines;
  articleKey = ArticleMarker(word);
  ClearScreen();
  ShowArticle(articleKey, articleLineLimit);
  RestoreTextScreen();
}

void MainMenu() {
  const MenuScreen screen{mainBackdrop,
                          ":> aww shux issue four! ",
                          42,
                          26,
                          140,
                          {" ==   QuillByte Information  ==", " ==     Assorted Articles    ==",
                           " ==     The Quill Library    ==", " ==     The  Review Crew     ==",
                           " ==    Warez Release Lists   ==", " ==          Features        ==",
                           " ==      Secret Articles     ==", " == Change Your  Preferences =="}};
  for (;;) {
    ShowMenuScreen(screen);
    switch (menuChoice) {
      case 0: return;
      case 1: InformationScreen(); break;
      case 2: AssortedArticlesScreen(); break;
      case 3: LibraryPage1(); break;
      case 4: ReviewsScreen(); break;
      case 5: UnavailableScreen(); break;
      case 6: CompetitionMenu(); break;
      case 7: SecretCodeEntry(); break;
      case 8: PreferencesMenu(); break;
      default: break;
    }
  }
}

void SecretArticlesMenu() {
  ArticleScreen(mainBackdrop, CommentsTitle(), 32, 19, 140,
                {{issue::kSecretItem1Label, issue::kSecretItem1Key, 59},
                 {issue::kSecretItem2Label, issue::kSecretItem2Key, 30},
                 {" ==   Assorted Scene Quotes  ==", "QUOTES", 43}});
}

}  // namespace qb
