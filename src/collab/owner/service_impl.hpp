// The service's own state, shared by its source files; nothing outside src/collab/owner includes it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/channel.hpp"
#include "base/clock.hpp"
#include "base/config_root.hpp"
#include "base/thread_set.hpp"
#include "collab/owner/room_peer.hpp"
#include "collab/owner/service.hpp"
#include "net/http_client.hpp"
#include "sql/store_on_demand.hpp"

namespace veknative::collab {

// What a room's start-up worker reports, once.
struct WorkerResult {
  std::string space_id, workspace_id;
  std::shared_ptr<RoomPeer> room;  // set when the room started
  CollabError error;               // else why not
};

struct CollabService::Impl {
  CollabSeams seams;
  std::filesystem::path root;

  mutable std::mutex core_mutex;  // "collab service"
  CollabConfig config;
  std::optional<std::string> settings_unread;  // set at start only
  std::unique_ptr<AuditTrail> audit;
  std::map<std::string, Space> spaces;

  mutable std::mutex sessions_mutex;  // "sessions"
  GuestSessionStore sessions;

  mutable std::mutex tables_mutex;  // the tables below
  std::map<std::string, std::string> project_dirs;
  std::map<std::string, RedactionRules> path_labels;
  std::map<std::string, base::Receiver<WorkerResult>> workers;
  std::map<std::string, CollabError> start_errors;  // workspace id → last failed start
  std::map<std::pair<std::string, std::uint64_t>, std::string> prompt_sources;
  std::unique_ptr<GuestListener> listener;
  bool remote = false;
  std::optional<std::string> relay_address;
  bool worktree_available = true;
  GuestListenerFactory listener_factory;
  std::function<protocol::HostClient(const vek::wire::HostEndpoint&)> room_client_factory;
  std::shared_ptr<std::atomic<bool>> cancel_flag = std::make_shared<std::atomic<bool>>(false);

  mutable std::mutex rooms_mutex;  // "rooms"
  std::map<std::string, std::shared_ptr<RoomPeer>> rooms;
  // Wakes whoever drains the workers and the rooms' answers (the window).
  base::WakerSlot rooms_waker;

  // Enters the room under the space id and gives back the one it replaces; its answers wake the
  // drain from now on.
  std::shared_ptr<RoomPeer> register_room(const std::string& space_id, std::shared_ptr<RoomPeer> room) {
    room->set_reply_waker(rooms_waker.waker());
    std::lock_guard lock(rooms_mutex);
    return std::exchange(rooms[space_id], std::move(room));
  }

  // Drops what the tables keep for a space that has gone: its masks, project folder and worker.
  void forget_space_tables(const std::string& space_id) {
    std::lock_guard lock(tables_mutex);
    path_labels.erase(space_id);
    project_dirs.erase(space_id);
    workers.erase(space_id);
  }

  // Held through one resume_collab_service (the window's lane and the phone bridge's pass both
  // resume): a restored space comes back once, with one room and one new link. Before every other
  // lock.
  std::mutex resume_mutex;
  std::mutex persist_mutex;  // held through one persist_collab_state, before every other lock but `resume_mutex`
  std::mutex store_mutex;    // "collab store"
  // Open when restored at start; else, when it was not there, made by its first write.
  sql::StoreOnDemand<CollabStore> store;
  // The store's file when it was there at start but did not open or read (a folder not writable
  // yet): no store stands in, so nothing is written over its rooms, and each resume tries it again
  // until its rooms are restored. Guarded by `restore_mutex`, taken before every other lock but
  // `resume_mutex`.
  std::mutex restore_mutex;
  std::optional<std::filesystem::path> unrestored;

  net::HttpClient http;
  std::mutex stop_mutex;
  std::condition_variable stop_cv;
  bool stopping = false;
  std::mutex deliveries_mutex;
  std::condition_variable deliveries_cv;
  std::size_t running = 0;
  base::ThreadSet threads;  // last: joined first when the service goes

  explicit Impl(CollabSeams s)
      : seams(std::move(s)), root(base::config_root()), http(net::HttpClientOptions{"", {}, seams.ca_file}) {
    if (!seams.now_ms) seams.now_ms = base::unix_ms_now;
    if (!seams.random) seams.random = system_random();
  }

  bool stoppable_wait(std::chrono::milliseconds d) {
    std::unique_lock lock(stop_mutex);
    return !stop_cv.wait_for(lock, d, [&] { return stopping; });
  }

  // The change holds at once; the file is written after it, and why it could not be is given.
  template <class F>
  Status change_config(F&& change, bool normalize) {
    CollabConfig copy;
    {
      std::lock_guard lock(core_mutex);
      copy = config;
      change(copy);
      if (normalize) normalize_collab_config(copy);
      config = copy;
    }
    // A file that did not read is the user's to mend: the change holds for this run only.
    if (settings_unread) return {};
    return save_collab_config_at(root / "collab.json", copy);
  }

  // None, or why the trail did not take the event (with audit off it takes none and says nothing).
  Status try_append_audit_locked(const AuditEvent& e) {
    if (!config.audit.enabled || !audit) return {};
    return audit->append(e);
  }
  void append_audit_locked(const AuditEvent& e) { (void)try_append_audit_locked(e); }

  // Restores the stored spaces and guests beside those already here, and keeps the store open;
  // false when it does not read (then it is closed).
  bool restore(CollabStore loaded);
  // Opens and restores the store that did not at start (`unrestored`); true once it is restored.
  bool retry_restore();
  // The space's masks, else those of its worktree or project folder.
  RedactionRules labels_for(const std::string& space_id, const Space& space) const;
  // The host of join links: the bind address when it names one, else the preferred LAN address.
  std::string link_host(const CollabConfig& cfg) const;
  std::optional<std::pair<std::string, std::string>> lan_interface() const;
  // The LAN address guests can reach the guest server at: the bind address when it names one
  // (none for loopback, which only this machine reaches), else the preferred LAN address.
  std::optional<std::pair<std::string, std::string>> reachable_lan(const CollabConfig& cfg) const;
};

}  // namespace veknative::collab
