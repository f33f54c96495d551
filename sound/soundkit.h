// The sound kit: the operations of the digital sound kit that the viewer
// calls. Every operation but Initialise does nothing (or fails, returning
// non-zero) while the kit is not initialised.
#pragma once

#include <cstdint>

#include "sound/soundconfig.h"

namespace qb {

struct ModuleRecord;
struct SampleRecord;

namespace SoundKit {

int Initialise(const SoundConfig& config);
void Shutdown();
void Poll();
void SetVoices(uint16_t channels, uint8_t masterVolume);
int StartMusic(ModuleRecord* module);
void StopMusic();
void SetMusicVolume(uint8_t volume);
// 0 not initialised, 1 samples play from system memory, 2 the card keeps them.
uint16_t SampleStorage();
int UploadSample(SampleRecord* sample);
void ReleaseSample(SampleRecord* sample);
void PlaySample(SampleRecord* sample, uint16_t voice);
bool Initialised();

}  // namespace SoundKit
}  // namespace qb
