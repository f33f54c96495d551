/*
 * Edits a string in place while keeping a field on the console in step with it. Every edit changes
 * the string and redraws only from the edit point, using cursor moves relative to the current
 * place. This works only while pos, the 1-based place in the text, and the console cursor move
 * together, and pos stays between 1 and one past the text's end.
 */
#include "textscreen/lineinput.h"

#include "pc/services/bios.h"
#include "pc/services/crt.h"

namespace qb {

uint8_t insertMode = 1;
void ResetLineInput() { insertMode = 1; }

namespace {

constexpr uint16_t kUnderline = 0x0607, kBlock = 0x0007;
constexpr char kBackspace = 8, kEnter = 13, kEsc = 27;
constexpr uint8_t kHome = 0x47, kLeft = 0x4B, kRight = 0x4D, kEnd = 0x4F, kInsert = 0x52, kDelete = 0x53;

void SetCursorShape(uint16_t cx) {
  pc::Registers r;
  r.ax = 0x0100;
  r.cx = cx;
  pc::Intr(0x10, r);
}

// Moves the console cursor along its row by `by` places.
void Move(int by) { pc::crt::GotoXY(pc::crt::WhereX() + by, pc::crt::WhereY()); }

void Fill(int count) {
  for (int i = 0; i < count; ++i) pc::crt::Write(char(kFieldFill));
}

// Rewrites the text from pos (1-based) on, then one fill character for the
// place freed, and puts the cursor back on pos.
void RewriteAfterDelete(const std::string& text, size_t pos) {
  // The cursor must already stand on pos. Deleting b from abcd at pos 2 writes cd and one fill,
  // then moves back 3.
  const std::string rest = text.substr(pos - 1);
  pc::crt::Write(rest);
  Fill(1);
  Move(-int(rest.size()) - 1);
}

}  // namespace

void LineInput(std::string& text, uint8_t max) {
  // Cutting first keeps the fill count below from going negative. With max 8 and abc, five fills
  // are written, the cursor goes back five and pos becomes 4.
  if (text.size() > max) text.resize(max);
  pc::crt::Write(text);
  Fill(int(max - text.size()));
  Move(-int(max - text.size()));
  size_t pos = text.size() + 1;

  char key;
  do {
    key = pc::crt::ReadKey();
    // Unsigned, so characters above 127 pass the test for printable ones even where char is
    // signed.
    const uint8_t code = uint8_t(key);
    if (key == 0) {
      // An extended key arrives as 0 and then its scan code. The second byte is not stored in key,
      // so it cannot end the loop as Enter.
      switch (uint8_t(pc::crt::ReadKey())) {
        case kLeft:
          if (pos > 1) --pos, Move(-1);
          break;
        case kRight:
          if (pos <= text.size()) ++pos, Move(1);
          break;
        case kHome:
          // The distance depends on the old pos, so the move comes before the assignment; End does
          // the same.
          if (pos > 1) Move(-int(pos - 1)), pos = 1;
          break;
        case kEnd:
          if (pos <= text.size()) Move(int(text.size() + 1 - pos)), pos = text.size() + 1;
          break;
        case kInsert:
          insertMode = insertMode ? 0 : 1;
          SetCursorShape(insertMode ? kUnderline : kBlock);
          break;
        case kDelete:
          if (pos <= text.size()) {
            text.erase(pos - 1, 1);
            RewriteAfterDelete(text, pos);
          }
          break;
        default:
          break;
      }
    } else if (code >= 32) {
      if (insertMode) {
        if (text.size() < max) {
          text.insert(pos - 1, 1, key);
          const std::string rest = text.substr(pos - 1);
          pc::crt::Write(rest);
          // Back to just after the new character: b put into ac at pos 2 writes bc and steps back
          // 1, leaving pos 3.
          Move(-int(rest.size()) + 1);
          ++pos;
        }
      } else if (text.size() < max || pos <= max) {
        pc::crt::Write(key);
        if (pos == text.size() + 1)
          text.push_back(key);
        else
          text[pos - 1] = key;
        ++pos;
      }
    } else if (key == kBackspace) {
      if (pos > 1) {
        Move(-1);
        --pos;
        text.erase(pos - 1, 1);
        RewriteAfterDelete(text, pos);
      }
    } else if (key == kEsc) {
      if (!text.empty()) {
        Move(-int(pos - 1));
        Fill(int(text.size()));
        Move(-int(text.size()));
        pos = 1;
        text.clear();
      }
    }
  } while (key != kEnter);

  // Only the shape is put back; insertMode keeps its value for the next call.
  if (!insertMode) SetCursorShape(kUnderline);
}

}  // namespace qb
