// The owner's side of collaboration in the window: the open sharing panel with its choices, the
// session sharing started from, and what the Host's plugin list and the phone bridge's pass told.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/collab_records.hpp"
#include "toolkit/render/render.hpp"
#include "ui/text_keys.hpp"

namespace vek::wire {
struct HostEndpoint;
}

namespace veknative::app {

enum class SharePanelPhase : std::uint8_t { NotShared = 0, Creating = 1, Sharing = 2 };

// A collaboration notice: the service's error when there is one, else the text of `key`. The
// view words it in the language of the moment.
struct CollabNotice {
  std::optional<CollabError> error;
  ui::UiTextKey key{};
  friend bool operator==(const CollabNotice&, const CollabNotice&) = default;
};

// The open sharing panel. The room's guests, branch and configuration are read from the
// collaboration service while it draws; the join data are taken in by the handlers.
struct SharePanelState {
  std::string workspace_id, workspace_path, title;
  std::optional<std::string> space_id, invite_link, passcode, lan_address;
  std::uint32_t lan_port = 0;
  std::optional<CollabNotice> notice;  // the panel's status line
  bool write = false;
  bool isolate = false;
  std::uint8_t precheck = 1;  // 0 off, 1 assess, 2 assess and confirm
  bool remote = false;
  bool discard_armed = false;
  bool busy = false;  // a start, merge, discard or stop is under way
  SharePanelPhase phase = SharePanelPhase::NotShared;
  // The invite link's QR code as a picture, and the link it was drawn for.
  std::optional<toolkit::ImageHandle> qr;
  std::string qr_link;
};

struct CollabPanelSlice {
  std::optional<SharePanelState> panel;
  std::optional<std::string> share_session_id;  // the session sharing was started from
  bool worktree_plugin_enabled = true;          // the Host's worktree plugin is on
  std::optional<CollabNotice> last_error;       // the last collaboration error
  // The rooms as the last drain read them: a drain draws only when they changed.
  std::vector<CollabRoomInfo> seen_rooms;
  // What the phone bridge was handed last: the Host (none: nothing yet) and the session list's
  // revision. The sync follows every change of the session model, and hands a long sidebar's
  // thousands of sessions over again only when the list or the Host changed.
  std::shared_ptr<const vek::wire::HostEndpoint> bridge_host;
  std::uint64_t bridge_list_revision = 0;
};

}  // namespace veknative::app
