// The text screen as text, for the page's copy of it that screen readers
// read, find in page finds and the reader can copy. Pure, so it tests
// outside a browser.
#pragma once

#include <string>

#include "pc/hostlink/display.h"

namespace host {

// Marks around a highlighted run of cells (the selected item of a menu).
constexpr char kMarkStart = '\x01';
constexpr char kMarkEnd = '\x02';

// The 25 visible rows in UTF-8, one a line, without their trailing blanks;
// runs of cells whose background is not the screen's most common one are
// between kMarkStart and kMarkEnd. Lines and boxes are drawn with blanks,
// which a screen reader need not read out. Empty outside text mode.
std::string ScreenText(const pc::DisplayState& state);

}  // namespace host
