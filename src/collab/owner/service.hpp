// The owner side of collaboration: the live settings, the spaces, the guest session store, the
// audit trail, the store handle and the webhook deliveries. Built once at start-up; deliveries run
// on threads the service owns and joins when it is destroyed (a back-off wait is cut short then).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "collab/owner/audit.hpp"
#include "collab/owner/config.hpp"
#include "collab/common/failure.hpp"
#include "collab/owner/records.hpp"
#include "collab/owner/security.hpp"
#include "collab/owner/sessions.hpp"
#include "collab/owner/space.hpp"
#include "collab/owner/store.hpp"
#include "collab/common/redact.hpp"
#include "collab/owner/room_access.hpp"
#include "protocol/client.hpp"
#include "vek/wire/rpc.hpp"

namespace veknative::collab {

// What the service takes from its surroundings; tests replace the clock, the randomness, the
// back-off wait and the HTTP client's trust.
struct CollabSeams {
  std::function<std::uint64_t()> now_ms;                // default: the system clock
  RandomBytes random;                                   // default: the operating system
  std::function<bool(std::chrono::milliseconds)> wait;  // default: a wait the stop cuts short
  std::chrono::milliseconds webhook_timeout{5000};
  std::optional<std::filesystem::path> ca_file;
  std::chrono::milliseconds room_session_wait{20000}, room_worktree_wait{30000};
  // The merge check's time limit; none: the settings' checkTimeoutSecs (at least 5 s).
  std::optional<std::chrono::milliseconds> merge_check_limit;
  // The preferred LAN interface (name, IPv4); default: the system's.
  std::function<std::optional<std::pair<std::string, std::string>>()> lan;
};

class RoomPeer;

// The guest server's listener as the service holds it: dropping it stops the server.
class GuestListener {
 public:
  virtual ~GuestListener() = default;
  virtual std::uint16_t port() const = 0;
};
// Starts the guest server on the bind address and port, serving the rooms through `access`.
using GuestListenerFactory = std::function<Result<std::unique_ptr<GuestListener>, std::string>(
    const std::string& bind, std::uint16_t port, RoomAccess& access)>;

// What sharing a project asks for.
struct ShareRequest {
  std::string workspace_id, title, project_dir;
  Tier tier = Tier::Read;
  Precheck precheck = Precheck::Advise;
  std::optional<std::string> source_session;  // the owner's session to fork into the room
  bool isolate = false;
  std::optional<std::string> base_ref;
  // Full access, granted only on a write-tier room whose settings allow it; the sharing panel and
  // the phone never ask for it.
  bool full_access = false;
  // The quick actions the room may offer (each a known id); none: all of them.
  std::optional<std::vector<std::string>> actions;
};

// What a finished room start-up changed: the space's room is live, or the space is gone with why.
struct WorkerOutcome {
  std::string space_id, workspace_id;
  std::optional<CollabError> error;
  // Why the state it led to could not be stored: it is kept and stored with the next persist.
  std::optional<std::string> unsaved;
};

// The room of a workspace as the sharing panel and the phone show it.
struct RoomSummary {
  std::string phase = "idle";  // "idle", "starting" or "live"
  std::optional<Space> space;
  std::optional<std::string> link, passcode;
  std::optional<std::pair<std::string, std::string>> lan;  // interface name, IPv4 address
  std::vector<GuestSession> guests;
};

// The invite link of a room. On the LAN: http://host:port/c/<space>/?t=<token>. Remote: the
// relay's public base in place of host and port; with a join page configured, that page
// ("/j" added unless it ends so) with "#u=" and the link form-encoded, so a guest opens the
// join page, not the raw room.
std::string room_invite_link(std::string_view host, std::uint16_t port, std::string_view space_id,
                             std::string_view token, bool remote, std::optional<std::string_view> relay_base,
                             std::optional<std::string_view> join_base);

struct AuditExport {
  std::filesystem::path path;
  std::uint64_t records = 0;
};

class CollabService final : public RoomAccess {
 public:
  // Loads collab.json (defaults on any failure), opens the audit trail when audit is on, and
  // restores spaces and guest sessions from the store. Never fails.
  static std::unique_ptr<CollabService> start(std::optional<CollabStore> store, CollabSeams seams = {});
  // The same with the store at `file`: restored when the file is there; otherwise made by the
  // first save that has a space, link or guest to keep, or the first receipt a room writes (so a
  // user who never shares keeps SQLite out of the window's run).
  static std::unique_ptr<CollabService> start_at(const std::filesystem::path& file, CollabSeams seams = {});
  ~CollabService();
  // Tells the service's threads to end, without waiting for them; the destructor joins them.
  void request_stop();
  CollabService(const CollabService&) = delete;
  CollabService& operator=(const CollabService&) = delete;

