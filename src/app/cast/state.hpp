// Casting from the main window: the pending offer of pages, the choice of display and the cast
// service's mode, as the feature's record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/cast_road.hpp"
#include "toolkit/render.hpp"

namespace veknative::app {

// The choice of cast target while more than one display qualifies.
struct CastChoice {
  std::vector<DisplayInfo> targets;
  std::string selected;  // display id
  CastContent content;
};

// A pending offer to cast pages, shown by the composer dock until it is confirmed or cancelled.
struct CastOffer {
  std::uint64_t id = 0;                          // unique within the run
  std::optional<toolkit::ImageHandle> thumbnail;  // the first page's picture
  std::vector<CastPage> pages;
  std::string label;  // "将投 {pages} 页到 {display}"
};

struct CastSlice {
  std::optional<CastChoice> cast_choice;
  std::optional<std::string> last_cast_display;          // the display of the last choice started
  std::optional<CastOffer> cast_offer;                   // pages offered for casting
  std::optional<CastMonitor> cast_second_screen_target;  // picked when the offer was made
  bool cast_second_screen = false;                       // cast pages to the second screen as well
  std::uint8_t cast_service_mode = 0;
  std::uint64_t cast_poll_secs = 0;
};

}  // namespace veknative::app
