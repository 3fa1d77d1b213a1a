// The files feature's handlers that reach beyond its record: the files pane's opening (the Host is
// asked once for its desktop), the preview and the reader opening over the transcript (which goes
// back to its top), the file tree on the open session's folder and the Host's desktop
// capabilities. The picture viewer and the branch panel close through their features' messages.
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`; the files
// runner (files_runner.cpp) builds the room and carries out the effects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/files/state.hpp"
#include "protocol/host_event.hpp"

#define VEK_FILES_ROOM_HANDLERS(X) \
  X(FilesModelFollow, model_follow) \
  X(FilesPaneOpen, files_pane_open) \
  X(FilesPaneToggle, files_pane_toggle) \
  X(FilePreviewOpen, file_preview_open) \
  X(ReaderOpen, reader_open) \
  X(FileTreeOpen, file_tree_open) \
  X(DesktopCapabilitiesLoaded, desktop_capabilities_loaded)

namespace veknative::model {
struct SessionModel;
}

namespace veknative::app::files_feature {

using toolkit::Task;

// The transcript's place, which a pane or a reader that opens over it sends back to its top, and
// its count of derived content's rebuilds (the previews' markdown counts there too).
struct TranscriptPlace {
  std::uint64_t& scroll_hint;
  float& offset;
  std::uint64_t& derived_builds;
};

// What the Host said of its desktop, as the settings keep it: its description, whether its files
// are this computer's own (0 unknown, 1 yes, 2 no) and whether it was asked.
struct DesktopRecord {
  std::optional<protocol::ev::DesktopCapabilitiesLoaded>& capabilities;
  std::uint8_t& local_files;
  bool& requested;
};

// What the files room handlers work on.
struct FilesRoom {
  FilesSlice& files;
  const model::SessionModel& sessions;  // the sessions' folders, the open session, the connection
  TranscriptPlace transcript;
  DesktopRecord desktop;
  UiPrefs& prefs;               // the preview pane's width, against the sidebar's
  std::uint8_t appearance = 0;  // 1 light, else dark: the reader's colours
};

#define VEK_DECLARE_FILES_ROOM_HANDLER(Kind, fn) Task fn(FilesRoom& room, Context& context, Message& message);
VEK_FILES_ROOM_HANDLERS(VEK_DECLARE_FILES_ROOM_HANDLER)
#undef VEK_DECLARE_FILES_ROOM_HANDLER

// The project tree opens on the session's working folder in the files pane: the other popups
// close, the transcript goes back to its top, and a connected Host not yet asked for its desktop
// is asked. The status line says why not when the session has no folder.
void open_files_pane(FilesRoom& room, Context& context, const std::string& session_id);

// Keeps what the Host said of its desktop, and whether its files are this computer's own; the
// question counts as asked.
void store_desktop_capabilities(DesktopRecord desktop, const DesktopCapabilities& caps);

}  // namespace veknative::app::files_feature
