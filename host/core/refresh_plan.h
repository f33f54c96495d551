// How often the PC retraces on this host (QB_REFRESH=host|70): at the VGA's
// own 70 Hz, or following the display the picture goes to, once per refresh
// or per whole number of refreshes on fast displays, so that every frame the
// program makes is shown and each for equally long.
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct RefreshPlan {
  // The retrace's rate at power-on: retraceHz / perRetrace.
  int64_t retraceHz = 70;
  int64_t perRetrace = 1;
  // The retrace keeps in step with the display as it reports its refreshes
  // (a window); displayHz is its rate, 0 when it is to be measured.
  bool followsDisplay = false;
  int64_t displayHz = 0;
};

// `setting` is QB_REFRESH ("host", "70" or empty: host unless the display
// runs at 70 Hz); `displayHz` the display's rate, 0 when unknown;
// `reportsRefreshes` whether the front end can say when the display
// refreshed, so that an unknown rate can be measured (else the PC keeps
// 70 Hz). False with the reason for a setting it does not know.
bool ChooseRefresh(const std::string& setting, int displayHz, bool reportsRefreshes, RefreshPlan& plan,
                   std::string* error);

}  // namespace host
