// Updates of the program: the updater's settings, the offer and its About dialog, and the other
// copies of the program on the search path: the feature's record.
#pragma once

#include <string>
#include <vector>

#include "app/frame_state.hpp"
#include "app/window/layers.hpp"

namespace veknative::app {

struct UpdateSlice {
  UpdaterSettings updater_settings;
  std::vector<std::string> earlier_copies;  // other copies of the program ahead on the search path
  bool update_overlay_open = false;     // the About dialog
  UpdateState update_state;
};

}  // namespace veknative::app
