// Small interfaces through which the App reaches services of other subsystems. Each has a null
// implementation that does nothing; the services replace them as they are wired in, and tests
// hand in fakes. Nothing here includes a service's own headers.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/core/cast_road.hpp"
#include "app/core/collab_records.hpp"
#include "app/core/named_values.hpp"
#include "app/core/notice.hpp"
#include "app/core/update_records.hpp"
#include "base/language.hpp"
#include "base/result.hpp"
#include "platform/screen.hpp"
#include "toolkit/runtime/task.hpp"

#include <nlohmann/json_fwd.hpp>

namespace vek::wire {
struct SessionWireEvent;
struct HostEndpoint;
}  // namespace vek::wire

namespace veknative::base {
struct Preferences;
}

namespace veknative::app {

class PairingService;
struct PairingHost;
class ShortcutEvents;

// Time as the App sees it: a monotonic instant and the Unix time in whole seconds.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() const;
  virtual std::uint64_t unix_seconds() const;
};

// The collaboration service as the Host event drain uses it.
class CollabRooms {
 public:
  virtual ~CollabRooms() = default;
  // Whether the session belongs to a collaboration room.
  virtual bool has_room(std::string_view /*session_id*/) const { return false; }
  // Appends an audit event ("approval_auto_denied") for the room's session: it waits on the
  // trail's file, so it runs only in a store write's task (`effect::StoreWrite`). None, or why
  // the trail did not take it.
  virtual std::optional<std::string> record_audit_event(std::string_view /*session_id*/, std::string_view /*kind*/) {
    return std::nullopt;
  }
  // True when the room of that session has taken the question request over.
  virtual bool forward_to_room(std::string_view /*session_id*/, std::string_view /*event_id*/,
                               std::string_view /*client_id*/, const nlohmann::json& /*request*/) {
    return false;
  }
  // Offers a session event so that the Host's echo of a guest's prompt can be attributed.
  virtual void record_prompt_source(std::string_view /*session_id*/, const vek::wire::SessionWireEvent& /*event*/) {}
  // The window moved onto another Host: rooms reach it from now on.
  virtual void set_host(const std::string& /*host_url*/) {}
  // The same with the connection's credentials, which the rooms' own Host clients need: the live
  // rooms follow it with peers of their own (nothing is written).
  virtual void set_host_endpoint(const vek::wire::HostEndpoint& /*endpoint*/) {}
  // The rooms a run before stored come back on that Host with a new passcode and link each, and
  // their state is stored: only in a store write's task, on the collaboration's lane. None, or
  // why their state could not be stored.
  virtual std::optional<std::string> resume_stored_rooms(const vek::wire::HostEndpoint& /*endpoint*/) {
    return std::nullopt;
  }
  // A room is starting or running.
  virtual bool collab_has_rooms() const { return false; }
  // The collaboration settings file was there but did not read (logged with why by the service):
  // its defaults are in use and the file is kept.
  virtual bool settings_unread() const { return false; }
  // The rooms a run before stored could not be opened (their store was there but did not open).
  virtual bool stored_rooms_unopened() const { return false; }
  // One drain of the rooms' answers (on the service's wake, or the re-read while a room's join
  // data are on screen): hands `send` each answer the rooms prepared for a Host request (client
  // id, event id, outcome), for the App's own client. Nothing is written.
  using RoomReplySink = std::function<void(std::string, std::string, const nlohmann::json&)>;
  virtual void collab_tick(const RoomReplySink& /*send*/) {}
  // A room start-up finished that `apply_started_rooms` has not taken in yet.
  virtual bool rooms_started() const { return false; }
  // Takes the finished room start-ups in: a started room goes live, a failed one's space and
  // worktree go. It stores the rooms' state and may run git, so it runs only in a store write's
  // task, on the collaboration's lane.
  virtual CollabStartsApplied apply_started_rooms() { return {}; }
  // Called from the service's threads when a room start-up finished, a room prepared an answer, a
  // guest came or went or restored rooms came back, so the window takes them at once; none clears
  // it.
  virtual void set_rooms_waker(std::function<void()> /*waker*/) {}

