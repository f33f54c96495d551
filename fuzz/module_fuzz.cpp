// The module loader over an arbitrary file, and the music it loads played
// (the input's leading bytes: see LoadPlayFree).
#include "fuzz/qbsound.h"

namespace {
void Play(qb::ModuleRecord* module, uint8_t) {
  qb::SoundKit::SetVoices(module->ChannelCount(), module->MasterVolume());
  qb::SoundKit::StartMusic(module);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbfuzz::LoadPlayFree<qb::ModuleRecord>(data, size, "music.mod", qb::LoadModule, Play, qb::FreeModule);
  return 0;
}
