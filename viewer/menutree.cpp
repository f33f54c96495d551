#include "viewer/menutree.h"

#include <cstring>

#include "pc/services/crt.h"
#include "pc/services/memory.h"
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

const uint8_t* BackdropImage(issue::Backdrop backdrop) {
  return backdrop == issue::Backdrop::kArticles ? articlesBackdrop : mainBackdrop;
}

std::vector<std::string> Labels(const issue::Menu& menu) {
  std::vector<std::string> labels;
  for (const issue::MenuEntry& item : menu.items) labels.emplace_back(item.label);
  return labels;
}

// A screen whose items are all articles: show, read, show again until Esc.
void ArticleScreen(const issue::Menu& menu) {
  for (;;) {
    ShowMenuScreen(menu);
    if (!ShowArticleOf(menu, menuChoice)) return;
  }
}

void UnavailableScreen() {
  ShowMenuScreen(issue::kUnavailableMenu);
  // Enter and Esc both leave.
}

void LibraryPage1() {
  const issue::Menu& page = issue::kLibraryPage1;
  for (;;) {
    ShowMenuScreen(page);
    if (menuChoice == 0) return;
    if (menuChoice == issue::kLibraryNextPage)
      ArticleScreen(issue::kLibraryPage2);
    else
      ShowArticleOf(page, menuChoice);
  }
}

}  // namespace

void ShowMenuScreen(const issue::Menu& menu) { ShowMenuScreen(menu, Labels(menu)); }

void ShowMenuScreen(const issue::Menu& menu, const std::vector<std::string>& labels) {
  ClearScreen();
  if (fadingOn == 1) BlackOut();
  std::memcpy(pc::TextMemoryPointer(), BackdropImage(menu.backdrop), kBackdropBytes);
  CursorOff();
  if (fadingOn == 1) FadeIn(savedPalette);
  ShowStatus();
  marqueeText = menu.title;
  marqueeStart = menu.marqueeStart;
  marqueeEnd = menu.marqueeEnd;
  Marquee();
  sharedMenu.Init(kMenuColumn, kMenuRow, menu.width);
  for (const std::string& label : labels) sharedMenu.AddItem(label);
  menuChoice = sharedMenu.Run();
  pc::crt::GotoXY(1, 24);
  pc::crt::ClrEol();
  sharedMenu.Done();
}

void ShowArticleItem(std::string_view word, int16_t lines) {
  articleLineLimit = lines;
  articleKey = ArticleMarker(word);
  ClearScreen();
  ShowArticle(articleKey, articleLineLimit);
  RestoreTextScreen();
}

bool ShowArticleOf(const issue::Menu& menu, int16_t choice) {
  if (choice < 1 || size_t(choice) > menu.items.size()) return false;
  const issue::MenuEntry& item = menu.items[size_t(choice - 1)];
  if (item.key.empty()) return false;
  ShowArticleItem(item.key, item.lines);
  return true;
}

void MainMenu() {
  for (;;) {
    ShowMenuScreen(issue::kMainMenu);
    switch (menuChoice) {
      case 0: return;
      case issue::kChooseInformation: ArticleScreen(issue::kInformationMenu); break;
      case issue::kChooseAssorted: ArticleScreen(issue::kAssortedMenu); break;
      case issue::kChooseLibrary: LibraryPage1(); break;
      case issue::kChooseReviews: ArticleScreen(issue::kReviewsMenu); break;
      case issue::kChooseWarezLists: UnavailableScreen(); break;
      case issue::kChooseFeatures: CompetitionMenu(); break;
      case issue::kChooseSecret: SecretCodeEntry(); break;
      case issue::kChoosePreferences: PreferencesMenu(); break;
      default: break;
    }
  }
}

void SecretArticlesMenu() { ArticleScreen(issue::kSecretArticlesMenu); }

}  // namespace qb
