// The menu tree: every menu screen of the article sections, each a loop of
// show, run, act, show again inside the screen that opened it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "textscreen/popupmenu.h"

namespace qb {

extern PopupMenu sharedMenu;  // the one menu object of every menu screen
extern int16_t menuChoice;    // the last Run's result: 0 Esc, else the item id
void ResetMenuTree();         // both as a fresh process has them

struct MenuScreen {
  const uint8_t* backdrop;  // 23 rows of (character, attribute) cells
  std::string title;
  uint16_t marqueeStart;
  uint16_t marqueeEnd;
  int16_t width;
  std::vector<std::string> labels;
};

// One showing of a menu screen; leaves the result in menuChoice.
void ShowMenuScreen(const MenuScreen& screen);
// Shows the article with key word `word`, rendering up to `lines` rows.
void ShowArticleItem(const std::string& word, int16_t lines);

// Returns when the reader leaves the main menu with Esc.
void MainMenu();
// The secret articles, opened once the access code is accepted.
void SecretArticlesMenu();

}  // namespace qb