  // ---- what the sharing panel, the hub and the settings page read (copies, taken under the
  // service's locks) ----
  virtual std::vector<CollabRoomInfo> list_rooms() const { return {}; }
  virtual std::optional<CollabRoomInfo> room_for_workspace(std::string_view /*workspace_id*/) const {
    return std::nullopt;
  }
  // The spaces without their join data (cheap enough for every frame of the sidebar).
  virtual std::vector<CollabRoomBadge> room_badges() const { return {}; }
  virtual CollabSettingsInfo settings() const { return {}; }
  // The newest `limit` webhook deliveries, newest first.
  virtual std::vector<CollabDeliveryInfo> deliveries(std::size_t /*limit*/) const { return {}; }
  // The relay's join base for remote invitations, while there is one.
  virtual std::optional<std::string> remote_base() const { return std::nullopt; }
  virtual bool invite_remote() const { return false; }

  // ---- quick operations, on the GUI thread ----
  // How many failed deliveries were handed to the notifier again.
  virtual std::size_t retry_deliveries(std::size_t /*limit*/) { return 0; }
  // The exported file and its line count.
  virtual Result<std::pair<std::uint64_t, std::string>, CollabError> export_audit() { return err(unavailable()); }
  // False when remote invitations are asked for without a relay.
  virtual bool set_remote(bool remote) { return !remote; }
  // The public base address under which the relay reaches this computer, while the relay link is
  // online; none takes remote invitations back to the LAN.
  virtual void set_relay_address(std::optional<std::string> /*address*/) {}
  // A guest's role, a guest sent away, a space made read-only: they write the rooms' store and the
  // audit trail, so they run only in a store write's task, on the collaboration's lane.
  virtual Result<void, CollabError> set_guest_role(std::string_view /*space_id*/, std::string_view /*guest_id*/,
                                                   bool /*editor*/) {
    return err(collab::collab_error(collab::CollabFailure::GuestGone));
  }
  virtual void kick_guest(std::string_view /*space_id*/, std::string_view /*guest_id*/) {}
  virtual void make_read_only(std::string_view /*workspace_id*/) {}
  // Whether the Host offers isolated worktrees (its worktree plugin is not listed off).
  virtual void set_worktree_available(bool /*available*/) {}
  // The phone bridge runs its passes (the heartbeat and the phone's requests) on its own thread
  // while a Host is named, with these workspaces; none rests it. Quick: the pass is not waited for.
  virtual void follow_bridge(const std::optional<vek::wire::HostEndpoint>& /*host*/,
                             const std::vector<CollabBridgeWorkspace>& /*workspaces*/) {}
  // Called on the bridge's thread after a pass that answered a phone's request; none clears it.
  virtual void set_bridge_waker(std::function<void()> /*waker*/) {}
  // The window is closing: the service's threads are told to end without being waited for (its
  // destructor joins them), so that their ends overlap the other services'.
  virtual void request_stop() {}

  // ---- blocking operations (git, the check, the bridge's files): only from a background task ----
  // The settings change holds at once and is saved; none, or why it could not be saved (the
  // change holds for the run). Only from a store write's task, in the order asked.
  virtual std::optional<std::string> change_setting(const CollabSettingChange& /*change*/) { return std::nullopt; }
  // Writes the phone bridge's heartbeat and snapshot after an owner's action (from a store
  // write's task, after the settings changes asked before it); none, or why they were not written.
  virtual std::optional<std::string> write_bridge_state(const std::vector<CollabBridgeWorkspace>& /*workspaces*/) {
    return std::nullopt;
  }
  virtual Result<void, CollabError> start_sharing(const vek::wire::HostEndpoint& /*host*/,
                                                  const CollabShareRequest& /*request*/) {
    return err(unavailable());
  }
  // The merge commit, or why not.
  virtual Result<std::string, CollabError> merge_branch(std::string_view /*space_id*/) { return err(unavailable()); }
  virtual Result<void, CollabError> discard_branch(std::string_view /*space_id*/) { return err(unavailable()); }
  virtual Result<void, CollabError> stop_sharing(std::string_view /*workspace_id*/) { return err(unavailable()); }

