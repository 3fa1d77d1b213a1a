// The handler context the App gives a feature's handler, the carrying out of its effects, and the
// App's operations that work on the records of the features: each hands the records it needs on.
#include <variant>

#include "app/app.hpp"
#include "app/cast/actions.hpp"
#include "app/files/state.hpp"
#include "app/settings/state.hpp"
#include "app/terminal/state.hpp"
#include "app/window/state.hpp"

namespace veknative::app {

std::optional<std::string> App::write_clipboard(const std::string& text) const { return window.clipboard->write_text(text); }

Context App::context(EffectSink& effects) {
  CoreFacts facts;
  facts.zh = is_chinese(ui_language);
  facts.cursor = cursor_position;
  facts.window = window_size;
  facts.host_linked = host_link.has_value();
  facts.selected_session = session_model.selected_session_id;
  if (const auto& open = session_model.open_session; open && open->terminal) facts.open_terminal_id = open->terminal->id;
  facts.terminal_pane_open = terminal.terminal_pane;
  std::optional<vek::wire::ModelSelection> chosen;
  if (facts.selected_session) chosen = model::read_model_selection(session_model, *facts.selected_session);
  if (chosen && !chosen->provider.empty() && !chosen->model.empty()) {
    facts.completion_model = CompletionModel{chosen->provider, chosen->model, chosen->reasoning_effort};
  } else if (session_model.model_catalog && !session_model.model_catalog->default_.provider.empty() &&
             !session_model.model_catalog->default_.model.empty()) {
    const auto& d = session_model.model_catalog->default_;
    facts.completion_model = CompletionModel{d.provider, d.model, std::nullopt};
  }
  if (const auto& caps = settings.desktop_capabilities) {
    facts.host_local = caps->is_local;
    facts.host_can_open = caps->can_open;
  } else {
    facts.host_local = !host_link.has_value();
  }
  return Context{std::move(facts), *this, services, effects, overlay};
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
      close_overlay<overlay::ModelPicker>(overlay);
      close_branch_panel();
    } else if (std::holds_alternative<effect::FilesChanged>(e)) {
      if (files.pane.open == 1 || files.tree.scope) files.files_changed = true;
    } else if (auto* completion = std::get_if<effect::Completion>(&e)) {
      // The Host client answers its commands in order, each completion once: the answers are
      // matched to the purposes in the order the requests left.
      if (host_link) {
        completion_purposes.push_back(std::move(completion->purpose));
        send(std::move(completion->request));
      }
    } else if (auto* copy = std::get_if<effect::CopyText>(&e)) {
      copy_text(copy->text, copy->confirmation);
    }
  }
  if (tasks.empty()) return task;
  tasks.insert(tasks.begin(), std::move(task));
  return Task::batch(std::move(tasks));
}

// ---- casting from the window ----
namespace {
cast_feature::CastRun cast_run(App& app) {
  return {app.cast, app.window.notice_line, *app.services.cast, is_chinese(app.ui_language)};
}
}  // namespace

void App::offer_cast_pages(std::vector<CastPage> pages) { cast_feature::offer_pages(cast_run(*this), std::move(pages)); }
void App::start_pending_cast(std::vector<CastPage> pages) { cast_feature::start_pending(cast_run(*this), std::move(pages)); }
void App::launch_cast_display(std::string document, std::string title) {
  cast_feature::launch_display(cast_run(*this), std::move(document), std::move(title));
}
void App::cast_display_launch(CastContent content) { cast_feature::display_launch(cast_run(*this), std::move(content)); }
void App::cast_to_display(const CastContent& content, const std::string& display_id) {
  cast_feature::to_display(cast_run(*this), content, display_id);
}
void App::cast_conversation() { cast_feature::conversation(cast_run(*this), session_model); }

}  // namespace veknative::app
