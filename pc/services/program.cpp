/*
 * Passes power-off hooks and time catch-up to the current machine; Exit throws ProgramExit.
 */
#include "pc/services/program.h"

#include "pc/machine/machine.h"

namespace pc {

void AtPowerOff(PowerOffHook hook) { PC().AddPowerOffHook(hook); }

void SafePoint() {
  Machine& m = PC();
  m.Sync();
  m.Service();
}

void Exit(int code) { throw ProgramExit{code}; }

}  // namespace pc