 private:
  static CollabError unavailable() { return collab::collab_error(collab::CollabFailure::NotAvailable); }
};

// One git job of the branch panel or the failure dialog: what it runs, in which folder, on which
// branch. Typed credentials are handed to that one git run and kept nowhere else.
struct GitJob {
  GitOpKind op = GitOpKind::Pull;
  std::string dir;
  std::string branch;
  bool is_current = false;
  std::optional<std::string> username;
  std::optional<std::string> password;
  // A step run first, in the same job: SetUpstream sets the branch's upstream to `target`,
  // RemoteToSsh points the remote `remote` at the URL `target`.
  GitJobStep step = GitJobStep::None;
  std::string remote;
  std::string target;
  bool chinese = false;  // the language of the change summary request (Summary)
  friend bool operator==(const GitJob&, const GitJob&) = default;
};

// What the App asks git.
class GitInfo {
 public:
  virtual ~GitInfo() = default;
  // The two reads below block on git: they run only in the listing job on the blocking pool
  // (`git::list_branches_task`), never on the GUI thread.
  // The branch checked out in the folder; none when git reports none or fails.
  virtual std::optional<std::string> current_branch(const std::string& /*folder*/) const { return std::nullopt; }
  // What git prints for the folder's local branches (refs/heads, short names, one a line); the
  // error text when it fails: "git branches: {}" when git cannot start, else git's trimmed
  // standard error. The null git lists none.
  virtual Result<std::string> local_branch_names(const std::string& /*folder*/) const { return std::string(); }
  // The job on the blocking pool, answering with exactly one GitTaskFinished (a job that throws
  // answers "git task: …"). The null git starts nothing.
  virtual toolkit::Task job_task(GitJob /*job*/) { return {}; }
};

class RelayConnector;

// The stored relay session as the ticket service's calls use it, with their time limits.
struct PlatformAccess {
  std::string base_url;
  std::string token;
  std::chrono::milliseconds time_limit{15000};
  std::chrono::milliseconds create_time_limit{20000};
};

// The relay account: the stored relay session the ticket service's calls use and the relay
// connector of the mobile access panel (none: a connector that knows no login and connects nowhere).
class RelayAccess {
 public:
  virtual ~RelayAccess() = default;
  virtual std::shared_ptr<RelayConnector> connector() { return nullptr; }
  // The usable stored relay session (a token that is not blank and does not expire within 30 s),
  // read afresh on every call; none here.
  virtual std::optional<PlatformAccess> platform_session() { return std::nullopt; }
};

// What saving the cast service mode came to.
struct CastModeSave {
  std::optional<std::string> damaged_kept_as;  // where settings that did not read were moved
  std::optional<std::string> error;            // the mode was not saved, for this reason
  friend bool operator==(const CastModeSave&, const CastModeSave&) = default;
};

