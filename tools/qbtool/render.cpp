// qbtool ansi and qbtool article: lay text out on the text surface as the
// viewer does before it scrolls, and show the result.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "host/headless/headless.h"
#include "pc/services/bios.h"
#include "pc/services/crt.h"
#include "pc/services/dosfile.h"
#include "pc/machine/machine.h"
#include "pc/services/memory.h"
#include "pc/services/program.h"
#include "textscreen/ansiscreen.h"
#include "tools/qbtool/commands.h"
#include "tools/qbtool/program_end.h"
#include "viewer/articleviewer.h"
#include "viewer/fonts.h"
#include "viewer/globals.h"

namespace qbtool {

namespace {

// An empty path means that output is not wanted, and a font number of -1 means no --font was
// given.
struct Outputs {
  std::string png, raw, fontFile;
  int fontNumber = -1;
};

// Parses [--png OUT] [--raw OUT] [--font FONTFILE N] from argv[first..].
bool ParseOutputs(int argc, char** argv, int first, bool allowFont, Outputs& out) {
  for (int i = first; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--png" && i + 1 < argc) {
      out.png = argv[++i];
    } else if (a == "--raw" && i + 1 < argc) {
      out.raw = argv[++i];
    } else if (allowFont && a == "--font" && i + 2 < argc) {
      out.fontFile = argv[++i];
      char* end = nullptr;
      out.fontNumber = int(std::strtol(argv[++i], &end, 10));
      if (*end || out.fontNumber < 0 || out.fontNumber > 6) {
        std::fprintf(stderr, "qbtool: font number must be 0..6\n");
        return false;
      }
    } else {
      std::fprintf(stderr, "qbtool: unexpected argument \"%s\"\n", a.c_str());
      return false;
    }
  }
  return true;
}

// A text surface just cleared by mode 3, and the interpreter as the viewer
// starts an article.
void FreshSurface() {
  // The console is watched from the moment of booting, so that ReportEnd has lines to quote if the
  // program ends during rendering.
  WatchConsole(pc::Boot(), false);
  pc::bios::SetVideoMode(3);
  qb::AnsiScreen::Initialise();
  pc::crt::TextColor(7);
  pc::crt::TextBackground(0);
  // Reset because WriteOutputs reports this as the extent of the text laid out.
  qb::AnsiScreen::highestRow = 0;
  qb::AnsiScreen::MoveCursor(1, 1);
}

// Prints the row count even when no file is asked for. The raw file comes first, so it may already
// exist when the PNG fails and the result is 1.
int WriteOutputs(const Outputs& out) {
  std::printf("highestRow=%u\n", unsigned(qb::AnsiScreen::highestRow));
  if (!out.raw.empty()) {
    std::ofstream raw(out.raw, std::ios::binary);
    // Dumps the whole of text memory, characters with their attributes, however few rows the text
    // filled.
    raw.write(reinterpret_cast<const char*>(pc::TextMemoryPointer()), pc::kTextMemoryBytes);
    if (!raw) {
      std::fprintf(stderr, "qbtool: cannot write %s\n", out.raw.c_str());
      return 1;
    }
  }
  if (!out.png.empty()) {
    auto state = std::make_unique<pc::DisplayState>();
    pc::PC().CaptureDisplay(*state);
    // The captured display state is changed, not the PC: the picture has to start at the first row
    // of text memory, with no smooth-scroll offset and no cursor.
    state->startAddress = 0;
    state->presetRowScan = 0;
    state->cursorHidden = true;
    state->frame = 0;  // blinking cells shown in their colours
    pc::Frame frame;
    // Composes all rows of the text surface rather than the part a screen would show.
    pc::ComposeTextPage(*state, pc::kTextSurfaceRows, frame);
    std::string error;
    if (!host::WritePng(frame, out.png, &error)) {
      std::fprintf(stderr, "qbtool: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}

// Loads a set of a font file given by host path: the file is read through
// the DOS layer from its own directory, as the viewer reads its font file.
bool LoadFontFile(const Outputs& out) {
  // Without --font the number is still -1, and the font set up with the video mode stays.
  if (out.fontNumber < 0) return true;
  namespace fs = std::filesystem;
  const fs::path path(out.fontFile);
  if (!fs::is_regular_file(path)) {
    std::fprintf(stderr, "qbtool: no font file %s\n", out.fontFile.c_str());
    return false;
  }
  const fs::path saved = pc::dos::IssueDirectory();
  // The process id in the name keeps simultaneous runs of the tool out of each other's folder.
  const fs::path tmp = fs::temp_directory_path() / ("qbtool-font-" + std::to_string(getpid()));
  fs::create_directories(tmp);
  // LoadFont is given no path, so the user's file, whatever its name, is copied under the name the
  // viewer uses.
  fs::copy_file(path, tmp / qb::kFontFile, fs::copy_options::overwrite_existing);
  pc::dos::SetIssueDirectory(tmp);
  // The set is chosen through this global, which must be written before LoadFont runs.
  qb::fontNumber = uint16_t(out.fontNumber);
  qb::LoadFont();
  // The issue directory is put back before the temporary folder it pointed to disappears.
  pc::dos::SetIssueDirectory(saved);
  fs::remove_all(tmp);
  return true;
}

}  // namespace

// Returns 2 for a bad command line, 1 for an unreadable file, and otherwise the program's own exit
// code or the result of writing the outputs.
int AnsiMain(int argc, char** argv) {
  Outputs out;
  if (argc < 2 || !ParseOutputs(argc, argv, 2, true, out)) {
    std::fprintf(stderr, "usage: qbtool ansi FILE [--png OUT] [--raw OUT] [--font FONTFILE N]\n");
    return 2;
  }
  // Opened directly on the host before the PC is booted, so a missing file needs no power-off.
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "qbtool: cannot open %s\n", argv[1]);
    return 1;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  FreshSurface();
  try {
    if (!LoadFontFile(out)) return 1;
    // The text goes in as pieces of at most 255 bytes, cut without regard to line ends: 600 bytes
    // become 255, 255 and 90. An empty file writes nothing and leaves the fresh surface.
    for (size_t at = 0; at < bytes.size(); at += 255) qb::AnsiScreen::WriteText(std::string_view(bytes).substr(at, 255));
  } catch (const pc::ProgramExit& e) {
    // ReportEnd looks at the running PC's error reports, so it has to come before PowerOff.
    const int code = ReportEnd(e);
    pc::PowerOff();
    return code;
  }
  const int code = WriteOutputs(out);
  pc::PowerOff();
  return code;
}

// Shares the surface and output steps with AnsiMain, but the text comes from the viewer's own
// article file, looked up by key, and no font option is taken.
int ArticleMain(int argc, char** argv) {
  Outputs out;
  if (argc < 3 || !ParseOutputs(argc, argv, 3, false, out)) {
    std::fprintf(stderr, "usage: qbtool article KEY LIMIT [--png OUT] [--raw OUT]\n");
    return 2;
  }
  char* end = nullptr;
  const long limit = std::strtol(argv[2], &end, 10);
  // These are the bounds of int16_t, so the cast in the RenderArticle call keeps the value.
  if (*end || limit < -32768 || limit > 32767) {
    std::fprintf(stderr, "qbtool: LIMIT must be a number\n");
    return 2;
  }
  FreshSurface();
  try {
    // A false result means the key was not found; a failure that ends the program arrives as
    // ProgramExit instead.
    if (!qb::RenderArticle(qb::ArticleMarker(argv[1]), int16_t(limit))) {
      std::fprintf(stderr, "qbtool: %s has no article %s\n", qb::kArticleFile, argv[1]);
      return 1;
    }
  } catch (const pc::ProgramExit& e) {
    const int code = ReportEnd(e);  // outside an issue: qb-04.004 not found
    pc::PowerOff();
    return code;
  }
  const int code = WriteOutputs(out);
  pc::PowerOff();
  return code;
}

}  // namespace qbtool
