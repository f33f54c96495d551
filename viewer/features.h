// The main menu's features: the competition, the secret section's access
// code, and the reader's preferences.
#pragma once

#include <cstdint>
#include <string>

namespace qb {

void CompetitionMenu();
void SecretCodeEntry();
void PreferencesMenu();

// Kept for the whole run, never saved: the last answers and access code
// typed (each new attempt starts from them), the last attempt's score, and
// whether any attempt scored full marks.
extern std::string quizAnswers[5];
extern int16_t quizScore;
extern bool quizSolved;
extern std::string accessCodeInput;
void ResetCompetition();  // the four above as a fresh process has them

}  // namespace qb
