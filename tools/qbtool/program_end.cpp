/*
 * Remembers what a watched PC writes on its console and turns a program's end into a message and
 * an exit code. WatchConsole resets two file-wide strings and installs a tap that fills them;
 * ReportEnd reads them later, preferring the PC's latest error report. Watching another PC
 * therefore discards the earlier lines.
 */
#include "tools/qbtool/program_end.h"

#include <cstdio>
#include <string>

namespace qbtool {

namespace {

// The line being written and the last one ended, of the PC being watched.
std::string g_line, g_lastLine;

}  // namespace

void WatchConsole(pc::Machine& machine, bool echo) {
  g_line.clear();
  g_lastLine.clear();
  machine.consoleTap = [echo](uint8_t c) {
    if (echo && c != '\r') std::fputc(c, stdout);
    if (c == '\r' || c == '\n') {
      // The line feed after a carriage return finds an empty line and must not wipe the text just
      // kept.
      if (!g_line.empty()) g_lastLine = g_line;
      g_line.clear();
    } else if (c >= 0x20) {
      g_line += char(c);
    }
  };
}

int ReportEnd(const pc::ProgramExit& end) {
  if (end.code == 0) return 0;
  std::string why;
  if (pc::Booted() && !pc::PC().errorReports.empty()) why = pc::PC().errorReports.back();
  if (why.empty()) why = !g_line.empty() ? g_line : g_lastLine;
  if (why.empty()) why = "the program ended";
  std::fflush(stdout);
  std::fprintf(stderr, "qbtool: %s (exit code %d)\n", why.c_str(), end.code);
  return end.code;
}

}  // namespace qbtool
