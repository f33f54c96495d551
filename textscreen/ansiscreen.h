// The ANSI interpreter: a byte stream with escape sequences becomes
// characters and colours written straight into colour text memory at the
// interpreter's own cursor. It never scrolls; rows below 25 land in the text
// memory after the visible page, so a long article is laid out in full.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qb::AnsiScreen {

// The interpreter's state: one instance for the whole run.
extern uint16_t cursorColumn;  // 1-based
extern uint16_t cursorRow;     // 1-based, may pass 25
extern uint16_t highestRow;    // highest cursorRow after a written byte
extern uint16_t videoSegment;
extern uint8_t escapeState;    // 0 text, 1 escape seen, 2 reading parameters
extern uint8_t savedColumn, savedRow;
extern std::string paramText;  // digits and ';' only, at most 255

// The state above as a fresh process has it (before Initialise).
void Reset();
void Initialise();
void MoveCursor(uint8_t column, uint8_t row);
// Feeds the bytes of a string of up to 255 bytes (longer text is cut).
void WriteText(std::string_view text);
// Feeds text as a run of words, each as WriteText would take it (a word
// ends after a space or an 'm', or at the text's end; none may be longer
// than 255 bytes), up to the end of the first word after which highestRow
// is at rowLimit or beyond. Returns the bytes taken.
size_t WriteWords(std::string_view text, uint16_t rowLimit);
void FeedByte(uint8_t b);

}  // namespace qb::AnsiScreen
