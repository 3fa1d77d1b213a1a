// The apps surface: its launcher panel, the open page and the hub's tab: the feature's record.
#pragma once

#include <cstdint>

#include "app/core/named_values.hpp"

namespace veknative::app {

struct AppsSlice {
  AppsPage apps_page = kNoAppsPage;
  bool apps_page_loaded = false;
  std::uint8_t hub_tab = 0;
};

}  // namespace veknative::app
