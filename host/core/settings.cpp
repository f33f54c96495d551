/*
 * Reads the QB_* environment variables into a HostSettings. An unset variable and an empty one
 * count the same and leave the defaults in place.
 */
#include "host/core/settings.h"

#include <cstdlib>
#include <string>

namespace host {

HostSettings HostSettings::FromEnvironment() {
  HostSettings s;
  auto get = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v ? v : "";
  };
  s.frontEnd = get("QB_FRONTEND");
  if (const std::string scale = get("QB_SCALE"); !scale.empty()) s.scale = std::atoi(scale.c_str());
  if (get("QB_AUDIO") == "0") s.audio = false;
  if (get("QB_AUDIO") == "null") s.nullAudio = true;
  if (get("QB_FULLSCREEN") == "1") s.fullscreen = true;
  s.refresh = get("QB_REFRESH");
  s.terminalGraphics = get("QB_TERMINAL_GRAPHICS");
  if (const std::string hz = get("QB_DISPLAY_HZ"); !hz.empty()) {
    char* end = nullptr;
    const long v = std::strtol(hz.c_str(), &end, 10);
    // The whole text has to be a number from 1 to 1000: "60" gives 60, "60Hz" and "0" give -1.
    s.displayHz = (*end == 0 && v >= 1 && v <= 1000) ? int(v) : -1;  // -1: not a rate
  }
  return s;
}

}  // namespace host
