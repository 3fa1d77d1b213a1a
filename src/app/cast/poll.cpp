// The cast centre page's refresh.
#include <utility>

#include "app/cast/actions.hpp"
#include "app/cast/state.hpp"
#include "app/core/context.hpp"
#include "app/core/services.hpp"

namespace veknative::app {

namespace {

// The stores' side of the remote: what a refresh puts in; the remote's own view of the page aside.
bool same_stored_side(const CastRemoteView& a, const CastRemoteView& b) {
  const auto picture = [](const CastRemoteView& r) { return r.page_image ? r.page_image->id() : 0; };
  return a.session_id == b.session_id && a.page_image.has_value() == b.page_image.has_value() &&
         picture(a) == picture(b) && a.image_size == b.image_size && a.page == b.page && a.pages == b.pages &&
         a.curtain == b.curtain && a.strokes == b.strokes;
}

// The times the page words from the clock at `now`: how long the locked screen still lets casts
// through, and each grant's time left.
std::vector<TimeLeft> worded_times(const CastSnapshot& snapshot, std::uint64_t now) {
  std::vector<TimeLeft> times;
  times.reserve(snapshot.grants.size() + 1);
  times.push_back(snapshot.allowed_until > now
                      ? TimeLeft{TimeLeft::Unit::Minutes, minutes_up(snapshot.allowed_until - now)}
                      : TimeLeft{});
  for (const auto& grant : snapshot.grants) times.push_back(time_left(grant.expires_at, now));
  return times;
}

}  // namespace

bool refresh_cast_centre(CastSlice& cast, Context& context) {
  CastCentre& centre = *context.services.cast;
  CastSnapshot snapshot = centre.load_cast_snapshot();
  snapshot.service_mode = cast.cast_service_mode;
  bool changed = cast.cast_snapshot != snapshot;
  cast.cast_snapshot = std::move(snapshot);
  // The remote follows the session this window casts while it is live.
  std::optional<CastRemoteView> stored;
  if (auto session = centre.cast_session()) stored = centre.open_deck_for_app(*session);
  // A drawn page is a deck's file like its others: on the sessions' lane; a failure is only logged,
  // the page shows all the same.
  if (auto keep = centre.take_drawn_page()) context.effects.write_store(cast_feature::kSessionsStore, std::move(keep));
  if (!stored) {
    changed = changed || cast.cast_remote.has_value();
    cast.cast_remote.reset();
    return changed;
  }
  if (cast.cast_remote && cast.cast_remote->session_id == stored->session_id) {
    // The stores' side anew; zoom, pan, the mode and the stroke being drawn stay.
    CastRemoteView& remote = *cast.cast_remote;
    changed = changed || !same_stored_side(remote, *stored);
    remote.page_image = std::move(stored->page_image);
    remote.image_size = stored->image_size;
    remote.page = stored->page;
    remote.pages = stored->pages;
    remote.curtain = stored->curtain;
    remote.strokes = std::move(stored->strokes);
    return changed;
  }
  cast.cast_remote = std::move(stored);
  return true;
}

bool poll_cast_centre(CastSlice& cast, Context& context, bool centre_page_open, std::uint64_t now_secs) {
  if (!centre_page_open || now_secs <= cast.cast_poll_secs) return false;
  const std::uint64_t last = std::exchange(cast.cast_poll_secs, now_secs);
  if (refresh_cast_centre(cast, context) || last == 0) return true;
  // The same stores: only a time that reads otherwise draws.
  return worded_times(*cast.cast_snapshot, last) != worded_times(*cast.cast_snapshot, now_secs);
}

}  // namespace veknative::app
