// The handler context the App gives a feature's handler, the carrying out of its effects, and the
// App's operations that work on the records of the features: each hands the records it needs on.
#include <algorithm>
#include <variant>

#include "app/app.hpp"
#include "app/apps/state.hpp"
#include "app/cast/actions.hpp"
#include "app/composer/actions.hpp"
#include "app/composer/state.hpp"
#include "app/derived_content.hpp"
#include "app/feature_runners.hpp"
#include "app/file_writes.hpp"
#include "app/handlers.hpp"
#include "app/export/actions.hpp"
#include "app/files/messages.hpp"
#include "app/files/update.hpp"
#include "app/models/update.hpp"
#include "app/models/update_selection.hpp"
#include "app/sessions/handlers.hpp"
#include "app/pictures/pictures.hpp"
#include "app/pictures/state.hpp"
#include "app/git/update.hpp"
#include "app/phone_preview/keep_awake.hpp"
#include "app/phone_preview/state.hpp"
#include "app/room_builders.hpp"
#include "app/session_resets.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/update.hpp"
#include "app/settings/state.hpp"
#include "app/terminal/state.hpp"
#include "app/transcript/kept.hpp"
#include "app/transcript/update.hpp"
#include "app/transcript/views.hpp"
#include "app/window/update.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/ui.hpp"
#include "ui/text_keys/unplaced.hpp"
#include "ui/texts.hpp"
#include "ui/text_keys/app_top.hpp"

namespace veknative::app {

// The one writer of the session model's status line besides the Host's events: the line is kept
// unworded beside it, and worded again when the language changes while it stands.
void set_status(App& app, NoticeText text) {
  app.session_model.status_line = text.render(app.ui_language);
  app.window.status_text = std::move(text);
  app.window.status_language = app.ui_language;
}

namespace {

// After a change of language, the App's own line that still stands reads in the new language.
void reword_status(App& app) {
  auto& window = app.window;
  if (!window.status_text || window.status_language == app.ui_language) return;
  if (app.session_model.status_line == window.status_text->render(window.status_language)) {
    NoticeText standing = *window.status_text;
    set_status(app, std::move(standing));
  } else {
    window.status_language = app.ui_language;
  }
}

}  // namespace

void set_status(App& app, ui::UiTextKey key, const ui::FillPairs& pairs) { set_status(app, NoticeText(key, pairs)); }

std::optional<std::string> App::write_clipboard(const std::string& text) const {
  return window.clipboard->write_text(text);
}

Context App::context(EffectSink& effects) {
  CoreFacts facts;
  facts.language = ui_language;
  facts.cursor = cursor_position;
  facts.window = window_size;
  facts.host_linked = host_link.has_value();
  facts.host_connected = session_model.connection == model::Connection::Connected;
  facts.selected_session = session_model.selected_session_id;
  facts.transcript_virtualized = virtualized_transcript;
  if (const auto& open = session_model.open_session; open && open->terminal)
    facts.open_terminal_id = open->terminal->id;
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
  return Context{std::move(facts), *this, services, effects, overlay, layout()};
}

void App::write_command(protocol::HostCommand command) {
  ++commands_sent;
  send_host_command(host_link, std::move(command));
}

Task App::carry_out(std::vector<Effect> effects, Task task) {
  std::vector<Task> tasks;
  reword_status(*this);
  for (auto& e : effects) {
    if (auto* command = std::get_if<protocol::HostCommand>(&e)) {
      write_command(std::move(*command));
    } else if (auto* t = std::get_if<Task>(&e)) {
      tasks.push_back(std::move(*t));
    } else if (auto* status = std::get_if<effect::Status>(&e)) {
      set_status(*this, std::move(status->text));
      if (status->notice) window.status_notice = std::move(*status->notice);
    } else if (std::holds_alternative<effect::ClosePopovers>(e)) {
      close_overlay<overlay::ModelPicker>(overlay);
      close_branch_panel();
    } else if (std::holds_alternative<effect::FilesChanged>(e)) {
      if (files.pane.open == 1 || files.tree.scope) {
        files.files_changed = true;
        queued_messages.push_back(msg::FilesChangedReload());
      }
    } else if (auto* completion = std::get_if<effect::Completion>(&e)) {
      // The request carries an id; its answer, whenever it comes, goes to the purpose by that id.
      if (host_link) {
        completion->request.request_id = "completion-" + std::to_string(++completions.serial);
        completions.waiting.push_back({completion->request.request_id, std::move(completion->purpose)});
        write_command(std::move(completion->request));
      }
    } else if (auto* copy = std::get_if<effect::CopyText>(&e)) {
      copy_text(copy->text, copy->confirmation);
    } else if (auto* post = std::get_if<effect::Post>(&e)) {
      queued_messages.push_back(std::move(post->message));
    } else if (auto* write = std::get_if<effect::WriteFile>(&e)) {
      // Written on the blocking pool in the order asked; the answer comes back as its task's message.
      tasks.push_back(file_writes.write(std::move(*write)));
    } else if (auto* store = std::get_if<effect::StoreWrite>(&e)) {
      tasks.push_back(file_writes.write(std::move(*store)));
    }
  }
  if (tasks.empty()) return task;
  tasks.insert(tasks.begin(), std::move(task));
  return Task::batch(std::move(tasks));
}

void carry_out_now(App& app, EffectSink& effects) {
  if (effects.effects().empty()) return;
  app.keep_started_work(app.carry_out(effects.take(), Task::none()));
}

// ---- the window's operations ----
void App::copy_text(const std::string& text, const NoticeText& confirmation) {
  set_status(*this, window::copy_text(window, text, confirmation));
}

std::optional<std::string> App::working_folder() const { return sessions::working_folder(sessions, session_model); }

void App::update_keep_awake(bool force) {
  if (!preferences_ready) return;
  const auto now = services.clock->now();
  if (!keep_awake_due(preview, now, force)) return;  // before the sessions are looked through
  keep_awake_tick(preview, prefs.keep_awake_mode, keep_awake_busy(*this), now);
}

std::optional<Picture> App::viewer_picture() const { return app::viewer_picture(pictures, composer, files); }

// ---- the session's pictures, read from the App's records ----
std::vector<PictureRecord> session_pictures(const App& app) {
  return session_pictures(app.session_model, app.pictures, app.transcript.markdown_cache);
}
std::optional<std::size_t> current_picture_index(const App& app) {
  return current_picture_index(app.session_model, app.pictures, app.transcript.markdown_cache,
                               app.files.pane.image_key);
}
bool image_still_pending(const App& app, const std::string& path) {
  return image_still_pending(app.pictures, path, app.services.clock->now());
}

void App::close_branch_panel() { git::close_branch_panel(git, overlay); }

}  // namespace veknative::app
