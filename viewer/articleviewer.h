// Shows one article of the issue: found by its key in the article file,
// rendered through the ANSI interpreter into the tall text surface, then
// scrolled smoothly one pixel row at a time with inertia and a bounce at
// both ends, until Esc.
#pragma once

#include <cstdint>

namespace qb {

constexpr const char* kArticleFile = "qb-04.004";

// Reads articleKey and articleLineLimit; returns on Esc with the display
// start back at the top of the text surface.
void ShowArticle();

// Shows the text surface from pixel row y: the start address before the
// vertical retrace, the preset row scan during it.
void ScrollStep(uint16_t y);

// The rendering part of ShowArticle on its own: finds the article and lays
// it out. False (with nothing rendered) when the file lacks the key.
bool RenderArticle();

}  // namespace qb
