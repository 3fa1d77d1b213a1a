// The cast centre page's refresh.
#include "app/cast/state.hpp"
#include "app/core/services.hpp"

namespace veknative::app {

void refresh_cast_centre(CastSlice& cast, CastCentre& centre) {
  CastSnapshot snapshot = centre.load_cast_snapshot();
  snapshot.service_mode = cast.cast_service_mode;
  cast.cast_snapshot = std::move(snapshot);
  // The remote follows the session this window casts while it is live.
  std::optional<CastRemoteView> stored;
  if (auto session = centre.cast_session()) stored = centre.open_deck_for_app(*session);
  if (!stored) {
    cast.cast_remote.reset();
    return;
  }
  if (cast.cast_remote && cast.cast_remote->session_id == stored->session_id) {
    // The stores' side anew; zoom, pan, the mode and the stroke being drawn stay.
    CastRemoteView& remote = *cast.cast_remote;
    remote.page_image = std::move(stored->page_image);
    remote.image_size = stored->image_size;
    remote.page = stored->page;
    remote.pages = stored->pages;
    remote.curtain = stored->curtain;
    remote.strokes = std::move(stored->strokes);
    return;
  }
  cast.cast_remote = std::move(stored);
}

void poll_cast_centre(CastSlice& cast, CastCentre& centre, bool centre_page_open, std::uint64_t now_secs) {
  if (centre_page_open && now_secs > cast.cast_poll_secs) {
    cast.cast_poll_secs = now_secs;
    refresh_cast_centre(cast, centre);
  }
}

}  // namespace veknative::app
