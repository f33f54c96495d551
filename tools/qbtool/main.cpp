// qbtool: the developers' tool. Each subcommand is a small program of its own.
#include <cstdio>
#include <cstring>

#include "host/runner.h"
#include "tools/qbtool/commands.h"
#include "tools/qbtool/program_end.h"

namespace {

struct Command {
  const char* name;
  const char* usage;
  const char* summary;
  int (*run)(int argc, char** argv);
  bool onThePc;  // runs as a program on the virtual PC, in a front end
};

const Command kCommands[] = {
    {"testcard", "testcard", "text-mode test card: characters, colours, boxes, blink, fade, smooth scroll (Esc ends)",
     qbtool::TestCardMain, true},
    {"ansi", "ansi FILE [--png OUT] [--raw OUT] [--font FONTFILE N]",
     "lay out an ANSI file on the text surface as an article is; prints highestRow", qbtool::AnsiMain, false},
    {"article", "article KEY LIMIT [--png OUT] [--raw OUT]",
     "render one article of qb-04.004 (in the current directory) as the viewer does", qbtool::ArticleMain, false},
    {"font", "font FILE N --png OUT", "sheet of character set N of a font file: all 256 characters, text, frames",
     qbtool::FontMain, false},
    {"module", "module FILE --wav OUT --seconds N [--card T --rate R]",
     "play a music module through the sound kit on an emulated card (default 4 at 44100 Hz) into a WAV file",
     qbtool::ModuleMain, false},
    {"fm", "fm SONGFILE --wav OUT --seconds N", "play an HSC song on the AdLib chip of a headless PC into a WAV file",
     qbtool::FmMain, false},
    {"cfg", "cfg FILE", "show a SOUND.CFG in words", qbtool::CfgMain, false},
    {"gif", "gif FILE [--png OUT] [--raw OUT]",
     "draw a GIF on the 640x480 surface as the title picture is (no click); prints errorCode", qbtool::GifMain, false},
    {"datapic", "datapic FILE OFFSET [--png OUT] [--raw OUT]",
     "show the picture stored at OFFSET of a data file in mode 13h; --raw writes the 64 KB at A000",
     qbtool::DataPicMain, false},
    {"icon", "icon FILE SIZE --png OUT",
     "the GIF drawn as the title picture, scaled into a SIZE x SIZE icon (transparent above and below)",
     qbtool::IconMain, false},
};

void Usage(FILE* out) {
  std::fprintf(out, "usage: qbtool COMMAND [ARGS]\n\ncommands:\n");
  for (const Command& c : kCommands) std::fprintf(out, "  %-22s %s\n", c.usage, c.summary);
  std::fprintf(out,
               "\nhost settings: QB_FRONTEND=window|terminal|headless, QB_SCALE=N, QB_FULLSCREEN=1,\n"
               "QB_AUDIO=0, and for headless runs QB_KEYS=\"Down Enter 'text' wait:500 Esc\",\n"
               "QB_SCREENSHOT=FILE.png\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help")) {
    Usage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.name) != 0) continue;
    if (c.onThePc) return host::RunProgram("qbtool", c.run, argc - 1, argv + 1);
    // Code of the programs that ends the program where a command did not
    // look for it ends the command, with the reason said.
    try {
      return c.run(argc - 1, argv + 1);
    } catch (const pc::ProgramExit& e) {
      const int code = qbtool::ReportEnd(e);
      if (pc::Booted()) pc::PowerOff();
      return code;
    }
  }
  std::fprintf(stderr, "qbtool: unknown command \"%s\"\n\n", argv[1]);
  Usage(stderr);
  return 2;
}
