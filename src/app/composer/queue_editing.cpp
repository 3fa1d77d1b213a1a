// Editing the selected session's prompt queue: one "session/updateQueue" change at a time.
#include <algorithm>

#include "app/composer/actions.hpp"
#include "app/composer/state.hpp"
#include "startup/text.hpp"
#include "ui/text_keys/composer.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

void update_queue_item(App& app, const std::string& item_id, protocol::QueueItemAction action) {
  const auto& selected = app.session_model.selected_session_id;
  if (!selected) return;
  if (app.composer.queue_update_in_flight) {
    app.session_model.status_line = std::string(ui::ui_text(is_chinese(app.ui_language), ui::text_key::WaitQueueChangeIn));
    return;
  }
  app.composer.queue_update_in_flight = item_id;
  app.send(protocol::cmd::UpdateQueue{*selected, item_id, std::move(action)});
}

void open_queue_editor(App& app, const std::string& item_id) {
  const auto& selected = app.session_model.selected_session_id;
  if (!selected) return;
  for (const auto& item : session_queued_items(app, *selected)) {
    if (item.id != item_id) continue;
    app.composer.queue_editor = QueueEditor{*selected, item_id, toolkit::EditorContent(item.text)};
    return;
  }
}

void save_queue_edit(App& app) {
  if (!app.composer.queue_editor) return;
  const std::string text = startup::trim_unicode(app.composer.queue_editor->editor.text());
  if (text.empty()) {
    app.session_model.status_line = std::string(ui::ui_text(is_chinese(app.ui_language), ui::text_key::WriteSomeTextBefore));
    return;
  }
  protocol::QueueItemAction edit;
  edit.kind = protocol::QueueItemAction::Kind::Edit;
  edit.text = text;
  update_queue_item(app, app.composer.queue_editor->item_id, std::move(edit));
}

void drop_queue_item(App& app) {
  auto drag = std::move(app.composer.queue_drag_item);
  app.composer.queue_drag_item.reset();
  app.composer.queue_drag = 2;
  const auto& selected = app.session_model.selected_session_id;
  if (!drag || !drag->over || !selected || *selected != drag->session_id) return;
  std::vector<std::string> order;
  for (const auto& item : session_queued_items(app, *selected)) order.push_back(item.id);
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
  update_queue_item(app, drag->item_id, std::move(move));
}

}  // namespace veknative::app