// Casting: the cast centre's page refresh, the receiver window check, the service mode, and the
// road of a cast from the window to a display.
class CastCentre {
 public:
  virtual ~CastCentre() = default;
  // Opens or closes the standby receiver window as the grants, displays and sessions say; run when
  // the cast service reported (`take_reports`), never as the window steps.
  virtual void check_receiver_window() {}
  // Whether a receiver of this screen was ended since: the display no longer shows what it last
  // reported, which `clear_display_state` writes in the registry, on its lane.
  virtual bool display_state_due() { return false; }
  // The cast service tells the window through this wake when a cast store changed (written here
  // or by another process), a receiver window it started ended, or a grant or a session ran out;
  // null takes it back. Without a cast service nothing wakes.
  virtual void set_waker(std::function<void()> /*wake*/) {}
  // Whether the cast service reported since the last call (true once at the start, for the stores
  // as they were); the reports are taken.
  virtual bool take_reports() { return false; }
  // The cast centre page's copy of the stores (its `service_mode` is the caller's to fill); an
  // unreadable store gives an empty list. Without a cast service the lists are empty and the
  // counters 0.
  virtual CastSnapshot load_cast_snapshot() { return {}; }
  // The session this window casts, while it is live; none otherwise.
  virtual std::optional<std::string> cast_session() { return std::nullopt; }
  // Forgets the session this window casts and gives its id, for its end on the sessions' lane
  // (`end_window_cast`); none without one.
  virtual std::optional<std::string> take_cast_session() { return std::nullopt; }
  // Lets casts through the locked screen for 15 minutes (nothing without a service).
  virtual void allow_casts_while_locked() {}
  // Starts the standby receiver window for a display of this computer, once; none, or why it
  // could not start.
  virtual std::optional<std::string> open_cast_display(const std::string& /*display_id*/) { return std::nullopt; }
  // The cast service mode of the cast configuration, which VEK_CAST_SERVICE overrides:
  // 0 off, 1 LAN, 2 relay, 3 both.
  virtual std::uint8_t load_service_mode() { return 0; }
  // Switches the cast service to that mode (starting it in it): the server starts or stops here and
  // the routes follow. What goes with it in the stores comes back to run on a store's lane:
  // a start's registration of this computer's display and its control handshake, a switch to
  // off's end of the live sessions and its handshake taken back while it is ours; none when
  // nothing is to be written. The mode is kept by `save_service_mode`.
  virtual CastStoreWork start_service(std::uint8_t /*mode*/) { return {}; }
  // Publishes the cast routes for the Host the window now works with.
  virtual void publish_routes(const std::string& /*host_url*/) {}
  // The displays of the display registry, those not seen for 90 s shown offline (the registry is
  // marked so by `mark_stale_displays`, on its lane). Only reads.
  virtual std::vector<DisplayInfo> load_cast_displays() { return {}; }
  // Whether the last read of the displays showed some offline that the registry holds online.
  virtual bool stale_displays_shown() { return false; }
  // The writes of a cast of the content to that display, to run on the sessions' lane: the deck's
  // files (into the deck a running receiver of this window's cast shows, else a new one), the
  // session and the display's assignment. What they came to goes to `show_cast`.
  virtual std::function<CastFilesWritten()> cast_files_to_display(const CastContent& /*content*/,
                                                                  const std::string& /*display_id*/,
                                                                  const std::optional<CastMonitor>& second_screen) {
    return [second_screen] { return CastFilesWritten{{}, {}, 0, false, second_screen, std::nullopt}; };
  }
  // A cast the stores took is this window's cast: a receiver window of this computer shows it,
  // also on its second screen; none, or why the window could not open.
  virtual std::optional<CastFailure> show_cast(const CastFilesWritten& /*written*/) { return std::nullopt; }
  // The monitor for a second screen: the first that is not the primary one; none with one monitor.
  virtual std::optional<CastMonitor> pick_cast_monitor() { return std::nullopt; }
  // The stores' view of a session for the remote (page, pages, curtain, the page's picture and
  // strokes); none when the session is not in the store or no longer live.
  // A document page missing its picture is drawn here and shown; it is stored for the next reader
  // by `take_drawn_page`'s work.
  virtual std::optional<CastRemoteView> open_deck_for_app(const std::string& /*session_id*/) { return std::nullopt; }
  // The storing of the page the last `open_deck_for_app` drew, to run on the sessions' lane (the
  // deck's own); none when it drew none. The work stores nothing once the session moved on.
  virtual CastStoreWork take_drawn_page() { return {}; }

