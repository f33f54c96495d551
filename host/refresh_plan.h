// How often the PC retraces on this host (QB_REFRESH=host|70): at the VGA's
// own 70 Hz, or following the display the picture goes to, once per refresh
// or per whole number of refreshes on fast displays, so that every frame the
// program makes is shown and each for equally long.
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct RefreshPlan {
  int64_t displayHz = 70;   // the display's refreshes a second
  int64_t perRetrace = 1;   // refreshes each retrace takes
  bool followsDisplay = false;
  double RetraceHz() const { return double(displayHz) / double(perRetrace); }
};

// `setting` is QB_REFRESH ("host", "70" or empty: host unless the display
// runs at 70 Hz); `displayHz` the display's rate, 0 when unknown (then the
// PC keeps 70 Hz). False with the reason for a setting it does not know.
bool ChooseRefresh(const std::string& setting, int displayHz, RefreshPlan& plan, std::string* error);

}  // namespace host
