// The module loader over an arbitrary file, and the music it loads played;
// with bit 3 of the first byte set, its first instrument also plays as a
// cue, with the file's loop points and period (the input's leading bytes:
// see LoadPlayFree).
#include "fuzz/qbsound.h"

namespace {
void Play(qb::ModuleRecord* module, uint8_t choice) {
  qb::SoundKit::SetVoices(module->ChannelCount(), module->MasterVolume());
  qb::SoundKit::StartMusic(module);
  if (choice & 8) qb::SoundKit::PlaySample(module->instruments[0], uint16_t(choice >> 4));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbfuzz::LoadPlayFree<qb::ModuleRecord>(data, size, "music.mod", qb::LoadModule, Play, qb::FreeModule);
  return 0;
}
