/*
 * Turns the refresh setting and the display's rate into a retrace plan; a rejected setting leaves
 * the caller's plan untouched.
 */
#include "host/core/refresh_plan.h"

#include "pc/devices/refresh.h"

namespace host {

bool ChooseRefresh(const std::string& setting, int displayHz, bool reportsRefreshes, RefreshPlan& plan,
                   std::string* error) {
  if (!setting.empty() && setting != "host" && setting != "70") {
    if (error) *error = "QB_REFRESH must be host or 70, not \"" + setting + "\"";
    return false;
  }
  plan = RefreshPlan{};
  // An explicit "host" gets past this even at 70 Hz, so it can still follow the display.
  if (setting == "70" || (setting.empty() && displayHz == pc::RefreshClock::kVgaHz)) return true;
  if (displayHz > 0) {
    plan.retraceHz = plan.displayHz = displayHz;
    plan.perRetrace = pc::RefreshesPerRetrace(displayHz);
  }
  plan.followsDisplay = reportsRefreshes;
  return true;
}

}  // namespace host
