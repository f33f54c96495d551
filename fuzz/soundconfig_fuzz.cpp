// SOUND.CFG as an arbitrary file, and the kit brought up with what it says
// (the card answers or not; playing is the loaders' targets' part).
#include "fuzz/qbsound.h"
#include "sound/soundconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbfuzz::Machine();
  qbfuzz::ResetInput();
  qbfuzz::Put(qb::kSoundConfigFile, std::string_view(reinterpret_cast<const char*>(data), size));
  qb::SoundConfig config{9, 9, 9, 9, 9, 9};
  const qb::SoundConfig before = config;
  const bool failed = qb::ReadSoundConfig(config);
  qbfuzz::Check(failed == (size < 8), "fewer than 8 bytes fail, 8 or more are read");
  qbfuzz::Check(failed ? config.Bytes() == before.Bytes()
                       : config.Bytes() == qb::SoundConfig::FromBytes(data).Bytes(),
                "the record holds the file's first 8 bytes, or is left as it was");
  if (!failed) {
    qb::SoundKit::Shutdown();
    qbfuzz::HeapCheck heap;
    qb::SoundKit::Initialise(config);
    qb::SoundKit::Shutdown();
  }
  return 0;
}
