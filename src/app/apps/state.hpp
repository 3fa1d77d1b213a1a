// The apps surface: its launcher panel, the open page and the hub's tab: the feature's record.
#pragma once

#include <cstdint>

namespace veknative::app {

struct AppsSlice {
  std::uint8_t apps_page = 255;  // 255: no page of the apps surface is open
  bool apps_page_loaded = false;
  std::uint8_t hub_tab = 0;
};

}  // namespace veknative::app
