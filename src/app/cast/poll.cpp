// The tick's cast step.
#include "app/cast/state.hpp"
#include "app/core/services.hpp"

namespace veknative::app {

void poll_cast_centre(CastSlice& cast, CastCentre& centre, bool centre_page_open, std::uint64_t now_secs) {
  if (centre_page_open && now_secs > cast.cast_poll_secs) {
    cast.cast_poll_secs = now_secs;
    centre.refresh_cast_centre();
  }
  if (now_secs > cast.receiver_poll_secs) {
    cast.receiver_poll_secs = now_secs;
    centre.check_receiver_window();
  }
}

}  // namespace veknative::app
