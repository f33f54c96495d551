#include "viewer/globals.h"

namespace qb {

std::string articleKey;
int16_t articleLineLimit = 0;
uint8_t runCount = 0;
uint16_t fadingOn = 1;
uint16_t fontNumber = 0;
std::string musicTitle;
int32_t freeMemoryAtStart = 0;

void ResetGlobals() {
  articleKey.clear();
  articleLineLimit = 0;
  runCount = 0;
  fadingOn = 1;
  fontNumber = 0;
  musicTitle.clear();
  freeMemoryAtStart = 0;
}

}  // namespace qb
