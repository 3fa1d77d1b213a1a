// The files room's handlers (room.hpp): the files pane's opening and its toggle, the preview and
// the reader opening over the transcript, the file tree on the open session's folder and the
// Host's desktop capabilities.
#include <algorithm>

#include "app/derived_content.hpp"
#include "app/files/messages.hpp"
#include "app/files/room.hpp"
#include "app/files/tree_lines.hpp"
#include "app/files/update.hpp"
#include "app/files/payloads.hpp"
#include "app/git/messages.hpp"
#include "app/pictures/messages.hpp"
#include "model/session_model.hpp"
#include "protocol/host_command.hpp"
#include "ui/text_keys/app_top.hpp"
#include "ui/text_keys/files.hpp"
#include "ui/text_keys/unplaced.hpp"

namespace veknative::app::files_feature {

namespace {

void rewind(TranscriptPlace& transcript) {
  transcript.scroll_hint = 0;
  transcript.offset = 0.0f;
}

}  // namespace

void open_files_pane(FilesRoom& room, Context& context, const std::string& session_id) {
  auto place = tree_place(room.sessions, session_id);
  if (!place) {
    context.effects.status(ui::text_key::SessionHasNoWorking);
    return;
  }
  // The other popups close.
  close_overlay<overlay::SessionMenu, overlay::ModelPicker>(context.overlay);
  context.effects.post(msg::BranchPanelClose());
  rewind(room.transcript);
  close_overlay<FileMenu>(context.overlay);

  open_tree(room.files.tree, context.effects, session_id, std::move(*place));
  if (!room.desktop.requested && room.sessions.connection == model::Connection::Connected) {
    room.desktop.requested = true;
    context.effects.host(protocol::cmd::LoadDesktopCapabilities{});
  }
}

void store_desktop_capabilities(DesktopRecord desktop, const DesktopCapabilities& caps) {
  desktop.capabilities =
      protocol::ev::DesktopCapabilitiesLoaded{caps.can_open, caps.host_name, caps.file_manager, caps.is_local};
  desktop.local_files = caps.is_local ? 1 : 2;
  desktop.requested = true;
}

// The session model changed: with --files the pane opens once a session is selected.
Task model_follow(FilesRoom& room, Context& context, Message&) {
  if (!room.files.open_at_start || room.files.files_opened || !context.facts.selected_session) return Task::unchanged();
  room.files.files_opened = true;
  open_files_pane(room, context, *context.facts.selected_session);
  return Task::none();
}

Task files_pane_open(FilesRoom& room, Context& context, Message& m) {
  open_files_pane(room, context, m.get<kind::FilesPaneOpen>());
  return toolkit::snap_to(kTreeRowsId, 0.0f);  // as the tree starts, from its top
}

Task files_pane_toggle(FilesRoom& room, Context& context, Message&) {
  if (room.files.tree.open) {
    close_tree(room.files.tree, context.effects);
  } else if (const auto& selected = context.facts.selected_session) {
    open_files_pane(room, context, *selected);
    return toolkit::snap_to(kTreeRowsId, 0.0f);  // as the tree starts, from its top
  } else {
    context.effects.status(ui::text_key::OpenSessionWithWorking);
  }
  return Task::none();
}

Task file_preview_open(FilesRoom& room, Context& context, Message& m) {
  // What belonged to the view before goes as on a session switch.
  close_overlay<FileMenu>(context.overlay);
  context.effects.post(msg::PictureViewerClose());
  context.effects.post(msg::BranchPanelClose());
  rewind(room.transcript);
  // The preview pane opens at least 420 wide.
  auto& width = room.prefs.preview_pane_width;
  if (width < 420.0f)
    width =
        std::min(480.0f, std::clamp(context.facts.window.width - room.prefs.sidebar_width - 380.0f, 280.0f, 680.0f));
  return preview_open(room.files, context, m);
}

Task reader_open(FilesRoom& room, Context& context, Message& m) {
  const std::uint8_t source = m.get<kind::ReaderOpen>();
  if (source == 0) refresh_file_preview(room.files, room.appearance, room.transcript.derived_builds);
  if (source == 1) refresh_tree_preview(room.files, room.appearance, room.transcript.derived_builds);
  auto document = reader_document(room.files, source);
  if (!document) return Task::none();
  rewind(room.transcript);
  context.effects.post(msg::PictureViewerClose());
  context.effects.post(msg::BranchPanelClose());
  room.files.code_view = reader_view(room.appearance, std::move(*document));
  room.files.code_view_source = source;
  if (source != 2) room.files.markdown_reader.reset();  // the reader over a plan lets it go
  room.files.code_reader.reset();                       // the two readers are never open together
  return toolkit::snap_to("markdown-reader", 0.0f, 0.0f);
}

// The files pane lists the open session's working folder (else the current folder), unless it
// shows a folder already.
Task file_tree_open(FilesRoom& room, Context& context, Message&) {
  const auto& selected = context.facts.selected_session;
  if (!selected) {
    context.effects.status(ui::text_key::OpenSessionFirst);
    return Task::unchanged();
  }
  const auto& open = room.sessions.open_session;
  std::string root = ".";
  if (open && open->session_id == *selected && open->cwd && !open->cwd->empty()) root = *open->cwd;
  auto& pane = room.files.pane;
  pane.open = 1;
  if (!pane.folder) pane.folder = root;
  // The files feature lists the folder once this message is done.
  context.effects.post(msg::FilePreviewListFolder(*pane.folder));
  return Task::unchanged();
}

Task desktop_capabilities_loaded(FilesRoom& room, Context&, Message& m) {
  store_desktop_capabilities(room.desktop, m.get<kind::DesktopCapabilitiesLoaded>());
  return Task::none();
}

}  // namespace veknative::app::files_feature