  // ---- changes of the cast stores: they wait on the disk (and on other processes' locks), so
  // they run only in a store write's task (`effect::StoreWrite`), never on the window's thread;
  // each gives none, or why the store was not changed ----
  // Ends a live session of the cast service (nothing without a service).
  virtual std::optional<std::string> end_cast_session(const std::string& /*session_id*/) { return std::nullopt; }
  // Ends the session this window cast (`take_cast_session`), with or without a service, and frees
  // the displays it showed on.
  virtual std::optional<std::string> end_window_cast(const std::string& /*session_id*/) { return std::nullopt; }
  // Marks offline in the registry the displays not seen for 90 s (this computer's stays online).
  virtual std::optional<std::string> mark_stale_displays() { return std::nullopt; }
  // This computer's display shows nothing, once a receiver of its screen was ended (a receiver that
  // is killed cannot say so itself); nothing when none was.
  virtual std::optional<std::string> clear_display_state() { return std::nullopt; }
  // Opens a 15-minute grant for one guest on a display; revokes a grant.
  virtual std::optional<std::string> open_grant(const std::string& /*display_id*/) { return std::nullopt; }
  virtual std::optional<std::string> revoke_grant(const std::string& /*grant_id*/) { return std::nullopt; }
  // A device's QR sign-in by its user code: approved through the cast server's owner-only route of
  // the server that runs when this is called (its state shared for the call, so the window may stop
  // the server meanwhile); none, or why not: the route's error code, or that no cast service runs.
  virtual std::optional<std::string> approve_sign_in(const std::string& /*user_code*/) {
    return std::string("no cast service");
  }
  // Refuses a device's QR sign-in by its user code.
  virtual std::optional<std::string> refuse_sign_in(const std::string& /*user_code*/) { return std::nullopt; }
  // Applies the remote's request to the session (the receivers follow its state).
  virtual std::optional<std::string> control_cast_session(const std::string& /*session_id*/,
                                                          const CastRemoteRequest& /*request*/) {
    return std::nullopt;
  }
  // The remote's pen: adds a finished stroke to a page, removes a stroke, clears a page's strokes.
  virtual std::optional<std::string> add_remote_stroke(const std::string& /*session_id*/, std::int32_t /*page*/,
                                                       std::vector<std::pair<double, double>> /*points*/) {
    return std::nullopt;
  }
  virtual std::optional<std::string> remove_remote_stroke(const std::string& /*session_id*/,
                                                          const std::string& /*stroke_id*/) {
    return std::nullopt;
  }
  virtual std::optional<std::string> clear_remote_page(const std::string& /*session_id*/, std::int32_t /*page*/) {
    return std::nullopt;
  }
  // Keeps the mode in the cast configuration. Gives where a configuration that could not be read
  // was kept before the mode was saved on the defaults, and why the mode could not be saved at
  // all (the service runs in it until the window closes).
  virtual CastModeSave save_service_mode(std::uint8_t /*mode*/) { return {}; }
};

// The LAN gateway that lets phones on the local network reach a Host on this computer.
class LanGateway {
 public:
  virtual ~LanGateway() = default;
  virtual std::uint16_t port() const = 0;
  // Points the gateway at another Host, with the token its phones are given; false (and
  // unchanged) when it cannot follow.
  virtual bool set_upstream(const PairingHost& /*host*/) { return false; }
  // Stops accepting and wakes the accept loop; a second stop does nothing.
  virtual void stop() {}
};

// Services the window starts once and holds for its life; the null services start nothing.
class WindowServices {
 public:
  virtual ~WindowServices() = default;
  // The LAN gateway for this Host (its URL and the token its phones are given) and cast mode; none
  // when it is off or failed (it logs why).
  virtual std::shared_ptr<LanGateway> start_lan_gateway(const PairingHost& /*host*/, std::uint8_t /*cast_mode*/) {
    return nullptr;
  }
  // LAN pairing for this Host, announcing the LAN port when there is one.
  virtual std::shared_ptr<PairingService> start_pairing(const PairingHost& /*host*/,
                                                        std::optional<std::uint16_t> /*lan_port*/) {
    return nullptr;
  }
  // The collaboration service on its store; none keeps the App's null rooms.
  virtual std::shared_ptr<CollabRooms> start_collab_service() { return nullptr; }
  // Copies of the program's executable that the search path holds ahead of the running one.
  virtual std::vector<std::string> earlier_copies_on_path() { return {}; }
  // The desktop's system-wide key chords (the screenshot chords); none where it offers none.
  virtual std::shared_ptr<ShortcutEvents> open_system_shortcuts() { return nullptr; }
};

