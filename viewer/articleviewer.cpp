#include "viewer/articleviewer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "pc/services/crt.h"
#include "pc/services/dosfile.h"
#include "pc/services/ports.h"
#include "textscreen/ansiscreen.h"

namespace qb {

namespace {

constexpr uint16_t kCrtcIndex = 0x3D4, kInputStatus = 0x3DA;
constexpr uint8_t kVerticalRetrace = 0x08;
constexpr int kPixelRowsPerTextRow = 16;
constexpr int kVisibleRows = 25;
constexpr char kEsc = 27, kEnter = 13, kSpace = 32;
constexpr uint8_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51;
constexpr uint8_t kFormFeed = 12;
constexpr size_t kMaxChunk = 255;

void Check(int result) {
  if (result != pc::dos::kOk) pc::dos::IoErrorReport(result, kArticleFile);
}

// Adds to the velocity, holding it at the ends of its 8-bit range.
int8_t AddVelocity(int8_t velocity, int delta) {
  return int8_t(std::clamp(int(velocity) + delta, -128, 127));
}

// Finds the marker line; false when the file ends first.
bool FindArticle(pc::dos::TextFile& file, std::string_view marker) {
  std::string line;
  while (!file.Eof()) {
    // The lines whole in the buffer in one step; then the one across its
    // end, after the same check for the end of the text (which refills only
    // a buffer used up).
    if (file.SkipToLine(marker)) return true;
    if (file.Eof()) break;
    Check(file.ReadLine(line));
    if (line == marker) return true;
  }
  return false;
}

// The viewer's own row advance at a line end.
void NextRow() {
  AnsiScreen::cursorRow = uint16_t(AnsiScreen::cursorRow + 1);
  AnsiScreen::cursorColumn = 1;
}

// Past the line end at the CR, as after the line's last word.
void EndLine(pc::dos::TextFile& file) {
  if (file.Eoln() && !file.Eof()) {
    std::string lineEnd;
    Check(file.ReadLine(lineEnd));  // at the CR: takes it and a LF right after it
    NextRow();
  }
}

// The words of a line whose CR is in the buffer, taken as the loop below
// takes them a word at a time (its first byte is a character even when it
// is a CR, and every word ends at the line's end), in one call; false, with
// nothing done, for a line that has a form feed (left out of words) or a
// word longer than the loop keeps.
bool RenderLine(pc::dos::TextFile& file, int16_t lineLimit) {
  const std::string_view ahead = file.Buffered();
  if (ahead.size() < 2 || lineLimit <= 0) return false;
  const auto* cr = static_cast<const char*>(std::memchr(ahead.data() + 1, '\r', ahead.size() - 1));
  if (!cr) return false;
  const std::string_view line = ahead.substr(0, size_t(cr - ahead.data()));
  if (std::memchr(line.data(), kFormFeed, line.size())) return false;
  if (line.size() > kMaxChunk) {
    size_t word = 0;
    for (const char c : line) {
      if (++word > kMaxChunk) return false;
      if (c == ' ' || c == 'm') word = 0;
    }
  }
  const size_t taken = AnsiScreen::WriteWords(line, uint16_t(lineLimit));
  file.Skip(taken);
  if (taken < line.size()) return true;  // stopped at the limit, inside the line
  if (line.size() + 1 == ahead.size()) {
    EndLine(file);  // the CR ends the buffer: whether a LF follows is read
  } else {
    file.Skip(ahead[line.size() + 1] == '\n' ? 2 : 1);  // the CR and a LF right after it
    NextRow();
  }
  return true;
}

void Render(pc::dos::TextFile& file, int16_t lineLimit) {
  pc::crt::TextColor(7);
  pc::crt::TextBackground(0);
  AnsiScreen::highestRow = 0;
  AnsiScreen::MoveCursor(1, 1);
  for (;;) {
    if (file.Eof() || int(AnsiScreen::highestRow) >= int(lineLimit)) break;
    if (RenderLine(file, lineLimit)) continue;
    // A chunk is a word: it ends after a space, after the 'm' of a colour
    // sequence, or at the end of the line. (A local array: the compiler
    // knows its stores leave the file's state alone.)
    char chunk[kMaxChunk];
    size_t length = 0;
    for (bool ended = false; !ended;) {
      // The characters whose next byte is in the buffer too are read from it
      // in place (ReadChar and Eoln would not refill for them).
      const std::string_view ahead = file.Buffered();
      size_t taken = 0;
      while (!ended && taken + 1 < ahead.size()) {
        const char c = ahead[taken++];
        if (uint8_t(c) != kFormFeed && length < kMaxChunk) chunk[length++] = c;
        ended = ahead[taken] == '\r' || c == ' ' || c == 'm';
      }
      file.Skip(taken);
      if (ended) break;
      char c;
      Check(file.ReadChar(c));
      if (uint8_t(c) != kFormFeed && length < kMaxChunk) chunk[length++] = c;
      ended = file.Eoln() || c == ' ' || c == 'm';
    }
    AnsiScreen::WriteText(std::string_view(chunk, length));
    EndLine(file);
  }
}

void WaitForEsc(char key) {
  (void)key;  // the key read after rendering does not count
  while (pc::crt::ReadKey() != kEsc) {
  }
}

void Scroll(char key) {
  const int32_t maxOffset = (int32_t(AnsiScreen::highestRow) - kVisibleRows) * kPixelRowsPerTextRow;
  int32_t offset = 0;
  int8_t velocity = 0;
  uint8_t frameCount = 0;
  do {
    ScrollStep(uint16_t(offset));
    uint8_t scan = 0;
    if (pc::crt::KeyPressed()) {
      key = pc::crt::ReadKey();
      if (key == 0) scan = uint8_t(pc::crt::ReadKey());
    }
    if (key == kEnter || key == kSpace) velocity = 0;
    switch (scan) {
      case kHome:
        velocity = 0;
        offset = 0;
        break;
      case kEnd:
        velocity = 0;
        offset = maxOffset;
        break;
      case kUp:
        velocity = -4;
        break;
      case kDown:
        velocity = 4;
        break;
      case kPgUp:
        velocity = AddVelocity(velocity, offset > 160 ? -16 : -6);
        break;
      case kPgDn:
        velocity = AddVelocity(velocity,
                               offset < (int32_t(AnsiScreen::highestRow) - 30) * kPixelRowsPerTextRow ? 16 : 6);
        break;
      default:
        break;
    }
    offset += velocity;
    if (++frameCount == 3) {
      frameCount = 0;
      if (velocity > 0)
        --velocity;
      else if (velocity < 0)
        ++velocity;
    }
    if (offset > maxOffset) {
      offset = maxOffset;
      velocity = int8_t(-(velocity / 2));
    }
    if (offset < 0) {
      offset = 0;
      velocity = int8_t(-(velocity / 2));
    }
  } while (key != kEsc);
}

}  // namespace

void ScrollStep(uint16_t y) {
  const uint16_t start = uint16_t((y / kPixelRowsPerTextRow) * 80);
  pc::OutW(kCrtcIndex, uint16_t((start & 0xFF00) | 0x0C));
  pc::OutW(kCrtcIndex, uint16_t(((start & 0x00FF) << 8) | 0x0D));
  while (!(pc::In(kInputStatus) & kVerticalRetrace)) {
  }
  pc::OutW(kCrtcIndex, uint16_t(((y % kPixelRowsPerTextRow) << 8) | 0x08));
  while (pc::In(kInputStatus) & kVerticalRetrace) {
  }
}

bool RenderArticle(std::string_view marker, int16_t lineLimit) {
  pc::dos::TextFile file;
  Check(file.Open(kArticleFile));
  const bool found = FindArticle(file, marker);
  if (found) Render(file, lineLimit);
  Check(file.Close());
  return found;
}

void ShowArticle(std::string_view marker, int16_t lineLimit) {
  if (!RenderArticle(marker, lineLimit)) {
    // Not in this article file: say so rather than search forever.
    pc::crt::TextColor(7);
    pc::crt::TextBackground(0);
    pc::crt::GotoXY(1, 1);
    pc::crt::Write("This article is not in this issue. Press Esc to go back.");
    WaitForEsc(0);
  } else {
    char key = pc::crt::KeyPressed() ? pc::crt::ReadKey() : 0;
    if (AnsiScreen::highestRow > kVisibleRows)
      Scroll(key);
    else
      WaitForEsc(key);
  }
  if (pc::crt::KeyPressed()) pc::crt::ReadKey();  // one byte: of an extended key its 0 only
  ScrollStep(0);
}

}  // namespace qb
