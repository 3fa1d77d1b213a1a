// The owner side of collaboration as the App sees it: the message of the sharing panel, the hub
// and the settings page, and the records the collaboration port answers with. Plain values: of the
// service only its error record is needed to read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "collab/common/failure.hpp"

namespace veknative::app {

using collab::CollabError;

// The lane of the collaboration service's stores the window changes (its settings, the phone
// bridge's state, the audit trail): they are written in the order asked (`effect::StoreWrite`).
inline constexpr const char* kCollabStore = "collaboration";

// One message of the sharing panel, the collaboration settings page or the hub's Rooms tab. The
// kinds up to `WorkerTick` are the controls' and the timer's; the ones after it are the answers of
// the background jobs (sharing, merging, discarding, stopping, the phone bridge's pass), one each,
// and the service's own wake.
struct CollabPanelMsg {
  enum class Kind : std::uint8_t {
    ShareWorkspace,  // text: workspace id
    ShareSession,    // text: session id
    Close,
    SetTier,         // a: 0 read-only, 1 read-write
    SetDemandCheck,  // a: 0 off, 1 assess, 2 assess and confirm
    SetIsolation,    // a: 1 isolated branch
    Merge,
    DiscardBranch,
    ExportAudit,
    SetCheckCommand,     // text
    SetCheckTimeout,     // text
    SetWebhookUrl,       // text
    SetWebhookFormat,    // text
    SetWebhookSecret,    // text
    SetWebhookAttempts,  // text
    ReplayDeliveries,
    SetWebhookTrigger,  // a: 1 on merge, 0 on conflict; b: on
    SetAccess,          // a: 1 remote
    StartSharing,
    StopSharing,
    StopWorkspace,  // text: workspace id
    CopyInvite,
    SetEnabled,          // a
    SetDefaultTier,      // a: 1 write
    SetDefaultPrecheck,  // a
    MakeReadOnly,
    KickGuest,     // text: guest id
    SetGuestRole,  // text: guest id; a: 1 editor
    WorkerTick,
    // Answers of the background jobs, one each: `workspace` names the workspace the job worked
    // for, `error` says why it failed; `Merged` carries the merge commit in `text`,
    // `AuditExported` the exported file in `text` and its lines in `count`.
    Started,
    Merged,
    Discarded,
    Stopped,
    BridgePassed,
    AuditExported,
    // A change of the collaboration's stores (a setting, the phone bridge's state, the audit
    // trail) was saved, or `error` says why not.
    SettingSaved,
    // The service's wake: a room start-up finished, a room prepared an answer, a guest came or
    // went, restored rooms came back; drained as the hub's refresh and the re-read drain them.
    RoomsReported,
    // The finished room start-ups were applied on the collaboration's lane: `count` of them, the
    // failed ones' workspaces with why in `failures`, and in `error` why the rooms' state they led
    // to could not be stored (the service keeps it and stores it with its next persist).
    StartsApplied,
    // The relay's public base changed (text; a: 1 when there is one, 0 when it went): remote
    // invitations follow it.
    RelayAddress,
  };
  Kind kind = Kind::Close;
  std::string text;
  std::uint8_t a = 0, b = 0;
  std::optional<CollabError> error;
  std::string workspace;
  std::uint64_t count = 0;
  std::vector<std::pair<std::string, CollabError>> failures;

