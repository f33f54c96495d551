// The processor the PC is fitted with, as far as a program's start-up test
// tells processors apart: its class (a machine setting).
#pragma once

namespace pc {

enum class Processor { i8086, i80286, i80386, i80486 };

}  // namespace pc
