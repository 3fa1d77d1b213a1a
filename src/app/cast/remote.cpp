// Handlers of the cast remote: the panel's own view of the page (zoom, pan, the ink being drawn)
// and the requests that steer its session (page, curtain, pen strokes, end), after which the
// cast centre and the panel are reloaded from the stores.
#include <algorithm>
#include <utility>

#include "app/cast/handlers.hpp"
#include "app/cast/actions.hpp"
#include "app/cast/messages.hpp"
#include "app/cast/pages.hpp"
#include "app/cast/payloads.hpp"
#include "app/core/services.hpp"

namespace veknative::app::cast_feature {

namespace {
constexpr float kMinZoom = 1.0f;
// A pen stroke's change landed (CastStrokeWritten): the remote tells a refusal.
Message stroke_written(std::optional<std::string> error) { return msg::CastStrokeWritten(std::move(error)); }
constexpr float kMaxZoom = 6.0f;

// The session's store is changed on its lane; the page and the panel are read again once it landed.
void steer(CastRoom& room, Context& context, const CastRemoteRequest& request) {
  write_cast_store(context, kSessionsStore, [id = room.cast.cast_remote->session_id, request](CastCentre& port) {
    return port.control_cast_session(id, request);
  });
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
  steer(room, context, RemoteGoToPage{step_cast_page(remote.page, m.get<kind::CastRemotePageStep>(), remote.pages)});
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
  stop(room.cast, context);
  return Task::none();
}

Task cast_remote_stroke(CastRoom& room, Context& context, Message& m) {
  if (!room.cast.cast_remote) return Task::none();
  CastRemoteView& remote = *room.cast.cast_remote;
  // The stroke being drawn is finished either way; a tap draws nothing.
  remote.ink.clear();
  const auto& points = m.get<kind::CastRemoteStroke>();
  if (points.size() < 2) return Task::none();
  std::vector<std::pair<double, double>> stroke;
  stroke.reserve(points.size());
  for (const PointD& p : points) stroke.emplace_back(p.x, p.y);
  write_cast_store(
      context, kStrokesStore,
      [id = remote.session_id, page = remote.page, stroke = std::move(stroke)](CastCentre& port) {
        return port.add_remote_stroke(id, page, stroke);
      },
      stroke_written);
  return Task::none();
}

// A stroke's change landed: a refusal is told on the remote's page, else the page is read again.
Task cast_stroke_written(CastRoom& room, Context& context, Message& m) {
  auto& error = m.get<kind::CastStrokeWritten>();
  if (error && room.cast.cast_remote) {
    room.cast.cast_remote->annotation_error = std::move(*error);
    return Task::none();
  }
  refresh_cast_centre(room.cast, context);
  return Task::none();
}

Task cast_remote_undo(CastRoom& room, Context& context, Message&) {
  if (!room.cast.cast_remote || room.cast.cast_remote->strokes.empty()) return Task::none();
  write_cast_store(
      context, kStrokesStore,
      [id = room.cast.cast_remote->session_id, stroke = room.cast.cast_remote->strokes.back().id](CastCentre& port) {
        return port.remove_remote_stroke(id, stroke);
      },
      stroke_written);
  return Task::none();
}

Task cast_remote_clear(CastRoom& room, Context& context, Message&) {
  if (!room.cast.cast_remote) return Task::none();
  CastRemoteView& remote = *room.cast.cast_remote;
  write_cast_store(
      context, kStrokesStore,
      [id = remote.session_id, page = remote.page](CastCentre& port) { return port.clear_remote_page(id, page); },
      stroke_written);
  remote.strokes.clear();
  remote.ink.clear();
  return Task::none();
}

}  // namespace veknative::app::cast_feature