// The self-update: the checks, the installer download and the hand-over to the install helper.
// The work runs on the update service's own thread; `check` and `download` answer through their
// callables, once each, from that thread. The null updater checks nothing and refuses the rest.
class Updater {
 public:
  using CheckDone = std::function<void(Result<UpdateCheck, UpdateError>)>;
  using DownloadDone = std::function<void(Result<std::filesystem::path>)>;
  using ProgressSink = std::function<void(UpdateProgress)>;
  virtual ~Updater() = default;
  // Whether automatic checks are on (VEK_DISABLE_UPDATE_CHECK turns them off).
  virtual bool automatic_check() const { return false; }
  // The update server used when the command line names none.
  virtual std::string default_update_server() const { return {}; }
  // The version of the running program.
  virtual std::string current_version() const { return {}; }
  virtual void check(const UpdaterSettings& /*settings*/, CheckDone done) {
    done(err(UpdateError{"configuration error: update checks are not available in this build"}));
  }
  // Downloads the release's installer into Downloads and verifies it; `progress` is called from
  // the service's thread.
  virtual void download(const UpdaterSettings& /*settings*/, const UpdateRelease& /*release*/,
                        ProgressSink /*progress*/, DownloadDone done) {
    done(err("downloads are not available in this build"));
  }
  // Whether a download refused with `error` because what came is not the release's file (its
  // length or digest differ): it was discarded, and fetching it again gets the same file.
  virtual bool not_the_release(const std::string& /*error*/) const { return false; }
  // Reports one usage event; nothing is answered.
  virtual void track(const UpdaterSettings& /*settings*/, UpdateUsage /*event*/, const std::string& /*version_id*/) {}
  // Writes and starts the helper that waits for `wait_pid` to end, runs the installer and starts
  // `executable` again; the program must quit after a success. It copies the installer and writes
  // the helper's script before it starts it: only from a store write's task.
  virtual Status launch_helper(const std::filesystem::path& /*installer*/, std::uint32_t /*wait_pid*/,
                               const std::optional<std::filesystem::path>& /*executable*/) {
    return err("the install helper is not available in this build");
  }
  virtual Status reveal(const std::filesystem::path& /*path*/) { return err("no file manager"); }
  virtual Status open_url(const std::string& /*url*/) { return err("no browser"); }
  virtual std::optional<std::filesystem::path> executable() const { return std::nullopt; }
  virtual std::uint32_t process_id() const { return 0; }
  // The window is closing: a running job gives up and the thread is told to end, not waited for
  // (the destructor joins it).
  virtual void request_stop() {}
};

// A picture of the whole screen as PNG with its size, or why there is none (`unsupported`: this
// system has no capture of its own).
struct ScreenPicture {
  std::string png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::string> error;
  bool unsupported = false;
};

// The phone preview's outside reach: the auto-configuration (web targets and the DevTools
// endpoint), the desktop's windows (listed, captured, where the program's own lies) and the input
// primitives that replay the phone's gestures, and the screen capture that the composer's
// screenshot uses. The null preview finds nothing and captures nothing.
class PhonePreview {
 public:
  virtual ~PhonePreview() = default;
  // Runs on the task's thread.
  virtual std::pair<std::vector<std::string>, std::optional<std::string>> autoconfigure() { return {}; }
  // Runs on the blocking pool.
  virtual ScreenPicture capture_screen() { return ScreenPicture{{}, 0, 0, std::nullopt, true}; }
  // The desktop's top-level windows (on the window's thread).
  virtual Result<std::vector<platform::ScreenWindow>> list_windows() { return err(std::string("no window list here")); }
  // A listed window by the phone's id, and the first window whose owner or title holds a text
  // (on the blocking pool): its pixels with its list entry.
  virtual Result<std::pair<platform::Pixels, platform::ScreenWindow>> capture_window(std::uint32_t /*id*/) {
    return err(std::string("no window capture here"));
  }
  virtual Result<std::pair<platform::Pixels, platform::ScreenWindow>> capture_matching_window(
      const std::string& /*text*/) {
    return err(std::string("no window capture here"));
  }
  // Where the window of this platform handle lies on the screen (on the blocking pool).
  virtual std::optional<std::pair<float, float>> window_origin(std::uint64_t /*handle*/) { return std::nullopt; }
  // The input primitives (on the window's thread); none where nothing can be injected.
  virtual platform::InputSink* input_sink() { return nullptr; }
};

