// Until the card drivers are in, no card answers: Initialise fails and the
// kit stays uninitialised, so every other operation does nothing or fails.
#include "sound/soundkit.h"

namespace qb::SoundKit {

namespace {
bool g_initialised = false;
}

int Initialise(const SoundConfig&) { return 1; }
void Shutdown() { g_initialised = false; }
void Poll() {}
void SetVoices(uint16_t, uint8_t) {}
int StartMusic(ModuleRecord*) { return 1; }
void StopMusic() {}
void SetMusicVolume(uint8_t) {}
uint16_t SampleStorage() { return g_initialised ? 1 : 0; }
int UploadSample(SampleRecord*) { return 1; }
void ReleaseSample(SampleRecord*) {}
void PlaySample(SampleRecord*, uint16_t) {}
bool Initialised() { return g_initialised; }

}  // namespace qb::SoundKit
