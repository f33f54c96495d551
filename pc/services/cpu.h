// Processor classification, as a program's start-up test sees it.
#pragma once

#include "pc/devices/processor.h"

namespace pc {

// The class of the processor the PC has.
Processor ClassifyProcessor();

}  // namespace pc
