// Bringing digital sound up, the shared sound state, and the processor
// check that runs when the program initialises.
#pragma once

#include <cstdint>
#include <string>

namespace qb {

struct ModuleRecord;
struct SampleRecord;

extern std::string moduleFileName;
extern std::string sampleFileName;
extern ModuleRecord* currentModule;
extern SampleRecord* currentSample;
extern uint16_t soundError;
// The five above as a fresh process has them. (The kit, the timer service
// and the FM song go when their machine goes.)
void ResetSoundState();

// Reads SOUND.CFG, starts the kit, loads the cue and the module, starts the
// music and the timer service; a failure prints one line and leaves the
// program without digital sound.
void StartSound();

// Below an 80386: a message and exit code 0. Otherwise a failed memory
// request yields an empty result from here on.
void CheckProcessor();

// Release a loaded sample or module and empty the handle (nothing for an
// empty handle). Defined with the loaders (sound/loaders.h).
void FreeSample(SampleRecord*& sample);
void FreeModule(ModuleRecord*& module);

}  // namespace qb
