// Prompt queue replies: the desktop queue, its store and the queue editor kept in step with the Host.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "app/composer/actions.hpp"
#include "app/sessions/messages.hpp"
#include "app/replies.hpp"

namespace veknative::app::replies {

namespace {
void request_projections(ComposerRoom& room, const std::string& session_id) {
  const auto& selected = room.session_model.selected_session_id;
  if (!selected || *selected != session_id) return;
  room.deliver(msg::ProjectionsRequest(session_id));
  room.host(protocol::cmd::LoadProjections{session_id});
}
}  // namespace

bool queue_consume(ComposerRoom& room, const protocol::ev::Error& e) {
  if (e.context != "session/updateQueue") return false;
  // The failure of the change in flight ends it; a late one of an earlier change (of a session
  // left since) is only told.
  auto& in_flight = room.composer.queue_update_in_flight;
  if (e.request_id.empty() || in_flight == e.request_id) in_flight.reset();
  room.status(protocol::ev::error_line(e));
  return true;
}

QueueCapture queue_capture(const protocol::ev::Snapshot& s) {
  QueueCapture capture;
  capture.sessions.push_back(s.snapshot.session_id);
  capture.records_of = s.snapshot.session_id;
  return capture;
}
QueueCapture queue_capture(const protocol::ev::PageLoaded& page) {
  QueueCapture capture;
  capture.paged = page.session_id;
  return capture;
}
QueueCapture queue_capture(const protocol::ev::ControlProjection& p) {
  QueueCapture capture;
  if (p.key == "inbox") capture.sessions.push_back(p.session_id);
  return capture;
}
std::optional<QueueCapture> queue_capture(const protocol::ev::Event& e) {
  if (e.event.kind != "user/message") return std::nullopt;
  return QueueCapture{};
}
QueueCapture queue_capture(const protocol::ev::SessionList&) {
  QueueCapture capture;
  capture.listed = true;
  return capture;
}
QueueCapture queue_capture(const protocol::ev::ControlBaseline&) {
  QueueCapture capture;
  capture.all = true;
  return capture;
}

AcceptedPrompt accepted_prompt(const protocol::ev::PromptAccepted& accepted) { return {accepted.session_id}; }
QueueItemUpdate queue_item_update(const protocol::ev::QueueUpdated& update) {
  return {update.session_id, update.item_id};
}

namespace {
// What the composer shows of the queue's restore offer, of the prompts whose answer was lost and of
// a store that cannot keep the queue: compared before and after the queue follows the fold.
struct QueueShown {
  bool offer = false, maybe_sent = false, unkept = false;
  std::size_t offered = 0, unknown = 0;
  std::optional<std::string> paging_for, road_paging_for;
  friend bool operator==(const QueueShown&, const QueueShown&) = default;
};
QueueShown queue_shown(const ComposerRoom& room) {
  const auto& c = room.composer;
  QueueShown shown;
  if (const auto& offer = c.queue_restore_offer)
    shown.offer = true, shown.maybe_sent = offer->maybe_sent, shown.offered = offer->items.size();
  shown.unkept = c.prompt_queue.unkept.has_value();
  shown.unknown = c.prompt_road.unknown.size();
  shown.paging_for = c.prompt_queue.paging_for;
  shown.road_paging_for = c.prompt_road.paging_for;
  return shown;
}

void sync_queue_after(ComposerRoom& room, const QueueCapture& capture) {
  auto& q = room.composer.prompt_queue;
  if (capture.records_of) q.lost.erase(*capture.records_of);  // the Host has that session
  std::vector<std::string> sessions = capture.sessions;
  if (capture.all) {
    std::set<std::string> every;
    for (const auto& [id, _] : room.session_model.projections) every.insert(id);
    for (const auto& [id, _] : q.known_items) every.insert(id);
    sessions.assign(every.begin(), every.end());
  }
  // What became of a prompt whose answer was lost: the queue and the records may tell now.
  if (capture.paged) {
    prompt_road_paged(room, *capture.paged);
    if (room.composer.prompt_queue.paging_for == *capture.paged) {
      room.composer.prompt_queue.paging_for.reset();
      load_prompt_queue(room);
    }
  } else {
    check_unknown_prompts(room, capture.records_of);
  }
  recheck_restore_offer(room);
  if (sessions.empty()) {
    // The list tells which sessions the Host no longer has, and lets the others be looked at.
    if (capture.listed) load_prompt_queue(room);
    return;
  }
  // Every session whose Host queue may have changed is marked; it is written once it has been
  // compared with what an earlier run left in the store (before that, writing would erase it).
  for (const auto& s : sessions) {
    q.dirty.insert(s);
    if (auto task = sync_queue_payloads(room, s); !task.empty()) room.effects.task(std::move(task));
  }
  load_prompt_queue(room);
  // A session whose newest rows are on their way to the store is written again only if it changed.
  std::vector<std::string> ready;
  for (const auto& s : q.dirty)
    if (q.checked_sessions.count(s) &&
        (!queue_write_in_flight(q, s) || std::find(sessions.begin(), sessions.end(), s) != sessions.end()))
      ready.push_back(s);
  for (const auto& s : ready) save_prompt_queue(room, s);
}
}  // namespace

bool queue_sync_after(ComposerRoom& room, const QueueCapture& capture) {
  if (!room.queue_store) return false;
  const QueueShown before = queue_shown(room);
  sync_queue_after(room, capture);
  return !(queue_shown(room) == before);
}

void queue_prompt_accepted(ComposerRoom& room, const AcceptedPrompt& accepted) {
  if (room.session_model.selected_session_id == accepted.session_id) request_projections(room, accepted.session_id);
}

void queue_updated(ComposerRoom& room, const QueueItemUpdate& update) {
  const std::string& item_id = update.item_id;
  if (room.composer.queue_update_in_flight == item_id) room.composer.queue_update_in_flight.reset();
  if (room.composer.queue_editor && room.composer.queue_editor->item_id == item_id) room.composer.queue_editor.reset();
  request_projections(room, update.session_id);
}

void queue_editor_check(ComposerRoom& room) {
  if (!room.composer.queue_editor && !room.composer.queue_drag_item && !room.composer.queue_update_in_flight) return;
  const auto& selected = room.session_model.selected_session_id;
  if (!selected) {
    room.composer.queue_editor.reset();
    room.composer.queue_drag_item.reset();
    room.composer.queue_drag = 2;
    room.composer.queue_update_in_flight.reset();
    return;
  }
  std::set<std::string> ids;
  for (const auto& item : session_queued_items(room, *selected)) ids.insert(item.id);
  if (room.composer.queue_editor &&
      (room.composer.queue_editor->session_id != *selected || !ids.count(room.composer.queue_editor->item_id)))
    room.composer.queue_editor.reset();
  if (room.composer.queue_drag_item &&
      (room.composer.queue_drag_item->session_id != *selected || !ids.count(room.composer.queue_drag_item->item_id))) {
    room.composer.queue_drag_item.reset();
    room.composer.queue_drag = 2;
  }
  if (room.composer.queue_update_in_flight && !ids.count(*room.composer.queue_update_in_flight))
    room.composer.queue_update_in_flight.reset();
}

}  // namespace veknative::app::replies

namespace veknative::app::composer {

// The session model changed: the queue editor and a dragged item let go of an item that is gone.
Task composer_model_follow(ComposerRoom& room, Message&) {
  replies::queue_editor_check(room);
  return Task::unchanged();
}

}  // namespace veknative::app::composer
