/*
 * Turns a plan into a powered PC and a finished run of the program's main. Boot builds the machine
 * from MachineConfig's result and hooks its console to standard output, and RunMain maps each
 * exception it catches to an exit code. AttachLink and Utf8Lines serve the front end: one ties its
 * link to the machine, the other converts kept text for the host.
 */
#include "host/core/run_plan.h"

#include <cstdio>

#include "host/core/cp437.h"
#include "pc/services/program.h"

namespace host {

namespace {

void Echo(uint8_t c, bool byLine) {
  if (c == '\r') return;
  if (c == '\n') {
    std::fputc('\n', stdout);
  } else if (c >= 0x20 || c == '\t') {
    std::fputs(Cp437ToUtf8(c), stdout);
  }
  if (!byLine || c == '\n') std::fflush(stdout);
}

}  // namespace

pc::MachineConfig RunPlan::MachineConfig() const {
  pc::MachineConfig config;
  config.time = time;
  config.refreshHz = refresh.retraceHz;
  config.refreshesPerRetrace = refresh.perRetrace;
  config.followsDisplay = refresh.followsDisplay;
  config.displayHz = refresh.displayHz;
  config.soundAheadOfWall = soundAheadOfWall;
  config.wallAtFramesOnly = wallAtFramesOnly;
  return config;
}

pc::Machine& RunPlan::Boot() const {
  pc::Machine& machine = pc::Boot(MachineConfig());
  // Captures a copy of the flag and not the plan, so the echo does not depend on how long this
  // RunPlan lives.
  machine.consoleEcho = [byLine = echoByLine](uint8_t c) { Echo(c, byLine); };
  return machine;
}

int RunPlan::RunMain() const {
  try {
    return main(argc, argv);
  } catch (const pc::ProgramExit& e) {
    return e.code;
  } catch (const pc::HostQuit&) {
    return 0;
  } catch (const pc::InputExhausted&) {
    // Flushed first, so that the program's buffered output comes out ahead of the message on
    // stderr.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: the scripted keys (QB_KEYS) ran out while the program waited for one (%s; %s)\n",
                 title, headlessBecause,
                 "QB_FRONTEND=window or QB_FRONTEND=terminal chooses a front end that reads the keyboard");
    return kInputExhaustedExit;
  }
}

void AttachLink(pc::Machine& machine, pc::HostLink& link, bool audio) {
  link.audioRate = pc::Audio::kRate;
  link.audioWanted = audio;
  machine.AttachHost(&link);
}

std::vector<std::string> Utf8Lines(const std::vector<std::string>& cp437) {
  std::vector<std::string> lines;
  lines.reserve(cp437.size());
  for (const std::string& line : cp437) {
    std::string text;
    for (const char c : line) text += Cp437ToUtf8(uint8_t(c));
    lines.push_back(std::move(text));
  }
  return lines;
}

}  // namespace host
