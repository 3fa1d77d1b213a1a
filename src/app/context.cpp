// The handler context the App gives a feature's handler, and the carrying out of its effects.
#include <variant>

#include "app/app.hpp"

namespace veknative::app {

Context App::context(EffectSink& effects) {
  CoreFacts facts;
  facts.zh = is_chinese(ui_language);
  facts.cursor = cursor_position;
  facts.window = window_size;
  facts.host_linked = host_link.has_value();
  facts.selected_session = session_model.selected_session_id;
  if (const auto& open = session_model.open_session; open && open->terminal) facts.open_terminal_id = open->terminal->id;
  if (const auto& caps = settings.desktop_capabilities) {
    facts.host_local = caps->is_local;
    facts.host_can_open = caps->can_open;
  } else {
    facts.host_local = !host_link.has_value();
  }
  return Context{std::move(facts), *this, services, effects};
}

Task App::carry_out(std::vector<Effect> effects, Task task) {
  std::vector<Task> tasks;
  for (auto& e : effects) {
    if (auto* command = std::get_if<protocol::HostCommand>(&e)) {
      send(std::move(*command));
    } else if (auto* t = std::get_if<Task>(&e)) {
      tasks.push_back(std::move(*t));
    } else if (auto* status = std::get_if<effect::Status>(&e)) {
      session_model.status_line = std::move(status->text);
    } else if (std::holds_alternative<effect::ClosePopovers>(e)) {
      pickers.model_picker_open = 0;
      close_branch_panel();
    } else if (auto* copy = std::get_if<effect::CopyText>(&e)) {
      copy_text(copy->text, copy->confirmation);
    }
  }
  if (tasks.empty()) return task;
  tasks.insert(tasks.begin(), std::move(task));
  return Task::batch(std::move(tasks));
}

}  // namespace veknative::app
