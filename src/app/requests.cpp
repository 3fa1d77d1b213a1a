// The App's own chains that features ask for by message (requests.hpp). A chain that only changes
// state answers with an unchanged task: whether the view changes is the posting handler's answer.
#include "app/requests.hpp"

#include "app/apps/messages.hpp"
#include <fmt/format.h>

#include "app/composer/messages.hpp"
#include "app/files/messages.hpp"
#include "app/files/state.hpp"
#include "app/pictures/messages.hpp"
#include "app/pictures/state.hpp"
#include "app/preview/display_power.hpp"
#include "app/preview/messages.hpp"
#include "app/preview/state.hpp"
#include "app/terminal/messages.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/handlers.hpp"
#include "app/models/messages.hpp"
#include "app/models/state.hpp"
#include "app/window/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/state.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/selection.hpp"
#include "app/transcript/state.hpp"
#include "app/window/state.hpp"
#include "app/kit/input.hpp"
#include "model/session_model.hpp"
#include "ui/palette_fwd.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/app_top.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/texts.hpp"

namespace veknative::app::handlers {

// ---- sessions, the new-session form and projects ----

Task session_show(App& app, Message& m) {
  EffectSink effects;
  app.open_session(m.get<kind::SessionShow>(), effects);
  return app.carry_out(effects.take(), Task::unchanged());
}

// A search result opens; the new-session form stays.
Task found_session_show(App& app, Message& m) {
  EffectSink effects;
  app.open_found_session(m.get<kind::FoundSessionShow>(), effects);
  return app.carry_out(effects.take(), Task::unchanged());
}

Task new_session_form_show(App& app, Message& m) {
  EffectSink effects;
  app.open_new_session_form(m.get<kind::NewSessionFormShow>(), effects);
  return app.carry_out(effects.take(), Task::unchanged());
}

// The form closes with its pending first prompt and project.
Task new_session_form_close(App& app, Message&) {
  app.close_new_session_form();
  return Task::unchanged();
}

// The folder becomes a project of the open form, or a workspace.
Task project_add(App& app, Message& m) {
  EffectSink effects;
  app.add_project(m.get<kind::ProjectAdd>(), effects);
  return app.carry_out(effects.take(), Task::unchanged());
}

// The rename dialog opens on the selected session. A session just opened has no snapshot yet:
// its listed title is still the one to edit, in the words the sidebar shows it with.
Task rename_dialog_show(App& app, Message&) {
  app.sessions.session_rename_text =
      localized_session_title(app.ui_language, app.session_model.selected_session_id.value_or(""),
                              model::session_title(app.session_model));
  app.overlay = overlay::Dialog{DialogKind::SessionRename};
  // The old title is selected: typing replaces it.
  return toolkit::focus_select_all(kRenameInputId);
}

// The session is forked, unless a fork is opening or no Host is linked.
Task session_fork_request(App& app, Message& m) {
  EffectSink effects;
  if (app.request_fork(m.get<kind::SessionForkRequest>(), std::nullopt, std::nullopt, effects))
    set_status(app, ui::text_key::ForkingSession);
  return app.carry_out(effects.take(), Task::unchanged());
}

Task session_search_results_clear(App& app, Message&) {
  app.session_model.search_results.clear();
  ++app.session_model.revision;
  return Task::unchanged();
}

// The composer's draft becomes the selected session's.
Task composer_draft_follow(App& app, Message&) {
  app.swap_composer_draft(app.session_model.selected_session_id);
  return Task::unchanged();
}

// ---- the apps surface ----

// What an apps page covers closes: the new-session form with its held prompt and project path,
// the modal dialog, the plus menu and the permission picker.
Task apps_page_cover(App& app, Message&) {
  app.close_new_session_form();
  close_overlay<overlay::Dialog>(app.overlay);
  close_overlay<overlay::PlusMenu, overlay::PermissionPicker>(app.overlay);
  return Task::unchanged();
}

// The open page loads its data (its Host requests or its task).
Task apps_page_load(App& app, Message&) {
  EffectSink effects;
  Task load = app.load_apps_page(effects);
  return app.carry_out(effects.take(), std::move(load));
}

// The bundle list's error and the install error go.
Task plugin_errors_clear(App& app, Message&) {
  app.settings.plugin_panel.install_error.reset();
  app.settings.plugin_panel.error.reset();
  return Task::unchanged();
}

Task plugin_bundle_error_clear(App& app, Message&) {
  app.settings.plugin_panel.error.reset();
  return Task::unchanged();
}

// Without a Host the bundle is shown enabled or not at once.
Task plugin_bundle_show(App& app, Message& m) {
  const auto& toggle = m.get<kind::PluginBundleShow>();
  if (app.session_model.plugins) {
    for (auto& bundle : *app.session_model.plugins)
      if (bundle.name == toggle.package) bundle.enabled = toggle.enabled;
  }
  return Task::unchanged();
}

// ---- the models, the settings and the interface preferences ----

// The new-model form opens in the settings window, with the public catalogue.
Task model_form_show(App& app, Message&) {
  EffectSink effects;
  app.open_new_model_form(effects);
  Task download = app.begin_catalog_download();
  return app.carry_out(effects.take(), std::move(download));
}

Task default_permission_save(App& app, Message& m) {
  app.save_default_permission(m.get<kind::DefaultPermissionSave>());
  return Task::unchanged();
}

Task preferences_save(App& app, Message& m) {
  return Task::unchanged(app.save_ui_preferences(m.get<kind::PreferencesSave>()));
}

// Keep-awake follows the preferences at once.
Task keep_awake_apply(App& app, Message&) {
  app.update_keep_awake(true);
  return Task::unchanged();
}

// The palette draws gradients unless the preferences say otherwise.
Task gradients_apply(App& app, Message&) {
  ui::set_no_gradients(app.prefs.no_gradients);
  return Task::unchanged();
}

Task trajectory_view_leave(App& app, Message&) {
  app.trajectory_view = false;
  return Task::unchanged();
}

// ---- the window's frame ----

// The phone preview's display power toggles for the selector.
Task display_power_switch(App& app, Message& m) {
  if (auto error = toggle_display_power(app.preview, m.get<kind::DisplayPowerSwitch>())) set_status(app, std::move(*error));
  return Task::unchanged();
}

// Keep-awake lets the display sleep again.
Task keep_awake_release(App& app, Message&) {
  app.preview.keep_awake.apply(false, app.services.clock->now());
  return Task::unchanged();
}

// The window moves onto the Host at that address, and says it reconnects.
Task host_switch(App& app, Message& m) {
  EffectSink effects;
  app.switch_to_host(m.get<kind::HostSwitch>(), effects);
  set_status(app, ui::text_key::ReconnectingStatus);
  return app.carry_out(effects.take(), Task::unchanged());
}

// The model choice waits for the Host's confirmation of the session's model.
Task model_selection_hold(App& app, Message& m) {
  app.models.pending_model_selection = m.get<kind::ModelSelectionHold>();
  app.models.model_selection_deadline = app.services.clock->now() + kConfirmationWait;
  return Task::unchanged();
}

// An answer to an interaction card has left for the Host: the cards wait for its word.
Task card_answer_begin(App& app, Message& m) {
  auto& answer = m.get<kind::CardAnswerBegin>();
  (void)model::begin_answer(app.session_model, answer.event_id, std::move(answer.answer));
  return Task::none();
}

// The model choice waits for the Host no longer (the Host refused it).
Task model_selection_release(App& app, Message&) {
  app.models.pending_model_selection.reset();
  app.models.model_selection_deadline.reset();
  return Task::unchanged();
}

// ---- the window's keys ----

// Ctrl+C: the transcript's selection goes onto the clipboard; the status line says so.
Task transcript_selection_copy(App& app, Message&) {
  set_status(app, transcript::copy_selection(app.transcript, *app.window.clipboard));
  return Task::unchanged();
}

// Escape: the topmost open overlay closes (its closing message is queued), else nothing.
Task topmost_overlay_close(App& app, Message&) { return app.close_topmost_overlay(); }

}  // namespace veknative::app::handlers

// ---- what the composer asks of the window ----

namespace veknative::app::handlers {

Task window_notice_clear(App& app, Message&) {
  app.window.notice_line.reset();
  app.window.status_notice.reset();
  return Task::unchanged();
}

// The window's native handle, asked for once while it is not known.
Task window_handle_request(App& app, Message&) {
  auto& window = app.window;
  if (window.window_handle || window.window_handle_requested) return Task::unchanged();
  window.window_handle_requested = true;
  return toolkit::Task::native_handle([](toolkit::NativeHandle h) -> toolkit::Msg {
    WindowHandle handle;
    handle.kind_tag = h.kind.empty() ? 0u : 1u;
    handle.handle = static_cast<std::uint64_t>(h.id);
    handle.scale_factor = h.scale;
    return msg::WindowOpened(handle);
  });
}

Task window_handle_keep(App& app, Message& m) {
  const auto& h = m.get<kind::WindowHandleKeep>();
  app.window.window_handle_requested = false;
  app.window.window_handle =
      toolkit::NativeHandle{h.kind_tag ? "native" : "", static_cast<std::uintptr_t>(h.handle), h.scale_factor};
  return Task::unchanged();
}

}  // namespace veknative::app::handlers
