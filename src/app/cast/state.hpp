// Casting from the main window: the pending offer of pages, the choice of display and the cast
// service's mode, as the feature's record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/cast_road.hpp"
#include "app/core/notice.hpp"
#include "toolkit/render/render.hpp"

namespace veknative::app {

// The choice of cast target while more than one display qualifies.
struct CastChoice {
  std::vector<DisplayInfo> targets;
  std::string selected;  // display id
  CastContent content;
};

// A pending offer to cast pages, shown by the composer dock until it is confirmed or cancelled.
struct CastOffer {
  std::uint64_t id = 0;                           // unique within the run
  std::optional<toolkit::ImageHandle> thumbnail;  // the first page's picture
  std::vector<CastPage> pages;
  NoticeText label;  // "Cast {count} pages to {display}", worded when drawn
};

struct CastSlice {
  std::optional<CastChoice> cast_choice;
  std::optional<std::string> last_cast_display;          // the display of the last choice started
  std::optional<CastOffer> cast_offer;                   // pages offered for casting
  std::optional<CastMonitor> cast_second_screen_target;  // picked when the offer was made
  bool cast_second_screen = false;                       // cast pages to the second screen as well
  std::optional<CastRemoteView> cast_remote;             // the session the remote steers
  std::optional<CastSnapshot> cast_snapshot;             // the cast centre page's copy of the stores
  std::optional<std::vector<bool>> picture_picker;       // one tick per picture of the session
  std::uint8_t cast_service_mode = 0;
  std::uint64_t cast_poll_secs = 0;  // the Unix second of the last cast centre refresh
  // The cast service has started with the window's services and taken its first look at its
  // stores (a receiver they ask for opened, a store that does not read named in the log).
  bool stores_looked_at = false;
};

struct Context;
// The cast centre page's copy of the stores anew, and the remote on the session this window casts
// (its own view of the page kept while it shows the same session; gone with that session). True
// when the page or the remote shows something the stores changed. A page the remote's picture was
// drawn for is kept in the deck on the sessions' lane.
bool refresh_cast_centre(CastSlice& cast, Context& context);
// The cast centre page's timer: the refresh, at most once per Unix second while the page is open.
// True when the page draws anything new: what the stores hold, or a time left that reads otherwise
// now than at the last refresh.
bool poll_cast_centre(CastSlice& cast, Context& context, bool centre_page_open, std::uint64_t now_secs);

}  // namespace veknative::app
