// qbtool font: a sheet of one character set of a font file as the text
// screen shows it: all 256 characters, ordinary text, box frames and shades.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>

#include "host/core/cp437.h"
#include "host/headless/headless.h"
#include "pc/services/bios.h"
#include "pc/services/dosfile.h"
#include "pc/machine/machine.h"
#include "pc/services/memory.h"
#include "pc/services/program.h"
#include "tools/qbtool/commands.h"
#include "tools/qbtool/program_end.h"
#include "viewer/fonts.h"
#include "viewer/globals.h"

namespace qbtool {

namespace {

namespace fs = std::filesystem;

constexpr int kColumns = 80;

void Put(int row, int col, uint8_t ch, uint8_t attr) {
  if (row < 1 || row > 25 || col < 1 || col > kColumns) return;
  uint8_t* cell = pc::TextMemoryPointer() + ((row - 1) * kColumns + (col - 1)) * 2;
  cell[0] = ch;
  cell[1] = attr;
}

// UTF-8 text at a place, as code page 437 characters.
void Write(int row, int col, std::string_view utf8, uint8_t attr) {
  const std::string s(utf8);
  for (size_t pos = 0; pos < s.size();) {
    const int code = host::UnicodeToCp437(host::DecodeUtf8(s, pos));
    Put(row, col++, uint8_t(code < 0 ? '?' : code), attr);
  }
}

// A frame from corner to corner; pieces are ┌ ─ ┐ │ └ ┘ in that order.
void Frame(int top, int left, int bottom, int right, const uint8_t (&p)[6], uint8_t attr) {
  for (int c = left + 1; c < right; ++c) {
    Put(top, c, p[1], attr);
    Put(bottom, c, p[1], attr);
  }
  for (int r = top + 1; r < bottom; ++r) {
    Put(r, left, p[3], attr);
    Put(r, right, p[3], attr);
  }
  Put(top, left, p[0], attr);
  Put(top, right, p[2], attr);
  Put(bottom, left, p[4], attr);
  Put(bottom, right, p[5], attr);
}

constexpr uint8_t kDouble[6] = {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC};
constexpr uint8_t kSingle[6] = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9};

const char* const kSample[] = {
    "The reader who opens this issue late at",
    "night will find our usual mix: letters",
    "from you, a long look at sound cards",
    "(\"which one, and why?\"), three reviews",
    "and a story. Prices are in dollars; the",
    "disk holds 1,440 KB -- 98% of it used.",
    "",
    "Zum Schluss: Grüße an Björn, Ça va?",
    "Quick jumps of a lazy fox, 0123456789.",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklm",
    "nopqrstuvwxyz !?.,;:'\"()[]{}<>+-*/=#&@%",
};

void DrawSheet(int number) {
  const char* name = qb::FontName(uint16_t(number));
  Write(1, 2, std::string("Font ") + std::to_string(number) + ": " + (name ? name : "?"), 0x0E);
  Write(1, 44, "MIXED Case Text, fine & legible?", 0x0F);

  // All 256 characters, a row of 16 per line.
  Frame(2, 1, 19, 35, kDouble, 0x0B);
  for (int code = 0; code < 256; ++code) Put(3 + code / 16, 3 + 2 * (code % 16), uint8_t(code), 0x07);

  // Ordinary text in a single frame with a divided heading.
  Frame(2, 37, 19, 80, kSingle, 0x03);
  Write(3, 39, "A Word From The Editors", 0x0F);
  Put(4, 37, 0xC3, 0x03);
  for (int c = 38; c < 80; ++c) Put(4, c, 0xC4, 0x03);
  Put(4, 80, 0xB4, 0x03);
  for (int i = 0; i < int(std::size(kSample)); ++i) Write(5 + i, 39, kSample[i], 0x07);
  Write(17, 39, "Under the frame: shades and blocks", 0x0A);
  Write(18, 39, "░░▒▒▓▓██▄▄▀▀▌▐ ■ ≡ ± ÷ ° αßΓπΣσµτΦΘΩδ", 0x0A);

  // A backdrop of shades and a table with crossings.
  for (int r = 20; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) Put(r, c, uint8_t(0xB0 + (c - 1) / 27), 0x01);
  Frame(20, 3, 24, 78, kDouble, 0x1F);
  for (int r = 21; r <= 23; ++r)
    for (int c = 4; c <= 77; ++c) Put(r, c, ' ', 0x1F);
  for (int r = 21; r <= 23; ++r) Put(r, 40, 0xBA, 0x1F);
  Put(20, 40, 0xCB, 0x1F);
  Put(24, 40, 0xCA, 0x1F);
  Put(22, 3, 0xCC, 0x1F);
  Put(22, 78, 0xB9, 0x1F);
  for (int c = 4; c <= 77; ++c) Put(22, c, c == 40 ? 0xCE : 0xCD, 0x1F);
  Write(21, 5, "THE QUICK BROWN FOX JUMPS OVER", 0x1F);
  Write(23, 5, "the quick brown fox jumps over", 0x1E);
  Write(21, 42, "Sound Blaster, Gravis & AdLib: 1997", 0x1F);
  Write(23, 42, "Müller, Peña, Æsop, ¿qué?, ¡olé!", 0x1E);
}

bool LoadSet(const std::string& file, int number) {
  const fs::path saved = pc::dos::IssueDirectory();
  const fs::path tmp = fs::temp_directory_path() / ("qbtool-fontsheet-" + std::to_string(getpid()));
  std::error_code ec;
  fs::create_directories(tmp, ec);
  if (!ec) fs::copy_file(file, tmp / qb::kFontFile, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::fprintf(stderr, "qbtool: %s: %s\n", file.c_str(), ec.message().c_str());
    fs::remove_all(tmp, ec);
    return false;
  }
  pc::dos::SetIssueDirectory(tmp);
  qb::fontNumber = uint16_t(number);
  bool ok = true;
  try {
    qb::LoadFont();
  } catch (const pc::ProgramExit& e) {
    ok = ReportEnd(e) == 0;
  }
  pc::dos::SetIssueDirectory(saved);
  fs::remove_all(tmp, ec);
  return ok;
}

}  // namespace

int FontMain(int argc, char** argv) {
  std::string png;
  int number = -1;
  if (argc == 5 && std::string_view(argv[3]) == "--png") {
    char* end = nullptr;
    number = int(std::strtol(argv[2], &end, 10));
    if (*end || end == argv[2]) number = -1;
    png = argv[4];
  }
  if (number < 0 || number > 6) {
    std::fprintf(stderr, "usage: qbtool font FILE N --png OUT   (N is 0..6; 6 is the built-in font)\n");
    return 2;
  }
  if (!fs::is_regular_file(argv[1])) {
    std::fprintf(stderr, "qbtool: no font file %s\n", argv[1]);
    return 1;
  }
  WatchConsole(pc::Boot(), false);
  pc::bios::SetVideoMode(3);
  pc::bios::SetCursorShape(0x20, 0);  // no cursor on the sheet
  if (!LoadSet(argv[1], number)) {
    pc::PowerOff();
    return 1;
  }
  DrawSheet(number);
  std::string error;
  const bool written = host::WritePng(host::Screenshot(), png, &error);
  pc::PowerOff();
  if (!written) {
    std::fprintf(stderr, "qbtool: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace qbtool
