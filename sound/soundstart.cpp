#include "sound/soundstart.h"

#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/program.h"
#include "sound/adlib.h"

namespace qb {

std::string moduleFileName;
std::string sampleFileName;
ModuleRecord* currentModule = nullptr;
SampleRecord* currentSample = nullptr;
uint16_t soundError = 0;

// Digital sound comes with the card drivers and the module loader; until
// then a start-up only silences the FM chip, as every start-up does first.
void StartSound() { StopSong(); }

void CheckProcessor() {
  if (pc::ClassifyProcessor() < pc::Processor::i80386) {
    pc::crt::WriteLine("This program requires at least an 80386 processor.");
    pc::Exit(0);
  }
  // The DOS heap of the virtual PC returns an empty result for a request
  // that does not fit; nothing more to set.
}

void FreeSample(SampleRecord*& sample) { sample = nullptr; }
void FreeModule(ModuleRecord*& module) { module = nullptr; }

}  // namespace qb
