// The rooms this computer joined as a guest and the open one: the invite form, the joined room
// with its socket's handle and timeline, the guest composer and the room's tabs. The feature's
// record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/notice.hpp"
#include "app/core/shortcut_events.hpp"
#include "app/kit/view_cache.hpp"
#include "collab/guest_client/guest_client.hpp"
#include "collab/guest_client/guest_client_events.hpp"
#include "collab/guest_client/guest_client_room.hpp"
#include "toolkit/text/text_editor.hpp"

namespace veknative::app {

// A room this computer joined as a guest (collab-guest.json).
struct GuestRoom {
  std::string room_base;
  std::string slug;
  std::string cookie;
  std::optional<std::string> title;
  std::string tier = "read";
  std::string role = "viewer";
  std::uint64_t last_seen_ms = 0;
  std::string key() const { return room_base + "|" + slug; }
  friend bool operator==(const GuestRoom&, const GuestRoom&) = default;
};

// What collab-guest.json holds: the rooms read from it, the entries this program cannot read
// (kept as they were, so that a rewrite loses none of them), and whether the file itself was
// unreadable (then it is set aside before the first rewrite, never overwritten).
struct SavedGuestRooms {
  std::vector<GuestRoom> rooms;
  std::vector<std::string> unread;  // each entry's JSON text
  bool unreadable = false;
};
// The rooms of collab-guest.json (the current form and the older single-room form).
SavedGuestRooms read_saved_guest_rooms(const std::filesystem::path& file);
// The valid rooms only.
std::vector<GuestRoom> read_guest_rooms(const std::filesystem::path& file);
// The room of collab-guest.json in the older single-room form (the strings roomBase, slug and
// cookie at the top); none for the current form, a missing or unreadable file.
std::optional<GuestRoom> load_legacy_guest_room(const std::filesystem::path& file);

// An image staged for the next guest prompt.
struct GuestAttachment {
  std::string name;
  std::string media_type;
  std::string bytes;
  std::uint64_t serial = 0;  // the staging it came from: names its thumbnail in the view's cache
  friend bool operator==(const GuestAttachment&, const GuestAttachment&) = default;
};

// The prompt being sent: kept so that a refusal puts it back into the composer.
struct GuestPromptInFlight {
  std::string text;
  std::vector<GuestAttachment> attachments;
  friend bool operator==(const GuestPromptInFlight&, const GuestPromptInFlight&) = default;
};

struct CollabRoomsState {
  std::filesystem::path file;    // collab-guest.json in the configuration root; empty: nothing is written
  std::vector<GuestRoom> rooms;  // newest first
  std::vector<std::string> unread_rooms;
  bool file_unreadable = false;
  std::optional<std::string> current_room_key;  // "<room_base>|<slug>" of the open saved room
  std::optional<NoticeText> save_error;         // why collab-guest.json was not written last

  std::string invite_text;
  std::string passcode_text;  // typed beside an invite whose text holds no passcode
  std::string guest_name;
  std::optional<NoticeText> room_error;  // worded when drawn
  bool joining = false;

  std::optional<collab::JoinedRoom> joined_room;
  std::shared_ptr<collab::GuestRoomHandle> guest_connection;  // the joined room's socket
  std::uint64_t connection_serial = 0;                        // names the socket's subscription
  collab::GuestRoomTimeline room;                             // what the socket has told of the room
  std::optional<NoticeText> closed_notice;                    // why the room's socket closed

  toolkit::EditorContent guest_composer;
  std::vector<GuestAttachment> guest_attachments;
  std::uint64_t attachments_staged = 0;       // the serial of the last picture staged
  std::optional<NoticeText> composer_notice;  // worded by the view
  std::optional<GuestPromptInFlight> prompt_in_flight;
  bool sending = false;

  std::uint8_t room_tab = 0;  // 0 chat, 1 files, 2 changes, 3 terminal
  std::string files_path;
  std::optional<collab::GuestFileListing> room_files_listing;
  std::optional<collab::GuestFilePreview> room_file_preview;
  std::optional<collab::GuestDiff> room_diff;
  std::optional<collab::GuestTerminal> room_terminal;
  std::optional<NoticeText> tab_error;  // worded when drawn
  bool files_loading = false, diff_loading = false, terminal_loading = false;
  ViewCache view_cache;  // the Chat tab's markdown caches and the composer's thumbnails
};

}  // namespace veknative::app
