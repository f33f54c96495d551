// The sample loader over an arbitrary file, and the sample it loads played
// on the voice the first byte's bits 3 and up name (the input's leading
// bytes: see LoadPlayFree).
#include "fuzz/qbsound.h"

namespace {
void Play(qb::SampleRecord* sample, uint8_t choice) { qb::SoundKit::PlaySample(sample, uint16_t(choice >> 3)); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbfuzz::LoadPlayFree<qb::SampleRecord>(data, size, "cue.wav", qb::LoadSample, Play, qb::FreeSample);
  return 0;
}
