/*
 * Answers from the machine's configuration instead of testing a real processor.
 */
#include "pc/services/cpu.h"

#include "pc/machine/machine.h"

namespace pc {

Processor ClassifyProcessor() { return PC().Config().processor; }

}  // namespace pc
