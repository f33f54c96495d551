// Processor classification, as a program's start-up test sees it.
#pragma once

namespace pc {

enum class Processor { i8086, i80286, i80386, i80486 };

// The class of the processor the PC has (a machine setting).
Processor ClassifyProcessor();

}  // namespace pc
