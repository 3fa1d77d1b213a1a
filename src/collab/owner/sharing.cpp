// Sharing a project: creating a space (optionally on an isolated branch), the room start-up
// worker and its drain, merging, discarding and stopping, roles, the read-only switch and kicks.
#include <pthread.h>

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "base/first_report.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "collab/owner/service_impl.hpp"
#include "collab/owner/worktree.hpp"

namespace veknative::collab {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr const char* kUi = "VEKNative::collab::ui";

struct ActionFlags {
  std::string_view id;
  bool write, git;
};
constexpr ActionFlags kActions[] = {
    {"explain-project", false, false}, {"how-to-run", false, false}, {"summarize-progress", false, false},
    {"explain-last", false, false},    {"git-status", false, true},  {"commit-push", true, true},
    {"backup", true, false},           {"change-text", true, false},
};

// The room's quick actions: those of `allowed` (none: all) that the tier and the project allow.
std::set<std::string> room_actions(bool write, bool git, const std::optional<std::vector<std::string>>& allowed) {
  std::set<std::string> out;
  for (const auto& a : kActions)
    if ((write || !a.write) && (git || !a.git) &&
        (!allowed || std::find(allowed->begin(), allowed->end(), a.id) != allowed->end()))
      out.emplace(a.id);
  return out;
}

// The first id of `actions` that names no quick action.
std::optional<std::string> unknown_action(const std::optional<std::vector<std::string>>& actions) {
  if (!actions) return std::nullopt;
  for (const auto& id : *actions)
    if (std::none_of(std::begin(kActions), std::end(kActions), [&](const ActionFlags& a) { return a.id == id; }))
      return id;
  return std::nullopt;
}

std::string random_hex(const RandomBytes& random, std::size_t digits) {
  unsigned char b[16];
  random(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // a version-4 UUID's bits
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  std::string hex;
  for (unsigned char c : b) hex += fmt::format("{:02x}", c);
  return hex.substr(0, digits);
}

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

void CollabService::set_listener_factory(GuestListenerFactory factory) {
  std::lock_guard lock(impl_->tables_mutex);
  impl_->listener_factory = std::move(factory);
}

void CollabService::set_room_client_factory(std::function<protocol::HostClient(const vek::wire::HostEndpoint&)> f) {
  std::lock_guard lock(impl_->tables_mutex);
  impl_->room_client_factory = std::move(f);
}

std::optional<Space> CollabService::space_for_workspace(std::string_view workspace_id) const {
  std::lock_guard lock(impl_->core_mutex);
  for (const auto& [id, s] : impl_->spaces)
    if (s.workspace_id == workspace_id) return s;
  return std::nullopt;
}

std::optional<Space> CollabService::space_for_slug(std::string_view space_id) const {
  std::lock_guard lock(impl_->core_mutex);
  auto it = impl_->spaces.find(std::string(space_id));
  if (it == impl_->spaces.end()) return std::nullopt;
  return it->second;
}

std::optional<RoomAccess::LiveLink> CollabService::find_live_link_by_token(std::string_view token,
                                                                           std::uint64_t now_ms) const {
  if (token.empty()) return std::nullopt;
  std::lock_guard lock(impl_->core_mutex);
  for (const auto& [id, s] : impl_->spaces)
    for (std::size_t i = 0; i < s.links.size(); ++i)
      if (base::secure_equal(s.links[i].token, token) && !s.links[i].revoked && s.links[i].expires_ms > now_ms)
        return LiveLink{s, i};
  return std::nullopt;
}

std::map<std::string, std::string> CollabService::start_errors() const {
  std::lock_guard lock(impl_->tables_mutex);
  std::map<std::string, std::string> out;
  for (const auto& [ws, e] : impl_->start_errors) out.emplace(ws, e.text());
  return out;
}

bool CollabService::set_invite_mode(bool remote) {
  std::lock_guard lock(impl_->tables_mutex);
  if (remote && !impl_->relay_address) return false;
  impl_->remote = remote;
  return true;
}

bool CollabService::invite_remote() const {
  std::lock_guard lock(impl_->tables_mutex);
  return impl_->remote;
}

void CollabService::set_relay_address(std::optional<std::string> address) {
  std::lock_guard lock(impl_->tables_mutex);
  impl_->relay_address = std::move(address);
  if (!impl_->relay_address) impl_->remote = false;
}

std::optional<std::string> CollabService::relay_address() const {
  std::lock_guard lock(impl_->tables_mutex);
  return impl_->relay_address;
}

void CollabService::set_worktree_available(bool available) {
  std::lock_guard lock(impl_->tables_mutex);
  impl_->worktree_available = available;
}

CollabService::RoomCounts CollabService::room_counts() const {
  RoomCounts c;
  {
    std::lock_guard lock(impl_->sessions_mutex);
    for (const auto& [k, g] : impl_->sessions.sessions())
      if (g.connections != 0) ++c.guests_online;
  }
  std::vector<std::shared_ptr<RoomPeer>> rooms;
  {
    std::lock_guard lock(impl_->rooms_mutex);
    for (const auto& [id, r] : impl_->rooms) rooms.push_back(r);
  }
  for (const auto& r : rooms) c.queue_depth += r->snapshot().queue.size();
  return c;
}

bool CollabService::worktree_available() const {
  std::lock_guard lock(impl_->tables_mutex);
  return impl_->worktree_available;
}

std::optional<std::uint16_t> CollabService::listener_port() const {
  std::lock_guard lock(impl_->tables_mutex);
  if (!impl_->listener) return std::nullopt;
  return impl_->listener->port();
}

Result<void, CollabError> CollabService::start_sharing(const vek::wire::HostEndpoint& host, ShareRequest req) {
  auto& s = *impl_;
  if (space_for_workspace(req.workspace_id)) return {};
  const CollabConfig snap = collab_config_snapshot();
  if (!snap.enabled) return err(collab_error(CollabFailure::Disabled));
  // A base reference that git would read as an option is refused before git runs.
  if (req.base_ref && !safe_base_ref(*req.base_ref))
    return err(collab_error(CollabFailure::BadBaseRef, std::string(base::trim_unicode(*req.base_ref))));
  const ProjectTraits traits = probe_project_traits(req.project_dir);
  const bool write = req.tier == Tier::Write;
  std::optional<RoomWorktree> worktree;
  if (req.isolate && write) {
    if (repo_has_commit(req.project_dir)) {
      auto made = create_room_worktree(req.project_dir, "sp-" + random_hex(s.seams.random, 8), req.base_ref);
      if (!made) return err(in_step(CollabStep::CreateWorktree, made.error()));
      worktree = std::move(*made);
    } else {
      base::logger(kUi)->info("collab: no branch to isolate from; the room runs in the project directory path={}",
                              base::log_escape(req.project_dir));
    }
  }
  const auto drop_worktree = [&] {
    if (worktree) (void)remove_room_worktree(req.project_dir, worktree->worktree.string(), worktree->branch, true);
  };

  Space space;
  std::optional<CollabError> failure;
  {
    std::lock_guard lock(s.core_mutex);
    const auto& cfg = s.config;
    if (!cfg.enabled)
      failure = collab_error(CollabFailure::DisabledNow);
    else if (s.spaces.size() >= cfg.limits.max_spaces)
      failure = collab_error(CollabFailure::TooManySpaces);
    else if (cfg.defaults.ttl_minutes == 0)
      failure = collab_error(CollabFailure::LinkLifetime);
    else if (req.full_access && !cfg.defaults.allow_full_access)
      failure = collab_error(CollabFailure::FullAccessDisabled);
    else if (req.full_access && !write)
      failure = collab_error(CollabFailure::FullAccessNeedsWrite);
    else if (cfg.defaults.max_guests == 0)
      failure = collab_error(CollabFailure::LinkLifetime);
    else if (auto unknown = unknown_action(req.actions))
      failure = collab_error(CollabFailure::UnknownAction, *unknown);
    if (!failure) {
      space.id = "sp-" + random_hex(s.seams.random, 12);
      space.workspace_id = req.workspace_id;
      space.workspace_path = base::utf8_lossy(req.project_dir);
      space.title = req.title;
      space.write = write;
      space.precheck = req.precheck;
      space.allow_stop = cfg.defaults.allow_stop;
      space.images = true;
      space.full_access = req.full_access;
      space.max_guests = cfg.defaults.max_guests;
      space.git = traits.git;
      space.node = traits.node;
      space.tests = traits.tests;
      space.actions = room_actions(write, traits.git, req.actions);
      space.created_ms = s.seams.now_ms();
      space.expires_ms = add_saturating(space.created_ms, std::uint64_t{cfg.defaults.ttl_minutes} * 60000);
      space.passcode = generate_passcode(cfg.security.passcode_length, cfg.security.passcode_alphabet, s.seams.random);
      space.verifier = hash_passcode(space.passcode, s.seams.random);
      SpaceLink link;
      link.token = new_link_token(s.seams.random);
      link.token_hash = token_hash(link.token);
      link.created_ms = space.created_ms;
      link.expires_ms = space.expires_ms;
      link.max_guests = space.max_guests;
      link.editor = write;
      space.links.push_back(std::move(link));
      space.branch.isolation = worktree ? "worktree" : "reuse";
      space.branch.base_ref = req.base_ref;
      if (worktree) {
        space.branch.branch = worktree->branch;
        space.branch.base_commit = worktree->base_commit;
        space.branch.worktree = worktree->worktree.string();
      }
      space.state = SpaceState::Starting;
      s.spaces[space.id] = space;
      s.append_audit_locked(audit_event_new(AuditKind::SpaceStart).with_space(space.id).with_detail(req.workspace_id));
      s.append_audit_locked(audit_event_new(AuditKind::LinkCreate).with_space(space.id).with_detail("initial"));
    }
  }
  if (failure) {
    drop_worktree();
    return err(std::move(*failure));
  }

  // The guest server, when none runs yet.
  if (auto l = ensure_listener(); !l) {
    forget_failed_start(space.id);
    // Nothing of the new space may stay behind: its worktree and branch go too.
    drop_worktree();
    return err(l.error());
  }

  const fs::path room_dir = worktree ? worktree->worktree : fs::path(req.project_dir);
  RedactionRules labels(redaction_labels(room_dir, redaction_home_folder()), snap.security.redact);
  know_space_secrets(labels, space);
  if (const std::string* token = vek::wire::launch_token(host.auth)) labels.know(*token);
  std::optional<std::string> cwd, host_workspace;
  if (worktree)
    cwd = worktree->worktree.string();
  else if (req.workspace_id.rfind("path:", 0) == 0)
    cwd = req.project_dir;
  else
    host_workspace = req.workspace_id;
  auto [tx, rx] = base::make_channel<WorkerResult>();
  // The worker's result (or its end) wakes the drain.
  rx.set_waker(s.rooms_waker.waker());
  std::function<protocol::HostClient(const vek::wire::HostEndpoint&)> spawn;
  {
    std::lock_guard lock(s.tables_mutex);
    s.path_labels[space.id] = labels;
    s.project_dirs[space.id] = req.project_dir;
    spawn = s.room_client_factory;
  }
  persist_collab_state();
  if (!spawn) spawn = [](const vek::wire::HostEndpoint& e) { return protocol::spawn_host_client(e, true); };

  const std::string space_id = space.id, workspace_id = req.workspace_id;
  const auto source = req.source_session;
  const std::optional<std::string> wt_name =
      worktree ? std::optional<std::string>(worktree->worktree.filename().string()) : std::nullopt;
  const std::optional<std::string> wt_path =
      worktree ? std::optional<std::string>(worktree->worktree.string()) : std::nullopt;
  auto cancelled = s.cancel_flag;
  RoomSetupTimes times{s.seams.room_session_wait, s.seams.room_worktree_wait, {}};
  times.cancelled = [cancelled] { return cancelled->load(); };
  bool started = false;
  try {
    started = s.threads.start(
        [=, tx = std::move(tx)]() mutable {
          // "vek-collab-create" as far as a thread name goes here (15 characters).
          pthread_setname_np(pthread_self(), "vek-collab-crea");
          RoomSetup room = err(RoomSetupError{});
          const bool fork = wt_name && source;
          if (fork) room = fork_collab_session(spawn(host), *source, *wt_path, *wt_name, labels, times);
          if (!fork || (!room && room.error().code == "session/fork-unavailable" &&
                        room.error().error.a.find("no completed turn") != std::string::npos))
            room = create_collab_session(spawn(host), host_workspace, cwd, labels, times);
          WorkerResult r{space_id, workspace_id, nullptr, {}};
          if (room)
            r.room = std::move(*room);
          else
            r.error = std::move(room.error().error);
          (void)tx.send(std::move(r));
        },
        [cancelled] { cancelled->store(true); });
  } catch (const std::system_error& e) {
    forget_failed_start(space_id);
    drop_worktree();
    return err(in_step(CollabStep::SpawnWorker, collab_error(CollabFailure::Other, e.what())));
  }
  if (!started) {
    forget_failed_start(space_id);
    drop_worktree();
    return err(in_step(CollabStep::SpawnWorker, collab_error(CollabFailure::ServiceStopping)));
  }
  bool finished = false;
  {
    std::lock_guard lock(s.tables_mutex);
    auto& registered = s.workers[space_id] = std::move(rx);
    // A worker that finished before it was entered woke a drain that could not find it yet.
    finished = registered.has_value() || registered.is_closed();
  }
  if (finished) s.rooms_waker.waker()();
  return {};
}

std::vector<WorkerOutcome> CollabService::drain_collab_worker() {
  auto& s = *impl_;
  std::vector<std::pair<std::string, WorkerResult>> done;
  std::vector<std::string> vanished;
  {
    std::lock_guard lock(s.tables_mutex);
    for (auto it = s.workers.begin(); it != s.workers.end();) {
      WorkerResult r;
      switch (it->second.poll(r)) {
        case base::Receiver<WorkerResult>::Poll::Value: done.emplace_back(it->first, std::move(r)); break;
        case base::Receiver<WorkerResult>::Poll::Closed: vanished.push_back(it->first); break;
        case base::Receiver<WorkerResult>::Poll::Empty: ++it; continue;
      }
      it = s.workers.erase(it);
    }
  }
  std::vector<WorkerOutcome> out;
  for (const auto& id : vanished) {
    auto sp = space_for_slug(id);
    out.push_back({id, sp ? sp->workspace_id : std::string(), collab_error(CollabFailure::WorkerStopped)});
  }
  for (auto& [id, r] : done) {
    if (r.room) {
      bool write = false;
      {
        std::lock_guard lock(s.core_mutex);
        if (auto it = s.spaces.find(id); it != s.spaces.end()) write = it->second.write;
      }
      r.room->set_tier(write);
      const std::string session = r.room->room_session_id();
      const auto replaced = s.register_room(id, r.room);
      {
        std::lock_guard lock(s.core_mutex);
        if (auto it = s.spaces.find(id); it != s.spaces.end()) {
          it->second.room_session_id = session;
          if (it->second.state == SpaceState::Starting || it->second.state == SpaceState::Degraded)
            it->second.state = SpaceState::Live;
        }
      }
      {
        std::lock_guard lock(s.tables_mutex);
        s.start_errors.erase(r.workspace_id);
      }
      const Status stored = store_collab_state();
      out.push_back({id, r.workspace_id, std::nullopt, stored ? std::nullopt : std::optional(stored.error())});
      continue;
    }
    BranchPlan plan;
    std::size_t left = 0;
    {
      std::lock_guard lock(s.core_mutex);
      if (auto it = s.spaces.find(id); it != s.spaces.end()) plan = it->second.branch;
    }
    remove_space(id);
    {
      std::lock_guard lock(s.core_mutex);
      left = s.spaces.size();
    }
    std::shared_ptr<RoomPeer> gone;
    {
      std::lock_guard lock(s.rooms_mutex);
      if (auto it = s.rooms.find(id); it != s.rooms.end()) {
        gone = std::move(it->second);
        s.rooms.erase(it);
      }
    }
    gone.reset();
    if (plan.worktree && plan.branch) {
      auto status = run_worktree_git(*plan.worktree, {"status", "--porcelain"});
      const auto dir = project_directory(id);
      if (status && status->empty() && dir) {
        if (auto rm = remove_room_worktree(*dir, *plan.worktree, *plan.branch, true); !rm)
          base::logger(kUi)->warn("collab: cannot remove the failed worktree remove_error={} path={}",
                                  base::log_escape(rm.error().text()), base::log_escape(*plan.worktree));
      }
    }
    s.forget_space_tables(id);
    std::unique_ptr<GuestListener> listener;
    {
      std::lock_guard lock(s.tables_mutex);
      if (left == 0) listener = std::move(s.listener);
      s.start_errors[r.workspace_id] = r.error;
    }
    listener.reset();
    const Status stored = store_collab_state();
    out.push_back({id, r.workspace_id, r.error, stored ? std::nullopt : std::optional(stored.error())});
  }
  return out;
}

void CollabService::forget_failed_start(const std::string& space_id) {
  remove_space(space_id);
  impl_->forget_space_tables(space_id);
  bool last = false;
  {
    std::lock_guard core(impl_->core_mutex);
    last = impl_->spaces.empty();
  }
  std::unique_ptr<GuestListener> listener;
  if (last) {
    std::lock_guard lock(impl_->tables_mutex);
    listener = std::move(impl_->listener);
  }
  listener.reset();
  persist_collab_state();
}

void CollabService::remove_space_and_room(std::string_view space_id) {
  auto& s = *impl_;
  remove_space(space_id);
  std::shared_ptr<RoomPeer> gone;
  std::size_t left = 0;
  {
    std::lock_guard lock(s.core_mutex);
    left = s.spaces.size();
  }
  {
    std::lock_guard lock(s.rooms_mutex);
    if (auto it = s.rooms.find(std::string(space_id)); it != s.rooms.end()) {
      gone = std::move(it->second);
      s.rooms.erase(it);
    }
  }
  gone.reset();
  s.forget_space_tables(std::string(space_id));
  std::unique_ptr<GuestListener> listener;
  {
    std::lock_guard lock(s.tables_mutex);
    if (left == 0) listener = std::move(s.listener);
  }
  listener.reset();
  std::vector<std::string> keys;
  with_sessions([&](GuestSessionStore& store) {
    for (const auto& [key, g] : store.sessions())
      if (g.space_id == space_id) keys.push_back(key);
    for (const auto& k : keys) store.remove_session(k);
  });
  persist_collab_state();
}

Result<void, CollabError> CollabService::ensure_listener() {
  auto& s = *impl_;
  GuestListenerFactory factory;
  {
    std::lock_guard lock(s.tables_mutex);
    if (s.listener) return {};
    factory = s.listener_factory;
  }
  const CollabConfig cfg = collab_config_snapshot();
  if (!factory) return err(in_step(CollabStep::StartListener, collab_error(CollabFailure::GuestServerMissing)));
  auto started = factory(cfg.lan.bind, cfg.lan.port, *this);
  if (!started) return err(in_step(CollabStep::StartListener, collab_error(CollabFailure::Other, started.error())));
  std::lock_guard lock(s.tables_mutex);
  if (!s.listener) s.listener = std::move(*started);
  return {};
}

std::shared_ptr<RoomPeer> CollabService::start_room_peer(const vek::wire::HostEndpoint& host,
                                                         const std::string& session, RedactionRules labels) {
  std::function<protocol::HostClient(const vek::wire::HostEndpoint&)> spawn;
  {
    std::lock_guard lock(impl_->tables_mutex);
    spawn = impl_->room_client_factory;
  }
  if (const std::string* token = vek::wire::launch_token(host.auth)) labels.know(*token);
  protocol::HostClient client = spawn ? spawn(host) : protocol::spawn_host_client(host, true);
  (void)client.send(protocol::cmd::FollowSession{session});
  return std::make_shared<RoomPeer>(std::move(client), session, std::move(labels));
}

RedactionRules CollabService::Impl::labels_for(const std::string& space_id, const Space& space) const {
  bool redact = true;
  {
    std::lock_guard lock(core_mutex);
    redact = config.security.redact;
  }
  std::lock_guard lock(tables_mutex);
  if (auto it = path_labels.find(space_id); it != path_labels.end()) {
    RedactionRules rules = it->second;
    rules.on = redact;
    know_space_secrets(rules, space);
    return rules;
  }
  auto dir = project_dirs.find(space_id);
  const fs::path room = space.branch.worktree       ? fs::path(*space.branch.worktree)
                        : dir != project_dirs.end() ? fs::path(dir->second)
                                                    : fs::path();
  RedactionRules rules(room.empty() ? std::vector<PathLabel>{} : redaction_labels(room, redaction_home_folder()),
                       redact);
  know_space_secrets(rules, space);
  return rules;
}

void CollabService::resume_room_peers(const vek::wire::HostEndpoint& host) {
  auto& s = *impl_;
  // Only rooms that run get a new peer; a restored space waits for resume_collab_service.
  for (const auto& space : list_spaces()) {
    if (!space.room_session_id || space.state != SpaceState::Live) continue;
    auto room = start_room_peer(host, *space.room_session_id, s.labels_for(space.id, space));
    room->set_tier(space.write);
    const auto replaced = s.register_room(space.id, room);
  }
}

std::size_t CollabService::resume_collab_service(const vek::wire::HostEndpoint& host,
                                                 std::optional<std::string>* unsaved) {
  auto& s = *impl_;
  std::lock_guard resuming(s.resume_mutex);
  // A store that did not open or read at start (its folder was not writable) is tried again: its
  // rooms come back rather than none being published.
  if (!has_store() && !s.retry_restore()) return 0;
  std::size_t resumed = 0;
  for (auto space : list_spaces()) {
    if (space.state != SpaceState::Degraded || !space.room_session_id) continue;
    {
      std::lock_guard lock(s.rooms_mutex);
      if (s.rooms.count(space.id)) continue;
    }
    auto labels = s.labels_for(space.id, space);
    auto room = start_room_peer(host, *space.room_session_id, labels);
    (void)s.register_room(space.id, room);
    {
      std::lock_guard lock(s.tables_mutex);
      s.path_labels[space.id] = labels;
    }
    if (auto l = ensure_listener(); !l) {
      // Tried again at every pass (once a second): said once for each new way it fails.
      if (base::first_report("collab: resume listener " + space.id, l.error().text()))
        base::logger(kUi)->warn("collab: cannot resume listener error={} space={}", base::log_escape(l.error().text()),
                                base::log_escape(space.id));
      std::shared_ptr<RoomPeer> gone;
      {
        std::lock_guard lock(s.rooms_mutex);
        gone = std::move(s.rooms[space.id]);
        s.rooms.erase(space.id);
      }
      std::lock_guard lock(s.tables_mutex);
      s.path_labels.erase(space.id);
      continue;
    }
    base::forget_report("collab: resume listener " + space.id);
    room->set_tier(space.write);
    // The links its guests joined by, which stay while a guest of theirs does.
    std::set<std::string> in_use;
    {
      std::lock_guard lock(s.sessions_mutex);
      for (const auto& [key, g] : s.sessions.sessions())
        if (g.space_id == space.id && g.expires_ms > s.seams.now_ms()) in_use.insert(g.link_hash);
    }
    {
      std::lock_guard lock(s.core_mutex);
      auto it = s.spaces.find(space.id);
      if (it == s.spaces.end()) continue;
      const auto& cfg = s.config;
      Space& live = it->second;
      // The new link takes the place of the old ones: a link of an earlier run opens nothing (its
      // token is not known), nor does one revoked or expired; each is kept only while a guest who
      // joined by it stays, so the store does not grow by a row at every start.
      const std::uint64_t now = s.seams.now_ms();
      std::erase_if(live.links, [&](const SpaceLink& l) {
        return l.revoked || l.expires_ms <= now || (l.token.empty() && !in_use.count(l.token_hash));
      });
      live.passcode = generate_passcode(cfg.security.passcode_length, cfg.security.passcode_alphabet, s.seams.random);
      live.verifier = hash_passcode(live.passcode, s.seams.random);
      SpaceLink link;
      link.token = new_link_token(s.seams.random);
      link.token_hash = token_hash(link.token);
      link.created_ms = s.seams.now_ms();
      link.expires_ms = add_saturating(link.created_ms, std::uint64_t{cfg.defaults.ttl_minutes} * 60000);
      link.max_guests = cfg.defaults.max_guests;
      link.editor = live.write;
      live.links.push_back(std::move(link));
      live.state = SpaceState::Live;
      s.append_audit_locked(audit_event_new(AuditKind::SpaceRestore).with_space(space.id).with_detail("resumed"));
    }
    // The last persist is what the store holds: each saves the whole state.
    if (const Status stored = store_collab_state(); unsaved)
      *unsaved = stored ? std::nullopt : std::optional(stored.error());
    ++resumed;
  }
  // The spaces came back live with a new passcode and link: whoever shows them reads them again.
  if (resumed > 0) s.rooms_waker.waker()();
  return resumed;
}

namespace {

std::string_view without_trailing_slashes(std::string_view text) {
  text = base::trim_unicode(text);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// The application/x-www-form-urlencoded form of a text: letters, digits and * - . _ stay, a space
// becomes +, every other byte %XX.
std::string form_encoded(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_')
      out += ch;
    else if (c == ' ')
      out += '+';
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

}  // namespace

std::string room_invite_link(std::string_view host, std::uint16_t port, std::string_view space_id,
                             std::string_view token, bool remote, std::optional<std::string_view> relay_base,
                             std::optional<std::string_view> join_base) {
  if (!remote) return fmt::format("http://{}:{}/c/{}/?t={}", host, port, space_id, token);
  const std::string_view base = without_trailing_slashes(relay_base.value_or(""));
  const std::string link = fmt::format("{}/c/{}/?t={}", base, space_id, token);
  if (base.empty() || !join_base || base::trim_unicode(*join_base).empty()) return link;
  std::string join(without_trailing_slashes(*join_base));
  if (!(join.size() > 1 && join.ends_with("/j"))) join += "/j";
  return fmt::format("{}#u={}", join, form_encoded(link));
}

RoomSummary CollabService::room_summary(std::string_view workspace_id) const {
  RoomSummary r;
  r.space = space_for_workspace(workspace_id);
  if (!r.space) return r;
  r.phase = r.space->room_session_id ? "live" : "starting";
  if (!r.space->passcode.empty()) r.passcode = r.space->passcode;
  r.guests = list_space_guests(r.space->id);
  const CollabConfig cfg = collab_config_snapshot();
  r.lan = impl_->reachable_lan(cfg);
  const auto port = listener_port();
  if (port) {
    for (const auto& l : r.space->links) {
      if (l.revoked || l.token.empty()) continue;
      const std::optional<std::string> relay = relay_address();
      r.link = room_invite_link(impl_->link_host(cfg), *port, r.space->id, l.token, invite_remote(), relay,
                                cfg.remote.join_base);
      break;
    }
  }
  return r;
}

}  // namespace veknative::collab
