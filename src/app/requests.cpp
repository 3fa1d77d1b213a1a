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

// ---- the readers and the picture viewer ----

// The code opens in the code reader; the markdown reader and the picture viewer close.
Task code_reader_open(App& app, Message& m) {
  const auto& doc = m.get<kind::CodeReaderOpen>();
  app.files.markdown_reader.reset();
  app.close_picture_viewer();
  app.files.code_reader = CodeReader{doc.language, doc.code, 2, false, false};
  return Task::none();
}

// The viewer opens on the files pane's picture (a composer picture it showed goes), when there is
// a picture to show.
Task picture_viewer_open(App& app, Message&) {
  if (!app.files.pane.image && !app.pictures.viewer_composer_image) return Task::none();
  app.pictures.viewer_composer_image.reset();
  app.pictures.picture_viewer_open = true;
  return Task::none();
}

// The viewer hides, keeping what it shows.
Task picture_viewer_hide(App& app, Message&) {
  app.pictures.picture_viewer_open = false;
  return Task::none();
}

Task picture_viewer_close(App& app, Message&) {
  app.close_picture_viewer();
  return Task::none();
}

Task picture_copy(App& app, Message&) {
  if (auto picture = app.viewer_picture()) return join_tasks(Task::none(), copy_picture_to_clipboard(std::move(*picture)));
  return Task::none();
}

Task picture_save(App& app, Message&) {
  if (auto picture = app.viewer_picture()) {
    std::string name = picture_save_name(*picture);
    return join_tasks(Task::none(), save_picture_as(std::move(*picture), std::move(name)));
  }
  return Task::none();
}

// The viewer's status line says how the copy or the save went.
Task picture_copied(App& app, Message& m) {
  const auto& error = m.get<kind::PictureCopied>();
  if (!error) {
    app.pictures.picture_action_status = NoticeText(ui::text_key::Copied);
  } else if (*error == kPictureUndecodable) {
    app.pictures.picture_action_status =
        NoticeText(ui::text_key::CouldntCopyImageReason).with("reason", NoticeText(ui::text_key::PictureCouldNotDecoded));
  } else {
    app.pictures.picture_action_status = NoticeText(ui::text_key::CouldntCopyImageReason, {{"reason", *error}});
  }
  return Task::none();
}

Task picture_saved(App& app, Message& m) {
  const auto& r = m.get<kind::PictureSaved>();
  if (r.path) {
    app.pictures.picture_action_status = label_value(ui::text_key::Saved, *r.path);
  } else if (r.error) {
    app.pictures.picture_action_status = NoticeText(ui::text_key::CouldntSaveImageReason, {{"reason", *r.error}});
  }
  return Task::none();
}

// ---- the window's frame ----

// The files pane closes, and the picture viewer with it.
Task files_pane_hide(App& app, Message&) {
  app.files.pane.open = 0;
  app.close_picture_viewer();
  return Task::unchanged();
}

// The file tree opens on the session's working folder.
Task file_tree_open(App& app, Message&) {
  app.open_file_tree();
  return Task::unchanged();
}

// The open session's terminal follows the window's size.
Task terminal_size_sync(App& app, Message&) {
  EffectSink effects;
  app.sync_terminal_size(effects);
  return app.carry_out(effects.take(), Task::unchanged());
}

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

// ---- the window's keys ----

// Escape: the topmost open overlay closes (its closing message is queued), else nothing.
Task topmost_overlay_close(App& app, Message&) { return app.close_topmost_overlay(); }

}  // namespace veknative::app::handlers

// ---- what the composer asks of the window, the files and the pictures ----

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

Task reader_document_wait(App& app, Message& m) {
  app.files.reader_pending_document = m.get<kind::ReaderDocumentWait>();
  return Task::unchanged();
}

Task previewed_file_reading_keep(App& app, Message& m) {
  app.files.previewed_file_reading = m.get<kind::PreviewedFileReadingKeep>();
  return Task::unchanged();
}

Task composer_picture_show(App& app, Message& m) {
  app.pictures.viewer_composer_image = m.get<kind::ComposerPictureShow>();
  app.pictures.viewer_linked.reset();
  app.pictures.picture_viewer_open = true;
  return Task::unchanged();
}

// The picture viewer closes when it shows a staged file of the composer.
Task composer_picture_close(App& app, Message&) {
  if (app.pictures.viewer_composer_image) app.close_picture_viewer();
  return Task::unchanged();
}

}  // namespace veknative::app::handlers
