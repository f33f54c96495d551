// The competition, the secret section and the preferences menus come with
// their own screens; until then their main-menu items lead straight back.
#include "menus/features.h"

namespace qb {

void CompetitionMenu() {}
void SecretCodeEntry() {}
void PreferencesMenu() {}

}  // namespace qb
