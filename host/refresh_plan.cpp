#include "host/refresh_plan.h"

#include "pc/refresh.h"

namespace host {

bool ChooseRefresh(const std::string& setting, int displayHz, RefreshPlan& plan, std::string* error) {
  if (!setting.empty() && setting != "host" && setting != "70") {
    if (error) *error = "QB_REFRESH must be host or 70, not \"" + setting + "\"";
    return false;
  }
  plan = RefreshPlan{};
  if (setting == "70" || displayHz <= 0 || displayHz == pc::RefreshClock::kVgaHz) return true;
  plan.displayHz = displayHz;
  plan.perRetrace = pc::RefreshesPerRetrace(displayHz);
  plan.followsDisplay = true;
  return true;
}

}  // namespace host
