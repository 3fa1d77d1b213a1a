// Host replies of files, previews and attachments: the file preview, the files pane and the
// explorer's listings, the pictures the Host sends, and the results of opening a path on its
// desktop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/notice.hpp"
#include "app/kit/input.hpp"
#include "protocol/host_event.hpp"
#include "ui/language.hpp"

namespace veknative::model {
struct SessionModel;
}

namespace veknative::app {
class App;
struct DesktopCapabilities;
struct FilesSlice;

// Keeps what the Host said of its desktop in the settings' record (files_feature's
// store_desktop_capabilities on the files room's desktop record; files_runner.cpp).
void store_desktop_capabilities(App& app, const DesktopCapabilities& caps);
}  // namespace veknative::app

namespace veknative::app::replies {

// What the files replies work on: the files record, and the sessions of the session model, which
// they read; the pictures the Host sent are handed on in `arrived`, in the order they came, and
// the status line's new text in `status`.
struct FilesReplies {
  FilesSlice& files;
  const model::SessionModel& model;
  // Files the Host names may be read from this computer's disk: the Host said it shares this
  // computer's file system, or nothing is known of a Host at all.
  bool local_disk = false;
  std::uint8_t appearance = 0;    // of the preview's derived content
  std::uint64_t& derived_builds;  // counts its rebuilds
  std::vector<ArrivedPicture> arrived{};
  std::optional<NoticeText> status{};
};

// Before the fold: a failed files listing shows in the pane, and the file tree's wait ends when
// its file arrives.
void files_before(FilesReplies& room, const protocol::ev::Error& error);
void files_before(FilesReplies& room, const protocol::ev::FileBytesLoaded& bytes);
// After the fold of a snapshot of the session selected: the pane follows the session that opens,
// its listing started again at the session's folder (false: it was there already, with nothing
// listed or open).
struct SessionFolder {
  std::optional<std::string> cwd;
};
std::optional<SessionFolder> session_folder_capture(const model::SessionModel& model,
                                                    const protocol::ev::Snapshot& snapshot);
bool listing_follows_session(FilesReplies& room, const SessionFolder& folder);
// What a finished files reply leaves to the App.
struct FilesOutcome {
  bool consumed = false;                                           // finished here, never folded
  std::optional<protocol::ev::DesktopCapabilitiesLoaded> desktop;  // the Host described its desktop
};
// A file, preview or attachment reply finished here. A failed read is answered from this
// computer's disk when it shares the Host's files; a file refused as not text becomes a document
// card.
FilesOutcome files_consume(FilesReplies& room, protocol::ev::AttachmentLoaded& loaded);
FilesOutcome files_consume(FilesReplies& room, protocol::ev::FileBytesLoaded& bytes);
FilesOutcome files_consume(FilesReplies& room, protocol::ev::FilePageLoaded& page);
FilesOutcome files_consume(FilesReplies& room, protocol::ev::ExplorerDirectoryLoaded& listing);
FilesOutcome files_consume(FilesReplies& room, protocol::ev::WorkspaceDirectoryLoaded& listing);
FilesOutcome files_consume(FilesReplies& room, protocol::ev::WorkspaceFileLoaded& file);
FilesOutcome files_consume(FilesReplies& room, protocol::ev::FileWatchReady& ready);
FilesOutcome files_consume(FilesReplies& room, protocol::ev::FileWatchChanged& changed);
FilesOutcome files_consume(FilesReplies& room, protocol::ev::DesktopCapabilitiesLoaded& capabilities);
FilesOutcome files_consume(FilesReplies& room, protocol::ev::PathOpened& opened);
FilesOutcome files_consume(FilesReplies& room, protocol::ev::Error& error);

// "cannot preview: {reason} — {path}" for a missing or forbidden file, else "{path}: {error}".
NoticeText preview_error_text(const std::string& error, const std::string& path);

}  // namespace veknative::app::replies
