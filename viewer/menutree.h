// The menu tree: every menu screen of the article sections, each a loop of
// show, run, act, show again inside the screen that opened it. The screens
// themselves (titles, items, article keys) are the issue's menu table,
// issue/menus.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "issue/menus.h"
#include "textscreen/popupmenu.h"

namespace qb {

extern PopupMenu sharedMenu;  // the one menu object of every menu screen
extern int16_t menuChoice;    // the last Run's result: 0 Esc, else the item id
void ResetMenuTree();         // both as a fresh process has them

// One showing of a menu screen with the items of its table; leaves the
// result in menuChoice.
void ShowMenuScreen(const issue::Menu& menu);
// The same with labels made by the caller (the music menu's).
void ShowMenuScreen(const issue::Menu& menu, const std::vector<std::string>& labels);
// Shows the article with key word `word`, rendering up to `lines` rows.
void ShowArticleItem(std::string_view word, int16_t lines);
// Shows the article of item `choice` (1-based) of `menu` when that item
// names one; false for any other choice.
bool ShowArticleOf(const issue::Menu& menu, int16_t choice);

// Returns when the reader leaves the main menu with Esc.
void MainMenu();
// The secret articles, opened once the access code is accepted.
void SecretArticlesMenu();

}  // namespace qb