  // Snapshots, each a copy taken under one lock.
  CollabConfig collab_config_snapshot() const override;
  std::vector<Space> list_spaces() const;
  std::size_t collab_space_count() const;
  std::vector<GuestSession> list_space_guests(std::string_view space_id) const override;
  // Wakes the rooms' drain (set_rooms_waker), which finds the guests that came or went.
  void guests_changed(std::string_view space_id) override;
  std::optional<std::string> project_directory(std::string_view space_id) const;
  bool has_store() const;
  bool has_audit_trail() const;
  // collab.json was there at start but did not read (why, as logged): the defaults are in use with
  // the guest server on this computer's loopback only, and the file is kept: no change is saved
  // over it in this run.
  const std::optional<std::string>& settings_unread() const;
  // The store of the rooms shared before (state.db) was there at start but did not open (a
  // read-only folder, a damaged file; why, as logged): its rooms are not back until it does.
  bool stored_rooms_unopened() const;

  // Runs `body` with the guest session store locked.
  void with_sessions(const std::function<void(GuestSessionStore&)>& body) override;

  // The settings operations: each changes a copy of the live settings, swaps it in and saves it
  // (they wait on the disk; a failed save gives why, and the change holds for the run).
  Status set_collab_enabled(bool on);
  Status set_default_tier(Tier tier);
  Status set_default_precheck(Precheck precheck);
  Status set_webhook_trigger(bool on_merge_selector, bool on);
  Status set_webhook_attempts(std::uint32_t attempts);
  Status set_merge_check_timeout(std::uint64_t seconds);
  Status set_webhook_url(std::string_view url);
  Status set_merge_check_command(std::string_view command);
  Status set_webhook_format(std::string_view format);
  Status set_webhook_secret(std::string_view secret);

  // Spaces: entered and removed by the operations that start and stop rooms.
  void add_space(Space space, std::optional<std::filesystem::path> project_dir);
  // Removes the space; when one was removed, audits "space_stop".
  void remove_space(std::string_view space_id);
  // Mirrors spaces, links and guest sessions into the store; a failure is logged once for each new
  // way it fails. What did not reach the store stays in the service and goes with the next persist.
  void persist_collab_state() { (void)store_collab_state(); }
  // The same, with why the store did not take them (none: stored, or there is no store).
  Status store_collab_state();

  // The audit trail, while audit is on and the trail was opened at start-up; errors are dropped.
  void record_audit(AuditEvent event) override;
  // The same, with why the trail did not take it (none: taken, or audit is off).
  Status append_audit(AuditEvent event);
  void with_collab_store(const std::function<void(CollabStore*)>& body) override;
  // An approval of a room's session refused for its guests, in the trail; none, or why not.
  Status record_auto_denied_approval(std::string_view session_id);
  Result<AuditExport, CollabError> export_collab_audit();

  // Webhooks: the event is sent when a webhook address is set and its switch is on.
  void notify_collab_event(std::string_view event, const nlohmann::json& data);
  std::vector<DeliveryEntry> read_webhook_deliveries(std::size_t limit) const;
  std::size_t retry_webhook_deliveries(std::size_t limit);
  // Waits until every delivery started so far has ended (tests and shutdown).
  void wait_for_deliveries();

