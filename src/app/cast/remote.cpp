// Handlers of the cast remote: the panel's own view of the page (zoom, pan, the ink being drawn)
// and the requests that steer its session (page, curtain, end), after which the panel is reloaded
// from the stores.
#include <algorithm>
#include <utility>

#include "app/cast/handlers.hpp"
#include "app/cast/messages.hpp"
#include "app/core/services.hpp"

namespace veknative::app::cast_feature {

namespace {
constexpr float kMinZoom = 1.0f;
constexpr float kMaxZoom = 6.0f;

// The stores' side of the panel (page, pages, curtain, strokes) anew; the panel's own view stays.
// A session gone from the store leaves the panel as it was.
void reload_remote(CastRemoteView& remote, CastCentre& centre) {
  auto stored = centre.open_deck_for_app(remote.session_id);
  if (!stored) return;
  remote.page = stored->page;
  remote.pages = stored->pages;
  remote.curtain = stored->curtain;
  remote.strokes = std::move(stored->strokes);
}

void steer(CastRoom& room, Context& context, const CastRemoteRequest& request) {
  CastCentre& centre = *context.services.cast;
  CastRemoteView& remote = *room.cast.cast_remote;
  centre.control_cast_session(remote.session_id, request);
  reload_remote(remote, centre);
  centre.refresh_cast_centre();
}
}  // namespace

Task cast_remote_annotate(CastRoom& room, Context&, Message& m) {
  if (auto& remote = room.cast.cast_remote) {
    remote->annotating = m.get<kind::CastRemoteAnnotate>();
    remote->ink.clear();
  }
  return Task::none();
}

Task cast_remote_zoom(CastRoom& room, Context&, Message& m) {
  if (auto& remote = room.cast.cast_remote) {
    const float asked = m.get<kind::CastRemoteZoom>();
    // A zoom that is not a number reads as the smallest.
    remote->zoom = asked >= kMinZoom ? std::min(asked, kMaxZoom) : kMinZoom;
    if (remote->zoom <= kMinZoom) remote->pan = {};
  }
  return Task::none();
}

Task cast_remote_pan(CastRoom& room, Context&, Message& m) {
  if (auto& remote = room.cast.cast_remote) remote->pan = m.get<kind::CastRemotePan>();
  return Task::none();
}

Task cast_remote_zoom_reset(CastRoom& room, Context&, Message&) {
  if (auto& remote = room.cast.cast_remote) {
    remote->zoom = kMinZoom;
    remote->pan = {};
  }
  return Task::none();
}

Task cast_remote_ink(CastRoom& room, Context&, Message& m) {
  if (auto& remote = room.cast.cast_remote) {
    const auto& points = m.get<kind::CastRemoteInk>();
    remote->ink.clear();
    remote->ink.reserve(points.size());
    for (const PointD& p : points) remote->ink.emplace_back(p.x, p.y);
  }
  return Task::none();
}

Task cast_remote_page_step(CastRoom& room, Context& context, Message& m) {
  if (!room.cast.cast_remote) return Task::none();
  const CastRemoteView& remote = *room.cast.cast_remote;
  const std::int64_t last = remote.pages > 0 ? remote.pages : 1;
  const std::int64_t wanted = std::int64_t{remote.page} + m.get<kind::CastRemotePageStep>();
  steer(room, context, RemoteGoToPage{static_cast<std::int32_t>(std::clamp<std::int64_t>(wanted, 1, last))});
  return Task::none();
}

Task cast_remote_page(CastRoom& room, Context& context, Message& m) {
  if (room.cast.cast_remote) steer(room, context, RemoteGoToPage{m.get<kind::CastRemotePage>()});
  return Task::none();
}

Task cast_remote_curtain(CastRoom& room, Context& context, Message&) {
  if (room.cast.cast_remote) steer(room, context, RemoteBlank{!room.cast.cast_remote->curtain});
  return Task::none();
}

Task cast_remote_end(CastRoom& room, Context& context, Message&) {
  if (!room.cast.cast_remote) return Task::none();
  CastCentre& centre = *context.services.cast;
  centre.control_cast_session(room.cast.cast_remote->session_id, RemoteEnd{});
  room.cast.cast_remote.reset();
  centre.refresh_cast_centre();
  return Task::none();
}

}  // namespace veknative::app::cast_feature
