#include "sound/soundstart.h"

#include "pc/services/cpu.h"
#include "pc/services/crt.h"
#include "pc/services/program.h"
#include "sound/adlib.h"
#include "sound/loaders.h"
#include "sound/soundconfig.h"
#include "sound/soundkit.h"
#include "sound/timerservice.h"

namespace qb {

std::string moduleFileName;
std::string sampleFileName;
ModuleRecord* currentModule = nullptr;
SampleRecord* currentSample = nullptr;
uint16_t soundError = 0;

void ResetSoundState() {
  moduleFileName.clear();
  sampleFileName.clear();
  currentModule = nullptr;
  currentSample = nullptr;
  soundError = 0;
}

namespace {

const char* SoundErrorMessage(uint16_t code) {
  switch (code) {
    case 1: return "Not enough system memory.";
    case 2: return "Not enough card memory.";
    case 3: return "File not found.";
    case 4: return "Invalid file format.";
    case 5: return "File damaged.";
    default: return nullptr;
  }
}

// The module and the cue lie in the machine's heap: they go with it.
void ForgetHandles() {
  currentModule = nullptr;
  currentSample = nullptr;
}

}  // namespace

void StartSound() {
  // A switch from the FM song to digital music silences the chip, whatever
  // happens next.
  StopSong();
  SoundConfig config;
  if (ReadSoundConfig(config)) {
    pc::crt::WriteLine("Please run SETUP.EXE to configure.");
    return;
  }
  if (SoundKit::Initialise(config) != 0) {
    pc::crt::WriteLine("Error Initializing the Sound System.");
    return;
  }
  // A cue that fails to load stays an empty handle and plays as nothing.
  pc::AtPowerOff(ForgetHandles);
  currentSample = LoadSample(sampleFileName, 0);
  currentModule = LoadModule(moduleFileName, 0);
  if (currentModule) {
    SoundKit::SetVoices(currentModule->ChannelCount(), currentModule->MasterVolume());
    SoundKit::StartMusic(currentModule);
    TimerService::Install();
    TimerService::SetRate(70);
    TimerService::SetCallback(SoundKit::Poll);
    return;
  }
  if (const char* message = SoundErrorMessage(soundError)) pc::crt::WriteLine(message);
  SoundKit::Shutdown();
}

void CheckProcessor() {
  if (pc::ClassifyProcessor() < pc::Processor::i80386) {
    pc::crt::WriteLine("This program requires at least an 80386 processor.");
    pc::Exit(0);
  }
  // The DOS heap of the virtual PC returns an empty result for a request
  // that does not fit, which is what the loaders count on for their code 1.
}

}  // namespace qb
