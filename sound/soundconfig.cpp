#include "sound/soundconfig.h"

#include "pc/services/dosfile.h"

namespace qb {

bool ReadSoundConfig(SoundConfig& config) {
  pc::dos::File file;
  if (file.Open(kSoundConfigFile, pc::dos::Access::Read) != pc::dos::kOk) return true;
  uint8_t bytes[8];
  size_t got = 0;
  const int read = file.BlockRead(bytes, sizeof bytes, got);
  file.Close();
  if (read != pc::dos::kOk || got < sizeof bytes) return true;
  config = SoundConfig::FromBytes(bytes);
  return false;
}

}  // namespace qb
