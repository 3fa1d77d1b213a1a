// The App's handlers of the files feature's kinds that also reach beyond its record: opening a
// link in the files pane and closing the pane (both close the picture viewer), a file's preview
// and the reader (both close the viewer and the branch panel), the rail's files toggle, and the
// Host's desktop capabilities, which the settings keep.
#include <algorithm>

#include "app/files/messages.hpp"
#include "app/files/replies.hpp"
#include "app/files/update.hpp"
#include "app/handlers.hpp"
#include "app/settings/state.hpp"
#include "app/transcript/state.hpp"
#include "app/files/tree_lines.hpp"
#include "ui/text_keys/files.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app::handlers {

namespace {
Task run_on_files(App& app, Message& m, Task (*fn)(FilesSlice&, Context&, Message&)) {
  EffectSink effects;
  Context context = app.context(effects);
  Task task = fn(app.files, context, m);
  return app.carry_out(effects.take(), std::move(task));
}
}  // namespace

Task pane_open_link_frame(App& app, Message& m) {
  app.close_picture_viewer();
  return run_on_files(app, m, &files_feature::pane_open_link);
}

Task pane_close_frame(App& app, Message& m) {
  app.close_picture_viewer();
  return run_on_files(app, m, &files_feature::pane_close);
}

Task file_preview_open(App& app, Message& m) {
  // What belonged to the view before goes as on a session switch.
  close_overlay<FileMenu>(app.overlay);
  app.close_picture_viewer();
  app.close_branch_panel();
  app.transcript.view_scroll_hint = 0;
  app.transcript.transcript_offset = 0.0f;
  // The preview pane opens at least 420 wide.
  auto& width = app.prefs.preview_pane_width;
  if (width < 420.0f)
    width = std::min(480.0f, std::clamp(app.window_size.width - app.prefs.sidebar_width - 380.0f, 280.0f, 680.0f));
  return run_on_files(app, m, &files_feature::preview_open);
}

Task reader_open(App& app, Message& m) {
  const std::uint8_t source = m.get<kind::ReaderOpen>();
  if (source == 0) app.refresh_file_preview();
  if (source == 1) app.refresh_tree_preview();
  auto document = reader_document(app.files, source);
  if (!document) return Task::none();
  app.transcript.view_scroll_hint = 0;
  app.transcript.transcript_offset = 0.0f;
  app.close_picture_viewer();
  app.close_branch_panel();
  app.files.code_view = reader_view(app.appearance, std::move(*document));
  app.files.code_view_source = source;
  return toolkit::snap_to("markdown-reader", 0.0f, 0.0f);
}

Task desktop_capabilities_loaded(App& app, Message& m) {
  store_desktop_capabilities(app, m.get<kind::DesktopCapabilitiesLoaded>());
  return Task::none();
}

Task files_pane_toggle(App& app, Message&) {
  if (app.files.tree.open) {
    app.close_files_pane();
  } else if (const auto& selected = app.session_model.selected_session_id) {
    EffectSink effects;
    app.open_files_pane(*selected, effects);
    return app.carry_out(effects.take(), toolkit::snap_to(kTreeRowsId, 0.0f));  // as the tree starts, from its top
  } else {
    set_status(app, ui::text_key::OpenSessionWithWorking);
  }
  return Task::none();
}

}  // namespace veknative::app::handlers

namespace veknative::app {

void store_desktop_capabilities(App& app, const DesktopCapabilities& caps) {
  app.settings.desktop_capabilities = protocol::ev::DesktopCapabilitiesLoaded{caps.can_open, caps.host_name, caps.file_manager, caps.is_local};
  app.settings.local_files = caps.is_local ? 1 : 2;
  app.settings.capabilities_requested = true;
}

}  // namespace veknative::app
