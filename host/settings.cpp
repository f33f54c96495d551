#include <cstdlib>
#include <string>

#include "host/frontend.h"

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
  return s;
}

}  // namespace host
