// The viewer's shared globals: they live for the whole run. Each is owned
// by one module, named beside it; the others only read it or set it as
// documented there.
#pragma once

#include <cstdint>
#include <string>

namespace qb {

// Menus: the article the reader chose (its marker line, ArticleMarker) and
// the row count at which its rendering stops, set as an article item is
// chosen and handed from there to ShowArticle.
extern std::string articleKey;
extern int16_t articleLineLimit;

// Preferences: run count, fading flag (1 = on), font number 0..6 (6 = the
// built-in font).
extern uint8_t runCount;
extern uint16_t fadingOn;
extern uint16_t fontNumber;

// Start-up: the music named in the status block; free memory measured once.
extern std::string musicTitle;
extern int32_t freeMemoryAtStart;

// All of the above as a fresh process has them.
void ResetGlobals();

}  // namespace qb
