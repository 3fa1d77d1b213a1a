#include "collab/owner/service.hpp"
#include "collab/owner/service_impl.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <boost/asio/ip/address.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/config_root.hpp"
#include "base/first_report.hpp"
#include "base/log.hpp"
#include "base/thread_set.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "collab/owner/webhook.hpp"
#include "host/lan_address.hpp"
#include "net/http_client.hpp"

namespace veknative::collab {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::string_view space_state_text(SpaceState s) {
  switch (s) {
    case SpaceState::Starting: return "starting";
    case SpaceState::Live: return "live";
    case SpaceState::Stopping: return "stopping";
    case SpaceState::Degraded: break;
  }
  return "degraded";
}

namespace {

constexpr const char* kUiTarget = "VEKNative::collab::ui";

SpaceState state_from_text(std::string_view t) {
  if (t == "starting") return SpaceState::Starting;
  if (t == "live") return SpaceState::Live;
  if (t == "stopping") return SpaceState::Stopping;
  return SpaceState::Degraded;
}

SpaceRecord record_of(const Space& s, const std::string& workspace_path) {
  SpaceRecord r;
  r.id = s.id;
  r.workspace_id = s.workspace_id;
  r.workspace_path = base::utf8_lossy(workspace_path);
  r.title = s.title;
  r.tier = s.write ? "write" : "read";
  r.room_session_id = s.room_session_id;
  r.state = std::string(space_state_text(s.state));
  r.actions.assign(s.actions.begin(), s.actions.end());
  r.allow_stop = s.allow_stop;
  r.images = s.images;
  r.full_access = s.full_access;
  r.precheck = std::string(precheck_text(s.precheck));
  r.created_ms = s.created_ms;
  r.expires_ms = s.expires_ms;
  r.max_guests = s.max_guests;
  r.git = s.git;
  r.node = s.node;
  r.tests = s.tests;
  r.branch = s.branch;
  return r;
}

std::int64_t signed_ms(std::uint64_t v) {
  return v > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(v);
}
std::uint64_t unsigned_ms(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

}  // namespace

bool CollabService::Impl::restore(CollabStore loaded) {
  auto state = collab_store_load(loaded);
  if (!state) {
    // Tried again at each resume while it fails: said once for each new way it fails.
    if (base::first_report("collab: restore Spaces", state.error()))
      base::logger(kUiTarget)->warn("collab: cannot restore Spaces error={}", base::log_escape(state.error()));
    return false;  // the store is closed with `loaded`
  }
  base::forget_report("collab: restore Spaces");
  CollabConfig cfg;
  {
    std::lock_guard lock(core_mutex);
    cfg = config;
  }
  std::map<std::string, Space> restored;
  for (auto& r : state->spaces) {
    if (!r.room_session_id) continue;
    {
      std::lock_guard lock(tables_mutex);
      project_dirs.try_emplace(r.id, r.workspace_path);
    }
    Space s;
    s.id = r.id;
    s.workspace_id = r.workspace_id;
    s.workspace_path = r.workspace_path;
    s.title = r.title;
    s.branch = r.branch;
    s.room_session_id = r.room_session_id;
    s.created_ms = r.created_ms;
    s.expires_ms = r.expires_ms;
    s.max_guests = r.max_guests;
    s.allow_stop = r.allow_stop;
    s.images = r.images;
    s.full_access = r.full_access;
    s.git = r.git;
    s.node = r.node;
    s.tests = r.tests;
    s.actions = std::set<std::string>(r.actions.begin(), r.actions.end());
    s.write = r.tier == "write";
    s.precheck = r.precheck == "off" ? Precheck::Off : r.precheck == "strict" ? Precheck::Strict : Precheck::Advise;
    (void)state_from_text(r.state);
    s.state = SpaceState::Degraded;
    // A fresh passcode nobody knows: no passcode of an earlier run unlocks the space.
    s.verifier = hash_passcode(
        generate_passcode(cfg.security.passcode_length, cfg.security.passcode_alphabet, seams.random), seams.random);
    for (const auto& l : state->links) {
      if (l.space_id != s.id) continue;
      s.links.push_back(SpaceLink{"", l.token_hash, unsigned_ms(l.created_ms), unsigned_ms(l.expires_ms),
                                  unsigned_ms(l.max_guests), l.revoked, l.role == "editor"});
    }
    std::string id = s.id;
    restored[std::move(id)] = std::move(s);
  }
  const std::uint64_t now = seams.now_ms();
  std::vector<GuestSession> guests;
  for (const auto& g : state->guests) {
    auto sp = restored.find(g.space_id);
    if (sp == restored.end() || g.expires_ms < 0 || static_cast<std::uint64_t>(g.expires_ms) <= now) continue;
    GuestSession s;
    s.token = "restored-" + g.sid_hash.substr(0, 12);
    s.sid_hash = g.sid_hash;
    s.space_id = g.space_id;
    s.link_hash = g.link_hash;
    s.name = g.name;
    s.client = g.client;
    s.expires_ms = unsigned_ms(g.expires_ms);
    s.last_seen_ms = unsigned_ms(g.last_seen_ms);
    s.editor = g.role == "editor";
    s.write = s.editor && sp->second.write;
    guests.push_back(std::move(s));
  }
  {
    // A space shared while the store could not be read stays beside the stored ones.
    std::lock_guard lock(core_mutex);
    for (auto& [id, space] : restored) spaces.try_emplace(id, std::move(space));
  }
  {
    std::lock_guard lock(sessions_mutex);
    sessions.load_guest_sessions(std::move(guests));
  }
  std::lock_guard lock(store_mutex);
  store = sql::StoreOnDemand<CollabStore>(std::move(loaded));
  return true;
}

bool CollabService::Impl::retry_restore() {
  std::lock_guard lock(restore_mutex);
  if (!unrestored) return false;
  auto opened = CollabStore::open_at(*unrestored);
  if (!opened || !restore(std::move(*opened))) return false;
  base::logger(kUiTarget)->info("collab: the stored rooms are restored path={}",
                                base::log_escape(unrestored->string()));
  unrestored.reset();
  return true;
}

std::optional<std::pair<std::string, std::string>> CollabService::Impl::lan_interface() const {
  if (seams.lan) return seams.lan();
  if (auto c = host::lan_ipv4_addresses()) return std::make_pair(c->name, c->address);
  return std::nullopt;
}

namespace {

// The bind address when it names one address (not "0.0.0.0" or "::").
std::optional<boost::asio::ip::address> specific_bind(const CollabConfig& cfg) {
  const std::string bind(base::trim_unicode(cfg.lan.bind));
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(bind, ec);
  if (ec || address.is_unspecified()) return std::nullopt;
  return address;
}

}  // namespace

std::string CollabService::Impl::link_host(const CollabConfig& cfg) const {
  // An IPv6 address stands in brackets in a URL.
  if (const auto bind = specific_bind(cfg)) return bind->is_v6() ? "[" + bind->to_string() + "]" : bind->to_string();
  if (auto lan = lan_interface()) return lan->second;
  return "127.0.0.1";
}

std::optional<std::pair<std::string, std::string>> CollabService::Impl::reachable_lan(const CollabConfig& cfg) const {
  const auto bind = specific_bind(cfg);
  if (!bind) return lan_interface();
  // A server on loopback is out of every other machine's reach.
  if (bind->is_loopback()) return std::nullopt;
  const std::string address = bind->to_string();
  auto lan = lan_interface();
  return std::make_pair(lan && lan->second == address ? lan->first : std::string(), address);
}

CollabService::CollabService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

CollabService::~CollabService() {
  request_stop();
  impl_->threads.stop();
}

void CollabService::request_stop() {
  {
    std::lock_guard lock(impl_->stop_mutex);
    impl_->stopping = true;
  }
  impl_->stop_cv.notify_all();
}

std::unique_ptr<CollabService> CollabService::start(std::optional<CollabStore> store, CollabSeams seams) {
  auto impl = std::make_unique<Impl>(std::move(seams));
  const fs::path settings = impl->root / "collab.json";
  auto loaded = load_collab_config_at(settings);
  if (loaded) {
    impl->config = std::move(*loaded);
  } else {
    // The defaults stand in, but the guest server's address is the one setting they would widen
    // (every interface): it stays on this computer until the user mends the file, which is kept.
    impl->config = default_collab_config();
    impl->config.lan.bind = "127.0.0.1";
    impl->settings_unread = loaded.error().full_text();
    base::logger(kUiTarget)->warn(
        "collab: cannot read {}: {}; the defaults are used with the guest server on 127.0.0.1 only, and the file is "
        "kept",
        base::log_escape(settings.string()), base::log_escape(*impl->settings_unread));
  }
  normalize_collab_config(impl->config);
  if (impl->config.audit.enabled)
    impl->audit = open_audit_trail(impl->root / "collab-audit.jsonl", impl->config.audit.max_bytes);
  if (store) impl->restore(std::move(*store));
  return std::unique_ptr<CollabService>(new CollabService(std::move(impl)));
}

std::unique_ptr<CollabService> CollabService::start_at(const fs::path& file, CollabSeams seams) {
  std::error_code ec;
  if (fs::exists(file, ec)) {
    auto service = start(CollabStore::open_at(file), std::move(seams));
    // There but not open or not read: no store, and the resume tries it again.
    if (!service->has_store()) {
      std::lock_guard lock(service->impl_->restore_mutex);
      service->impl_->unrestored = file;
    }
    return service;
  }
  auto service = start(std::nullopt, std::move(seams));
  std::lock_guard lock(service->impl_->store_mutex);
  service->impl_->store = sql::StoreOnDemand<CollabStore>(file);
  return service;
}

CollabConfig CollabService::collab_config_snapshot() const {
  std::lock_guard lock(impl_->core_mutex);
  return impl_->config;
}

std::vector<Space> CollabService::list_spaces() const {
  std::lock_guard lock(impl_->core_mutex);
  std::vector<Space> out;
  for (const auto& [id, s] : impl_->spaces) out.push_back(s);
  return out;
}

std::size_t CollabService::collab_space_count() const {
  std::lock_guard lock(impl_->core_mutex);
  return impl_->spaces.size();
}

std::vector<GuestSession> CollabService::list_space_guests(std::string_view space_id) const {
  std::lock_guard lock(impl_->sessions_mutex);
  std::vector<GuestSession> out;
  for (const auto& [key, s] : impl_->sessions.sessions())
    if (s.space_id == space_id && s.connections > 0) out.push_back(s);
  return out;
}

void CollabService::guests_changed(std::string_view) { impl_->rooms_waker.waker()(); }

std::optional<std::string> CollabService::project_directory(std::string_view space_id) const {
  std::lock_guard lock(impl_->tables_mutex);
  auto it = impl_->project_dirs.find(std::string(space_id));
  if (it == impl_->project_dirs.end()) return std::nullopt;
  return it->second;
}

bool CollabService::has_store() const {
  std::lock_guard lock(impl_->store_mutex);
  return bool(impl_->store);
}

const std::optional<std::string>& CollabService::settings_unread() const { return impl_->settings_unread; }

bool CollabService::stored_rooms_unopened() const {
  std::lock_guard lock(impl_->restore_mutex);
  return impl_->unrestored.has_value();
}

bool CollabService::has_audit_trail() const {
  std::lock_guard lock(impl_->core_mutex);
  return impl_->audit != nullptr;
}

void CollabService::with_sessions(const std::function<void(GuestSessionStore&)>& body) {
  std::lock_guard lock(impl_->sessions_mutex);
  body(impl_->sessions);
}

Status CollabService::set_collab_enabled(bool on) {
  return impl_->change_config([&](CollabConfig& c) { c.enabled = on; }, false);
}
Status CollabService::set_default_tier(Tier tier) {
  return impl_->change_config([&](CollabConfig& c) { c.defaults.tier = tier; }, false);
}
Status CollabService::set_default_precheck(Precheck precheck) {
  return impl_->change_config([&](CollabConfig& c) { c.defaults.precheck = precheck; }, false);
}
Status CollabService::set_webhook_trigger(bool on_merge_selector, bool on) {
  return impl_->change_config(
      [&](CollabConfig& c) { (on_merge_selector ? c.notifications.on_merge : c.notifications.on_conflict) = on; },
      false);
}
Status CollabService::set_webhook_attempts(std::uint32_t attempts) {
  return impl_->change_config([&](CollabConfig& c) { c.notifications.max_attempts = attempts; }, true);
}
Status CollabService::set_merge_check_timeout(std::uint64_t seconds) {
  return impl_->change_config([&](CollabConfig& c) { c.merge.check_timeout_secs = seconds; }, true);
}
Status CollabService::set_webhook_url(std::string_view url) {
  return impl_->change_config(
      [&](CollabConfig& c) {
        const std::string_view t = base::trim_unicode(url);
        c.notifications.webhook_url = t.empty() ? std::nullopt : std::optional<std::string>(std::string(t));
      },
      true);
}
Status CollabService::set_merge_check_command(std::string_view command) {
  return impl_->change_config(
      [&](CollabConfig& c) {
        const std::string_view t = base::trim_unicode(command);
        c.merge.check_command = t.empty() ? std::nullopt : std::optional<std::string>(std::string(t));
      },
      true);
}
Status CollabService::set_webhook_format(std::string_view format) {
  return impl_->change_config([&](CollabConfig& c) { c.notifications.format = std::string(format); }, true);
}
Status CollabService::set_webhook_secret(std::string_view secret) {
  return impl_->change_config([&](CollabConfig& c) { c.notifications.secret = std::string(secret); }, true);
}

void CollabService::add_space(Space space, std::optional<fs::path> project_dir) {
  if (project_dir) {
    std::lock_guard lock(impl_->tables_mutex);
    impl_->project_dirs[space.id] = project_dir->string();
  }
  std::lock_guard lock(impl_->core_mutex);
  std::string id = space.id;
  impl_->spaces[std::move(id)] = std::move(space);
}

void CollabService::remove_space(std::string_view space_id) {
  std::lock_guard lock(impl_->core_mutex);
  if (impl_->spaces.erase(std::string(space_id)) == 0) return;
  impl_->append_audit_locked(audit_event_new(AuditKind::SpaceStop).with_space(space_id));
}

Status CollabService::store_collab_state() {
  auto& s = *impl_;
  if (!has_store()) {
    // A store whose file failed to open for good is said to every persist: nothing reaches it.
    std::lock_guard lock(s.store_mutex);
    if (const auto& why = s.store.open_error()) return err(*why);
    return {};
  }
  // One persist at a time, from taking the changed guests to the save: a later save of older rows
  // would undo a newer one with nothing left to name it.
  std::lock_guard persisting(s.persist_mutex);
  StoredCollabState state;
  // The spaces and their links, few and changed in many places, are compared whole; the guests,
  // many, are named by the session store, which marks each one that changes.
  CollabChanges changed;
  {
    std::lock_guard tables(s.tables_mutex);
    std::lock_guard core(s.core_mutex);
    for (const auto& [id, sp] : s.spaces) {
      auto dir = s.project_dirs.find(id);
      state.spaces.push_back(record_of(sp, dir == s.project_dirs.end() ? std::string() : dir->second));
      for (const auto& l : sp.links)
        state.links.push_back(LinkRow{id, l.token_hash, l.editor ? "editor" : "viewer", signed_ms(l.created_ms),
                                      signed_ms(l.expires_ms), signed_ms(l.max_guests), l.revoked});
    }
    std::lock_guard sessions(s.sessions_mutex);
    for (const auto& [key, g] : s.sessions.sessions())
      state.guests.push_back(GuestRow{g.space_id, g.sid_hash, g.link_hash, g.name, g.editor ? "editor" : "viewer",
                                      g.write ? "write" : "read", g.client, signed_ms(g.expires_ms),
                                      signed_ms(g.last_seen_ms)});
    changed.guests = s.sessions.take_changed_rows();
  }
  std::lock_guard lock(s.store_mutex);
  // Nothing to keep where no store is yet: none is made for it.
  if (!s.store.opened() && state.spaces.empty() && state.links.empty() && state.guests.empty()) return {};
  CollabStore* store = s.store.made();
  if (!store) {
    // A store that could not be made keeps nothing: what it would have held stays here.
    const std::string why =
        s.store.open_error().value_or(s.store.unavailable().value_or("the collaboration store is not available"));
    if (base::first_report("collab: persist state", why))
      base::logger(kUiTarget)->warn("collab: cannot persist state error={}", base::log_escape(why));
    return err(why);
  }
  // (A failed save forgets what the file holds: the next one compares every row again.)
  // Saved once a second: a store that keeps failing (a full disk) is logged once for each new way
  // it fails, and again after a save that went through.
  auto st = collab_store_save(*store, state, changed);
  if (!st) {
    if (base::first_report("collab: persist state", st.error()))
      base::logger(kUiTarget)->warn("collab: cannot persist state error={}", base::log_escape(st.error()));
  } else {
    base::forget_report("collab: persist state");
  }
  return st;
}

void CollabService::record_audit(AuditEvent event) { (void)append_audit(std::move(event)); }

Status CollabService::append_audit(AuditEvent event) {
  std::lock_guard lock(impl_->core_mutex);
  return impl_->try_append_audit_locked(event);
}

void CollabService::with_collab_store(const std::function<void(CollabStore*)>& body) {
  std::lock_guard lock(impl_->store_mutex);
  body(impl_->store.made());
}

Status CollabService::record_auto_denied_approval(std::string_view session_id) {
  AuditEvent e = audit_event_new(AuditKind::ApprovalAutoDenied).with_detail(session_id);
  e.time_ms = impl_->seams.now_ms();
  return append_audit(std::move(e));
}

Result<AuditExport, CollabError> CollabService::export_collab_audit() {
  const CollabConfig cfg = collab_config_snapshot();
  if (!cfg.audit.enabled) return err(collab_error(CollabFailure::AuditDisabled));
  const fs::path target = impl_->root / fmt::format("collab-audit-export-{}.jsonl", impl_->seams.now_ms());
  const auto trail = open_audit_trail(impl_->root / "collab-audit.jsonl", cfg.audit.max_bytes);
  auto n = export_verified_audit(*trail, target);
  if (!n) return err(in_step(CollabStep::ExportAudit, collab_error(CollabFailure::Other, n.error())));
  return AuditExport{target, *n};
}

void CollabService::notify_collab_event(std::string_view event, const json& data) {
  auto& s = *impl_;
  const CollabConfig cfg = collab_config_snapshot();
  const auto& n = cfg.notifications;
  if (!n.webhook_url) return;
  const bool allowed = event == "merge_completed"                                ? n.on_merge
                       : (event == "merge_conflict" || event == "checks_failed") ? n.on_conflict
                                                                                 : false;
  if (!allowed) return;
  WebhookJob job;
  job.url = *n.webhook_url;
  job.event = std::string(event);
  job.body = build_webhook_payload(n.format, event, s.seams.now_ms(), data)
                 .dump(-1, ' ', false, json::error_handler_t::replace);
  if (!n.secret.empty()) job.signature = "sha256=" + webhook_signature(n.secret, job.body);
  job.log_path = s.root / "collab-notify.jsonl";
  job.payload = data;
  job.attempts = n.max_attempts == 0 ? 1 : n.max_attempts;
  {
    std::lock_guard lock(s.deliveries_mutex);
    ++s.running;
  }
  const auto finished = [&s] {
    {
      std::lock_guard lock(s.deliveries_mutex);
      --s.running;
    }
    s.deliveries_cv.notify_all();
  };
  try {
    const bool started = s.threads.start(
        [&s, job = std::move(job), finished] {
          DeliverySeams seams;
          seams.client = &s.http;
          seams.wait = s.seams.wait ? s.seams.wait : [&s](std::chrono::milliseconds d) { return s.stoppable_wait(d); };
          seams.now_ms = s.seams.now_ms;
          seams.request_timeout = s.seams.webhook_timeout;
          seams.abort = [&s] {
            std::lock_guard lock(s.stop_mutex);
            return s.stopping;
          };
          deliver_webhook(job, seams);
          finished();
        },
        [&s] {
          {
            std::lock_guard lock(s.stop_mutex);
            s.stopping = true;
          }
          s.stop_cv.notify_all();
        });
    if (!started) finished();
  } catch (const std::exception& e) {
    // No thread for the delivery: the notification is lost, and the service stays sound.
    finished();
    base::logger(kUiTarget)->warn("collab: cannot start a webhook delivery error={}", base::log_escape(e.what()));
  }
}

std::vector<DeliveryEntry> CollabService::read_webhook_deliveries(std::size_t limit) const {
  return read_delivery_log(impl_->root / "collab-notify.jsonl", limit);
}

std::size_t CollabService::retry_webhook_deliveries(std::size_t limit) {
  const auto picks = pick_failed_deliveries(read_delivery_log(impl_->root / "collab-notify.jsonl", 200), limit);
  for (const auto& [event, payload] : picks) notify_collab_event(event, payload);
  return picks.size();
}

void CollabService::wait_for_deliveries() {
  std::unique_lock lock(impl_->deliveries_mutex);
  impl_->deliveries_cv.wait(lock, [&] { return impl_->running == 0; });
}

const fs::path& CollabService::config_root() const { return impl_->root; }

}  // namespace veknative::collab