  // ---- sharing (the git work blocks: call these from a background task, never the GUI) ----
  void set_listener_factory(GuestListenerFactory factory);
  // How a room's own Host client is started (tests hand a client of their own).
  void set_room_client_factory(std::function<protocol::HostClient(const vek::wire::HostEndpoint&)> factory);
  // Shares the project; the room session is made by a worker whose outcome the tick drains.
  Result<void, CollabError> start_sharing(const vek::wire::HostEndpoint& host, ShareRequest request);
  // The finished room start-ups since the last call; never waits. It stores the state they lead
  // to and may run git: called on the window's collaboration lane, never on its thread.
  std::vector<WorkerOutcome> drain_collab_worker();
  // Whether a room start-up finished (or its worker ended) that the drain has not taken yet.
  bool collab_workers_finished() const;
  std::optional<Space> space_for_workspace(std::string_view workspace_id) const;
  RoomSummary room_summary(std::string_view workspace_id) const;
  // The merge commit, or why not (Conflict for a conflict).
  Result<std::string, CollabError> merge_collab_branch(std::string_view space_id);
  Result<void, CollabError> discard_collab_branch(std::string_view space_id, bool delete_branch);
  Result<void, CollabError> stop_sharing(std::string_view workspace_id);
  Result<void, CollabError> set_guest_role(std::string_view space_id, std::string_view guest_id, bool editor);
  void set_space_read_only(std::string_view workspace_id);
  bool kick_guest(std::string_view space_id, std::string_view guest_id) override;
  // On a (new) Host connection: fresh peers for the live spaces' rooms.
  void resume_room_peers(const vek::wire::HostEndpoint& host);
  // Brings the restored (degraded) spaces back: a room peer, the listener, a fresh passcode and
  // link each, live; when any came back, wakes the rooms' drain. Returns how many came back;
  // `unsaved`, when given, gets why their state could not be stored (none: stored).
  std::size_t resume_collab_service(const vek::wire::HostEndpoint& host, std::optional<std::string>* unsaved = nullptr);
  // The last failed start of each workspace, in English.
  std::map<std::string, std::string> start_errors() const;
  // Remote invitations need a relay address; false when asked for without one.
  bool set_invite_mode(bool remote);
  bool invite_remote() const;
  void set_relay_address(std::optional<std::string> address);
  std::optional<std::string> relay_address() const;
  void set_worktree_available(bool available);
  struct RoomCounts {
    std::size_t guests_online = 0, queue_depth = 0;
  };
  RoomCounts room_counts() const;
  bool worktree_available() const;
  std::optional<std::uint16_t> listener_port() const;

  // ---- the hooks of the Host event drain and the tick ----
  bool has_room(std::string_view session_id) const;
  bool collab_has_rooms() const;
  bool forward_to_room(std::string_view session_id, const std::string& event_id, const std::string& client_id,
                       const nlohmann::json& request);
  std::vector<RoomReply> take_room_replies();
  // Called from a worker's or a room's thread when a room start-up finished (or its worker ended)
  // and when a room prepared an answer for the Host, from the guest server's when a guest came or
  // went, and after restored spaces came back: what the drain takes is there to take. None clears
  // it.
  void set_rooms_waker(std::function<void()> waker);
  // The Host's echo of a guest's prompt names the guest in its collab tag; the transcript asks.
  void record_prompt_source(std::string_view session_id, const protocol::SessionWireEvent& event);
  std::optional<std::string> prompt_source_for(std::string_view session_id, std::uint64_t seq) const;

  // ---- what the guest server reaches ----
  std::optional<Space> space_for_slug(std::string_view space_id) const override;
  std::optional<LiveLink> find_live_link_by_token(std::string_view token, std::uint64_t now_ms) const override;
  bool room_ready(std::string_view space_id) const override;
  std::optional<RoomSnapshot> room_snapshot(std::string_view space_id) const override;
  std::shared_ptr<RoomSubscription> subscribe_room(std::string_view space_id, std::function<void()> waker) override;
  bool submit_room_prompt(std::string_view space_id, RoomPrompt prompt, PromptAccepted accepted) override;
  void forget_room_waiter(std::string_view space_id, std::string_view request_id) override;
  void cancel_room_turn(std::string_view space_id) override;
  void open_room_terminal(std::string_view space_id) override;
  void close_room_terminal(std::string_view space_id) override;
  std::optional<RoomTerminal> room_terminal_snapshot(std::string_view space_id) const override;
  std::optional<std::string> answer_room_question(std::string_view space_id, std::string_view question_id,
                                                  std::vector<std::string> answers,
                                                  std::string_view guest_name) override;

  const std::filesystem::path& config_root() const;

  struct Impl;

 private:
  // Takes back a space whose start failed before its worker ran: the space, its tables' entries,
  // and the listener when no space is left. The caller removes the worktree it made.
  void forget_failed_start(const std::string& space_id);
  // Takes the space out with its room, worker, sessions and masks; the listener goes with the last.
  void remove_space_and_room(std::string_view space_id);
  // A peer following an existing room session.
  std::shared_ptr<RoomPeer> start_room_peer(const vek::wire::HostEndpoint& host, const std::string& session,
                                            RedactionRules labels);
  Result<void, CollabError> ensure_listener();
  explicit CollabService(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace veknative::collab
