// One line of text typed and edited in a fixed-width field at the console
// cursor, with insert and overwrite modes; empty places show a small dot.
#pragma once

#include <cstdint>
#include <string>

namespace qb {

// Insert (1) or overwrite (0); starts on and keeps its value between calls.
extern uint8_t insertMode;
void ResetLineInput();  // insert mode, as a fresh process has it
constexpr uint8_t kFieldFill = 0xF9;

// Returns on Enter with the edited text (at most max characters).
void LineInput(std::string& text, uint8_t max);

}  // namespace qb
