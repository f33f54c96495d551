// What a terminal sends: its answers to the start-up queries and the keys
// typed, as arbitrary bytes. Byte 0 cuts the input into reads (its low four
// bits: every how many bytes a read ends, 0: one read), byte 1 the terminal's
// size in cells. The answers are taken read by read, the picture laid out
// and painted for the cell size they give, then every byte goes to the key
// decoder, the reads 20 ms apart so lone Escs settle.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/qbfuzz.h"
#include "host/terminal/terminal_graphics.h"
#include "host/terminal/terminal_keys.h"
#include "host/terminal/terminal_pixels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  pc::Machine& m = qbfuzz::Machine();
  const size_t step = (data[0] & 15) ? size_t(data[0] & 15) : size;
  const int cols = 1 + (data[1] & 15), rows = 1 + (data[1] >> 4);
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  host::TerminalAnswers answers;
  std::string pending;
  for (size_t at = 0; at < bytes.size(); at += step) {
    pending.append(bytes.substr(at, step));
    answers.Take(pending);
    qbfuzz::Check(pending.size() <= bytes.size(), "taking answers only removes bytes");
  }
  const bool told = answers.cellWidth > 0 || answers.cellHeight > 0;
  qbfuzz::Check(!told || host::PlausibleCell(answers.cellWidth, answers.cellHeight),
                "a cell size taken is one a terminal can have");

  int w = 0, h = 0;
  if (host::CellSize(cols, rows, 0, 0, answers.cellWidth, answers.cellHeight, w, h)) {
    host::PixelPainter painter(answers.kitty ? host::TerminalGraphics::Kitty : host::TerminalGraphics::Sixel);
    painter.SetColourRegisters(answers.colourRegisters > 0 ? answers.colourRegisters : 256);
    painter.Resize(cols, rows, w, h);
    qbfuzz::Check(painter.Width() <= cols * w && painter.Height() <= rows * h, "the picture fits the cells");
    pc::DisplayState s;
    m.CaptureDisplay(s);
    (void)painter.Paint(s);
  }

  host::TerminalKeyDecoder keys;
  std::vector<pc::KeyCode> out;
  pc::Nanos now = 0;
  for (size_t at = 0; at < bytes.size(); at += step, now += 20 * pc::kMillisecond) {
    keys.Flush(now, out);
    keys.Feed(bytes.substr(at, step), now, out);
  }
  keys.Flush(now + host::TerminalKeyDecoder::kEscTimeout, out);
  qbfuzz::Check(!keys.Deadline(), "nothing is pending once the Esc timeout has passed");
  qbfuzz::Check(out.size() <= bytes.size(), "no more keys than bytes");
  return 0;
}