// Where the frame timing lines go: by default the standard error, written in order by a thread of
// the sink's own, so that a terminal or pipe that is slow or full holds that thread and never the
// window's.
class FrameLogSink {
 public:
  FrameLogSink();
  virtual ~FrameLogSink();
  FrameLogSink(const FrameLogSink&) = delete;
  FrameLogSink& operator=(const FrameLogSink&) = delete;
  virtual void write_line(const std::string& line);

 private:
  struct Writer;
  std::unique_ptr<Writer> writer_;  // started with the first line
};

// A reply as the exporters draw it: the title, the last user prompt and the reply's markdown in
// the current appearance and font size, at a width in pixels.
struct ReplyCard {
  std::string title;
  std::string prompt;
  std::string markdown;
  bool light = false;
  std::uint16_t font_size = 14;
  float width = 860.0f;
  base::UiLanguage language = base::UiLanguage::English;  // the page's declared language
};
// A drawn PNG card: the encoded file, its size in pixels and the same pixels as straight-alpha
// RGBA bytes (for the clipboard; empty when the renderer keeps none).
struct PngCard {
  std::string png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Exporting replies: where Markdown exports go and the renderers of the PNG card and the HTML
// page (each gives the result or an error text; the card's error is worded in the user's language
// when it is one of theirs, a reply too tall for one picture). The null exporter has no renderers;
// the window's real one is app/reply_exporter.hpp.
class ReplyExporter {
 public:
  virtual ~ReplyExporter() = default;
  // The user's downloads folder.
  virtual std::filesystem::path downloads_dir() const;
  virtual std::variant<PngCard, NoticeText> render_card_png(const ReplyCard& /*card*/) {
    return NoticeText("the card renderer is not available");
  }
  virtual std::variant<std::string, std::string> export_reply_html(const ReplyCard& /*card*/) {
    return std::variant<std::string, std::string>(std::in_place_index<1>, "the page renderer is not available");
  }
  // Puts the card's pixels on the clipboard: none, or the clipboard's error text.
  virtual std::optional<std::string> copy_card_to_clipboard(const PngCard& /*card*/) {
    return std::string("no image clipboard");
  }
};

// The interface preferences' file: `save` gives the task that writes them on the blocking pool
// (never on the GUI thread), answering with `failed(error)` when the write fails and with nothing
// else. Saves land in the order they were asked: one that a newer save overtook is not written.
class PreferencesStore {
 public:
  virtual ~PreferencesStore() = default;
  virtual toolkit::Task save(std::filesystem::path file, const base::Preferences& preferences,
                             std::function<toolkit::Msg(std::string)> failed);

 private:
  struct Writes;
  std::shared_ptr<Writes> writes_;
  std::uint64_t asked_ = 0;  // saves asked so far (the GUI thread's count)
};

// The public model catalogue's download for the models page (answering with
// ModelCatalogLoaded); the null source has none.
class ModelCatalogSource {
 public:
  virtual ~ModelCatalogSource() = default;
  virtual toolkit::Task download_task() { return {}; }
};

struct AppServices {
  std::shared_ptr<Clock> clock = std::make_shared<Clock>();
  std::shared_ptr<CollabRooms> collab = std::make_shared<CollabRooms>();
  std::shared_ptr<GitInfo> git = std::make_shared<GitInfo>();
  std::shared_ptr<FrameLogSink> frame_log = std::make_shared<FrameLogSink>();
  std::shared_ptr<RelayAccess> relay = std::make_shared<RelayAccess>();
  std::shared_ptr<CastCentre> cast = std::make_shared<CastCentre>();
  std::shared_ptr<Updater> updater = std::make_shared<Updater>();
  std::shared_ptr<PhonePreview> preview = std::make_shared<PhonePreview>();
  std::shared_ptr<WindowServices> window = std::make_shared<WindowServices>();
  std::shared_ptr<ReplyExporter> exporter = std::make_shared<ReplyExporter>();
  std::shared_ptr<ModelCatalogSource> catalog = std::make_shared<ModelCatalogSource>();
  std::shared_ptr<PreferencesStore> preferences = std::make_shared<PreferencesStore>();
};

}  // namespace veknative::app
