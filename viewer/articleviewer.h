// Shows one article of the issue: found by its key in the article file,
// rendered through the ANSI interpreter into the tall text surface, then
// scrolled smoothly one pixel row at a time with inertia and a bounce at
// both ends, until Esc.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qb {

constexpr const char* kArticleFile = "qb-04.004";

// The line that opens an article in the article file, and the article key
// the menus pass: byte 0xFE, the key word, byte 0xFE.
inline std::string ArticleMarker(std::string_view key) { return "\xFE" + std::string(key) + "\xFE"; }

// Shows the article that begins after the line equal to `marker`, rendering
// it until `lineLimit` rows are reached; returns on Esc with the display
// start back at the top of the text surface.
void ShowArticle(std::string_view marker, int16_t lineLimit);

// Shows the text surface from pixel row y: the start address before the
// vertical retrace, the preset row scan during it.
void ScrollStep(uint16_t y);

// The rendering part of ShowArticle on its own: finds the article and lays
// it out. False (with nothing rendered) when the file lacks the marker.
bool RenderArticle(std::string_view marker, int16_t lineLimit);

}  // namespace qb
