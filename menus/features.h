// The main menu's features: the competition, the secret section's access
// code, and the reader's preferences.
#pragma once

namespace qb {

void CompetitionMenu();
void SecretCodeEntry();
void PreferencesMenu();

}  // namespace qb
