// The window's key handlers get their room and the facts of the features they read here, and the
// App operations they ask for are carried out here, in order with the core's effects.
#include "app/window_keys_runner.hpp"

#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/core/placed_operations.hpp"
#include "app/settings/system_shortcuts.hpp"
#include "app/slices.hpp"
#include "app/transcript/selection.hpp"
#include "diagram/render.hpp"

namespace veknative::app {

namespace {

// The composer's text is read only when a handler asks.
class ComposerQuestions final : public window::KeysQuestions {
 public:
  explicit ComposerQuestions(const ComposerSlice& composer) : composer_(composer) {}
  bool composer_has_content() const override {
    if (!composer_.composer_files.empty() || !composer_.composer_images.empty()) return true;
    const std::string text = composer_.composer_editor.text();
    return text.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
  }

 private:
  const ComposerSlice& composer_;
};

window::KeysFacts gather_keys_facts(const App& app) {
  window::KeysFacts facts;
  facts.capture_slot = app.settings.shortcut_capture_slot;
  facts.shortcuts_registered = app.settings.shortcuts_registered;
  facts.viewer_open = app.pictures.picture_viewer_open;
  const auto& pane = app.files.pane;
  facts.viewer_shows = app.pictures.viewer_linked || app.pictures.viewer_composer_image || pane.image || pane.image_key ||
                       pane.shown;
  const auto& reader = app.files.code_reader;
  facts.diagram_reader = reader && !reader->source && diagram::is_mermaid_language(reader->language);
  const auto& selection = app.transcript.transcript_selection;
  facts.transcript_selection = selection && selection->start != selection->current;
  facts.phone_auth_focus = app.relay.phone_auth_focus;
  facts.apps_page = app.apps.apps_page;
  facts.queue_editor = app.composer.queue_editor.has_value();
  facts.git_failure_dialog = app.git.git_failure_dialog.has_value();
  facts.file_tree_prompt = app.files.tree.scope && (app.files.tree.name_prompt || app.files.tree.pending_trash);
  facts.new_session_form = app.sessions.new_session.has_value();
  facts.new_session_locked = app.sessions.new_session && app.sessions.new_session->locked;
  facts.sidebar_search_open = app.sessions.sidebar_search_open;
  facts.rename_target = &app.sessions.workspace_rename_target;
  facts.rename_text = &app.sessions.workspace_rename_text;
  return facts;
}

}  // namespace

Task run_window_keys_handler(App& app, Message& message,
                             Task (*handler)(window::KeysRoom&, window::KeysContext&, Message&)) {
  using window::KeysOperation;
  const window::KeysFacts facts = gather_keys_facts(app);
  const ComposerQuestions questions(app.composer);
  EffectSink sink;
  std::vector<window::PlacedKeysOperation> operations;
  window::KeysContext context{is_chinese(app.ui_language), facts, questions, sink, operations, app.overlay};
  window::KeysRoom room{app.window, app.session_model, app.prefs};
  Task own = handler(room, context, message);
  if (operations.empty() && sink.effects().empty()) return own;
  std::vector<Task> tasks;
  tasks.push_back(std::move(own));
  carry_out_placed(
      sink.take(), operations, tasks, [&](std::vector<Effect> run) { return app.carry_out(std::move(run), Task::none()); },
      [&](const window::PlacedKeysOperation& placed, std::vector<Task>& out) {
        switch (placed.operation) {
          case KeysOperation::Forward:
            if (placed.message) out.push_back(app.update(std::move(*placed.message)));
            break;
          case KeysOperation::CloseTopmostOverlay:
            out.push_back(app.close_topmost_overlay());
            break;
          case KeysOperation::CopySelection:
            app.session_model.status_line =
                transcript::copy_selection(app.transcript, *app.window.clipboard, is_chinese(app.ui_language));
            break;
          case KeysOperation::StartCapture:
            app.settings.settings_section = 0;
            app.settings.settings_dropdown = 255;
            app.settings.shortcut_capture_slot = placed.slot;
            app.settings.shortcut_notice.reset();
            break;
          case KeysOperation::EndCapture:
            app.settings.shortcut_capture_slot = 2;
            app.settings.shortcut_notice.reset();
            break;
          case KeysOperation::CaptureNotice:
            app.settings.shortcut_notice = placed.text;
            break;
          case KeysOperation::RetryGlobalShortcuts:
            retry_global_shortcuts(app.settings, app.prefs, app.preferences_ready);
            break;
          case KeysOperation::SavePreferences:
            app.save_ui_preferences();
            break;
          case KeysOperation::ForgetRenameTarget:
            app.sessions.workspace_rename_target.reset();
            break;
          case KeysOperation::LeaveAppsPage:
            app.apps.apps_page = 255;
            break;
        }
      });
  // The answer is the handler's own task and the tasks of what it asked for; a forwarded message's
  // task stays the answer as it is (a plain none beside it would mark the view changed).
  std::erase_if(tasks, [](const Task& t) { return t.empty() && t.changes_view(); });
  if (tasks.empty()) return Task::none();
  if (tasks.size() == 1) return std::move(tasks.front());
  return Task::batch(std::move(tasks));
}

}  // namespace veknative::app
