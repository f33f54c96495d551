// Whether the terminal can draw pictures, and how: what it answers to the
// queries the terminal front end sends at start, and the choice made from
// that and QB_TERMINAL_GRAPHICS. Pure: bytes in, answers out.
#pragma once

#include <string>
#include <string_view>

namespace host {

enum class TerminalGraphics { Text, Sixel, Kitty };

// Sent once the terminal is in raw mode: the kitty graphics protocol's
// query (an image that is never stored), the cell size in pixels, the
// number of sixel colour registers (asked for 256 first), and the primary
// device attributes, which every terminal answers, last: once that answer
// is in, so are the others a terminal gives.
inline constexpr char kGraphicsQueries[] =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
    "\x1b[16t"
    "\x1b[?1;3;256S\x1b[?1;1;0S"
    "\x1b[c";

// The largest cell a terminal has (a large font on a dense screen) and the
// largest screen: a cell size beyond these is no answer, and the picture is
// never made larger, whatever a terminal or its window claims.
inline constexpr int kMaxCellWidth = 64, kMaxCellHeight = 128;
inline constexpr int kMaxScreenWidth = 7680, kMaxScreenHeight = 4320;

// What a terminal may send while it is asked (the answers, keys typed
// meanwhile): a terminal that sends more is not listened to further.
inline constexpr size_t kMaxAnswerBytes = 65536;

// A cell of w x h pixels is one a real terminal can have.
bool PlausibleCell(int w, int h);

// The cell's size in pixels: from the window's size in pixels (TIOCGWINSZ)
// where that gives a plausible cell, else as the terminal answered (`asked`,
// 0: not told). False, with w and h 0, when neither is plausible.
bool CellSize(int cols, int rows, int xpixel, int ypixel, int askedW, int askedH, int& w, int& h);

struct TerminalAnswers {
  bool deviceAttributes = false;  // the answer to ESC [ c came
  bool sixel = false;             // ... and lists attribute 4
  bool kitty = false;             // the graphics query was answered OK
  int cellWidth = 0, cellHeight = 0;  // pixels, 0: not told (or not plausible)
  int colourRegisters = 0;            // sixel colour registers, 0: not told

  // Takes the answers out of `bytes` (what the terminal sent since the
  // queries), leaving everything else there (keys typed meanwhile). An
  // answer cut off at the end stays in `bytes` for the next call.
  void Take(std::string& bytes);
};

// QB_TERMINAL_GRAPHICS: "kitty", "sixel", "text", or empty (ask the
// terminal). False for anything else.
bool ParseGraphicsSetting(std::string_view value, TerminalGraphics& forced, bool& ask);

// What to draw with: the forced choice, else the kitty protocol where the
// terminal answered its query, else sixel where it has it; text where the
// picture's size cannot be known (no cell size in pixels).
TerminalGraphics ChooseGraphics(bool ask, TerminalGraphics forced, const TerminalAnswers& answers,
                                bool cellSizeKnown);

}  // namespace host
