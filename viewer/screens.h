// The screen images compiled into the viewer: rows of 80 (character,
// attribute) cells in the layout of colour text memory, copied unchanged to
// text memory at offset 0. Drawn as ANSI art in issue/screens/.
#pragma once

#include <cstdint>

namespace qb {

extern const uint8_t mainBackdrop[3680];      // 23 rows, behind the main menu and its kin
extern const uint8_t articlesBackdrop[3680];  // 23 rows, behind the article menus
extern const uint8_t farewellScreen[1760];    // 11 rows, shown at exit
extern const uint8_t quizScreen[3200];        // 20 rows, the competition's questions
extern const uint8_t accessCodeScreen[1920];  // 12 rows, the secret section's code box

}  // namespace qb