  static CollabPanelMsg of(Kind k, std::string text = {}, std::uint8_t a = 0, std::uint8_t b = 0) {
    CollabPanelMsg m;
    m.kind = k;
    m.text = std::move(text);
    m.a = a;
    m.b = b;
    return m;
  }
  static CollabPanelMsg answer(Kind k, std::string workspace, std::optional<CollabError> error, std::string text = {}) {
    CollabPanelMsg m = of(k, std::move(text));
    m.workspace = std::move(workspace);
    m.error = std::move(error);
    return m;
  }
  friend bool operator==(const CollabPanelMsg&, const CollabPanelMsg&) = default;
};

// One drain of the finished room start-ups, as the collaboration's lane gives it back: how many
// finished, the workspaces whose start failed with why, and why the state they led to could not be
// stored (none: stored).
struct CollabStartsApplied {
  std::uint64_t finished = 0;
  std::vector<std::pair<std::string, CollabError>> failed;
  std::optional<std::string> unsaved;
};

// A guest of a shared space: `id` is the hash of its session id (never its cookie).
struct CollabGuestInfo {
  std::string id, name, client;
  bool editor = false;
  friend bool operator==(const CollabGuestInfo&, const CollabGuestInfo&) = default;
};

// One shared space with its room, as the panel, the hub and the sidebar show it.
struct CollabRoomInfo {
  enum class State : std::uint8_t { Starting, Live, Degraded, Stopping };
  std::string space_id, workspace_id, title;
  State state = State::Starting;
  bool write = false;
  std::optional<std::string> room_session_id;  // the room's Host session, once it exists
  std::optional<std::string> branch, merge_state, merge_target;
  std::optional<std::uint32_t> merge_changed_files;
  std::optional<std::string> link, passcode;
  std::optional<std::string> lan_address;  // the LAN address guests use; none when none is usable
  std::uint16_t port = 0;                  // the guest server's port
  std::vector<CollabGuestInfo> guests;
  friend bool operator==(const CollabRoomInfo&, const CollabRoomInfo&) = default;
};

// What the sidebar marks of a shared space: its workspace, room session, state and guests.
struct CollabRoomBadge {
  std::string workspace_id;
  std::optional<std::string> room_session_id;
  CollabRoomInfo::State state = CollabRoomInfo::State::Starting;
  std::uint32_t guests = 0;
  friend bool operator==(const CollabRoomBadge&, const CollabRoomBadge&) = default;
};

// The live collaboration settings, as the settings page shows them.
struct CollabSettingsInfo {
  bool enabled = true;
  bool default_write = false;
  std::uint8_t default_precheck = 1;  // 0 off, 1 advise, 2 strict
  std::string check_command;          // empty when none
  std::uint64_t check_timeout_secs = 300;
  std::string webhook_url;  // empty when none
  std::string webhook_format = "generic";
  std::string webhook_secret;
  std::uint32_t webhook_attempts = 3;
  bool on_merge = false, on_conflict = false;
  std::uint16_t lan_port = 17882;
  bool audit_enabled = false;
  std::size_t space_count = 0;
  friend bool operator==(const CollabSettingsInfo&, const CollabSettingsInfo&) = default;
};

// One line of the webhook delivery log.
struct CollabDeliveryInfo {
  std::uint64_t at_ms = 0;
  std::string event, outcome, endpoint;
  friend bool operator==(const CollabDeliveryInfo&, const CollabDeliveryInfo&) = default;
};

// One change of the collaboration settings.
struct CollabSettingChange {
  enum class Key : std::uint8_t {
    Enabled,
    DefaultWrite,
    DefaultPrecheck,
    CheckCommand,
    CheckTimeout,
    WebhookUrl,
    WebhookFormat,
    WebhookSecret,
    WebhookAttempts,
    OnMerge,
    OnConflict,
  };
  Key key = Key::Enabled;
  std::string text;
  std::uint64_t number = 0;
  bool on = false;
  friend bool operator==(const CollabSettingChange&, const CollabSettingChange&) = default;
};

// What sharing a project from the panel asks for.
struct CollabShareRequest {
  std::string workspace_id, title, project_dir;
  bool write = false, isolate = false;
  std::uint8_t precheck = 1;
  std::optional<std::string> source_session;  // the owner's session the room starts from
  friend bool operator==(const CollabShareRequest&, const CollabShareRequest&) = default;
};

// A workspace with its sessions' folders, for the phone bridge's snapshot.
struct CollabBridgeWorkspace {
  std::string id, title, path;
  std::vector<std::pair<std::string, std::string>> sessions;  // session id, folder
  friend bool operator==(const CollabBridgeWorkspace&, const CollabBridgeWorkspace&) = default;
};

}  // namespace veknative::app
