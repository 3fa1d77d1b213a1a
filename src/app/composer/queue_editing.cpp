// Editing the selected session's prompt queue: one "session/updateQueue" change at a time.
#include <algorithm>

#include "app/composer/actions.hpp"
#include "app/composer/state.hpp"
#include "base/text.hpp"
#include "ui/text_keys/composer.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

void update_queue_item(ComposerRoom& room, const std::string& item_id, protocol::QueueItemAction action) {
  const auto& selected = room.session_model.selected_session_id;
  if (!selected) return;
  if (room.composer.queue_update_in_flight) {
    room.status(ui::text_key::WaitQueueChangeIn);
    return;
  }
  room.composer.queue_update_in_flight = item_id;
  room.host(protocol::cmd::UpdateQueue{*selected, item_id, std::move(action)});
}

void open_queue_editor(ComposerRoom& room, const std::string& item_id) {
  const auto& selected = room.session_model.selected_session_id;
  if (!selected) return;
  for (const auto& item : session_queued_items(room, *selected)) {
    if (item.id != item_id) continue;
    room.composer.queue_editor = QueueEditor{*selected, item_id, toolkit::EditorContent(item.text)};
    return;
  }
}

void save_queue_edit(ComposerRoom& room) {
  if (!room.composer.queue_editor) return;
  const std::string text = std::string(base::trim_unicode(room.composer.queue_editor->editor.text()));
  if (text.empty()) {
    room.status(ui::text_key::WriteSomeTextBefore);
    return;
  }
  protocol::QueueItemAction edit;
  edit.kind = protocol::QueueItemAction::Kind::Edit;
  edit.text = text;
  update_queue_item(room, room.composer.queue_editor->item_id, std::move(edit));
}

void drop_queue_item(ComposerRoom& room) {
  auto drag = std::move(room.composer.queue_drag_item);
  room.composer.queue_drag_item.reset();
  room.composer.queue_drag = 2;
  const auto& selected = room.session_model.selected_session_id;
  if (!drag || !drag->over || !selected || *selected != drag->session_id) return;
  std::vector<std::string> order;
  for (const auto& item : session_queued_items(room, *selected)) order.push_back(item.id);
  auto it = std::find(order.begin(), order.end(), drag->item_id);
  if (it == order.end()) return;
  std::vector<std::string> rest = order;
  rest.erase(rest.begin() + (it - order.begin()));
  const std::size_t target = std::min<std::size_t>(*drag->over, rest.size());
  std::optional<std::string> before;
  if (target < rest.size()) before = rest[target];
  auto moved = rest;
  moved.insert(moved.begin() + static_cast<std::ptrdiff_t>(target), drag->item_id);
  if (moved == order) return;
  protocol::QueueItemAction move;
  move.kind = protocol::QueueItemAction::Kind::Move;
  move.before = before;
  update_queue_item(room, drag->item_id, std::move(move));
}

}  // namespace veknative::app
