#include "collab/owner/bridge.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fstream>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "base/clock.hpp"

namespace veknative::collab {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr int kPrivateFile = 0600;

// Whole and owner-only, by rename from a temporary file beside it: the plugin never reads a
// half-written file. Not flushed to disk: every pass writes these files again. None, or why not.
Status write_exchange_file(const fs::path& path, const std::string& bytes) {
  static std::atomic<std::uint64_t> counter{0};
  const fs::path tmp = path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid()) + "." +
                                             std::to_string(counter++) + ".tmp");
  const auto failed = [&path](int error) {
    return Status(err(fmt::format("write {}: {}", path.string(), std::strerror(error))));
  };
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFile);
  if (fd < 0) return failed(errno);
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) error = errno;
  if (error == 0) return {};
  ::unlink(tmp.c_str());
  return failed(error);
}

// The files every pass rewrites (the heartbeat and the snapshot), as whole as the above, but
// without freeing an inode or a block: the new bytes go over those of a spare file kept beside
// (".desktop.json.spare"), which then takes the file's place, while the replaced file is kept, by
// a second name taken just before, as the next spare. A file system mounted with `discard` makes
// the thread that frees blocks wait for their discard, and a pass that freed two files a second
// woke its thread twice more than its timer asks. False when a step failed and nothing replaced
// the file: the caller then writes it as above.
bool rewrite_exchange_file(const fs::path& path, const std::string& bytes) {
  const fs::path spare = path.parent_path() / ("." + path.filename().string() + ".spare");
  const fs::path kept = path.parent_path() / ("." + path.filename().string() + ".kept");
  const int fd = ::open(spare.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kPrivateFile);
  if (fd < 0) return false;
  struct stat st {};
  // A spare that another name also holds (a pass cut between the two renames below) is left alone.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
  if (ok && (st.st_mode & 0777) != kPrivateFile) ok = ::fchmod(fd, kPrivateFile) == 0;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  if (ok && st.st_size > static_cast<off_t>(bytes.size())) ok = ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(spare.c_str());
    return false;
  }
  // The current file's second name, so that the rename does not free it; none on the first pass.
  ::unlink(kept.c_str());
  const bool keeps = ::link(path.c_str(), kept.c_str()) == 0;
  if (::rename(spare.c_str(), path.c_str()) != 0) {
    if (keeps) ::unlink(kept.c_str());
    return false;
  }
  if (keeps) ::rename(kept.c_str(), spare.c_str());
  return true;
}

Status rewrite_or_write_exchange_file(const fs::path& path, const std::string& bytes) {
  if (rewrite_exchange_file(path, bytes)) return {};
  return write_exchange_file(path, bytes);
}

json or_null(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

std::string text_member(const json& req, const char* key) {
  if (!req.is_object()) return {};
  auto it = req.find(key);
  return it != req.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const BridgeWorkspace* find_workspace(const json& req, const std::vector<BridgeWorkspace>& workspaces) {
  const std::string id = text_member(req, "workspaceId");
  if (!id.empty())
    for (const auto& w : workspaces)
      if (w.id == id) return &w;
  const std::string path(base::trim_unicode(text_member(req, "workspacePath")));
  if (path.empty()) return nullptr;
  const std::string wanted = bridge_normalized_path(path);
  for (const auto& w : workspaces)
    if (bridge_normalized_path(w.path) == wanted) return &w;
  return nullptr;
}

bool inside(const fs::path& folder, const fs::path& root) {
  auto f = folder.lexically_normal(), r = root.lexically_normal();
  auto fi = f.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri, ++fi) {
    if (ri->empty()) continue;  // a trailing separator
    if (fi == f.end() || *fi != *ri) return false;
  }
  return true;
}

using Outcome = std::optional<std::string>;  // the error, none on success

Outcome share(CollabService& svc, const std::optional<vek::wire::HostEndpoint>& host, const json& req,
              const BridgeWorkspace* found) {
  BridgeWorkspace made;
  if (!found) {
    const std::string path(base::trim_unicode(text_member(req, "workspacePath")));
    std::error_code ec;
    if (path.empty() || !fs::is_directory(path, ec)) return std::string("unknown workspace");
    made.id = "path:" + bridge_normalized_path(path);
    // The folder's last name, also when the phone wrote the folder with a trailing separator.
    std::string_view named = path;
    while (named.size() > 1 && (named.back() == '/' || named.back() == '\\')) named.remove_suffix(1);
    made.title = fs::path(named).filename().string();
    if (made.title.empty()) made.title = path;
    made.path = path;
    found = &made;
  }
  if (!host) return std::string("the Host is not connected");
  const CollabConfig cfg = svc.collab_config_snapshot();
  const std::string tier = text_member(req, "tier"), precheck = text_member(req, "precheck");
  ShareRequest r;
  r.workspace_id = found->id;
  r.title = found->title;
  r.project_dir = found->path;
  r.tier = tier == "write" ? Tier::Write : tier == "read" ? Tier::Read : cfg.defaults.tier;
  r.precheck = precheck_from_text(precheck).value_or(cfg.defaults.precheck);
  const std::string invite = text_member(req, "inviteMode");
  if (invite == "remote" && !svc.set_invite_mode(true))
    return std::string("remote invitations need the relay to be connected");
  if (invite == "lan") (void)svc.set_invite_mode(false);
  const std::string isolation = text_member(req, "isolation");
  r.isolate = isolation == "worktree" || (isolation != "reuse" && r.tier == Tier::Write);
  const std::string base(base::trim_unicode(text_member(req, "baseRef")));
  if (!base.empty()) r.base_ref = base;
  const std::string sid(base::trim_unicode(text_member(req, "sessionId")));
  if (!sid.empty()) {
    std::string cwd;
    for (const auto& s : found->sessions)
      if (s.id == sid) cwd = s.cwd;
    if (cwd.empty()) cwd = std::string(base::trim_unicode(text_member(req, "sessionCwd")));
    if (!cwd.empty() && inside(cwd, found->path)) r.source_session = sid;
  }
  auto done = svc.start_sharing(*host, std::move(r));
  if (!done) return done.error().text();
  return std::nullopt;
}

Outcome dispatch(CollabService& svc, const std::optional<vek::wire::HostEndpoint>& host, const json& req,
                 const std::vector<BridgeWorkspace>& workspaces, std::uint64_t now) {
  if (req.is_object()) {
    auto at = req.find("at");
    if (at != req.end() && at->is_number_unsigned()) {
      const auto sent = at->get<std::uint64_t>();
      if (sent > 0 && now > sent && now - sent > 30000) return std::string("request expired");
    }
  }
  if (!req.is_object() || !req.contains("kind") || !req["kind"].is_string()) return std::string("missing kind");
  const std::string kind = req["kind"].get<std::string>();
  const BridgeWorkspace* ws = find_workspace(req, workspaces);
  const auto space = ws ? svc.space_for_workspace(ws->id) : std::nullopt;
  const std::string guest = text_member(req, "guestId");
  if (kind == "start") return share(svc, host, req, ws);
  if (kind == "stop") {
    if (!ws) return std::string("unknown workspace");
    if (auto r = svc.stop_sharing(ws->id); !r) return r.error().text();
    return std::nullopt;
  }
  if (kind == "downgrade") {
    if (!ws) return std::string("unknown workspace");
    svc.set_space_read_only(ws->id);
    return std::nullopt;
  }
  if (kind == "kick") {
    if (!ws) return std::string("unknown workspace");
    if (guest.empty()) return std::string("missing guest id");
    if (!space) return std::string("this project is not shared");
    (void)svc.kick_guest(space->id, guest);
    return std::nullopt;
  }
  if (kind == "role") {
    if (!req.contains("role") || !req["role"].is_string()) return std::string("missing role");
    const std::string role = req["role"].get<std::string>();
    if (role != "editor" && role != "viewer") return "unknown role: " + role;
    if (!space) return std::string("this project is not shared");
    if (guest.empty()) return std::string("missing guest id");
    if (auto r = svc.set_guest_role(space->id, guest, role == "editor"); !r) return r.error().text();
    return std::nullopt;
  }
  if (kind == "merge") {
    if (!ws) return std::string("unknown workspace");
    if (!space) return std::string("this project is not shared");
    auto r = svc.merge_collab_branch(space->id);
    if (!r) return r.error().text();
    base::logger("VEKNative::collab::bridge")->info("collab: merged via phone commit={}", base::log_escape(*r));
    return std::nullopt;
  }
  if (kind == "setEnabled") {
    if (!req.contains("enabled") || !req["enabled"].is_boolean()) return std::string("missing enabled flag");
    (void)svc.set_collab_enabled(req["enabled"].get<bool>());
    return std::nullopt;
  }
  if (kind == "setDefaults") {
    const std::string tier = text_member(req, "tier");
    const auto pre = precheck_from_text(text_member(req, "precheck"));
    const bool has_tier = tier == "read" || tier == "write";
    if (!has_tier && !pre) return std::string("missing tier or precheck");
    if (has_tier) (void)svc.set_default_tier(tier == "write" ? Tier::Write : Tier::Read);
    if (pre) (void)svc.set_default_precheck(*pre);
    return std::nullopt;
  }
  if (kind == "refresh") return std::nullopt;
  return "unknown command: " + kind;
}

BridgeOptions resolved(const CollabService& svc, BridgeOptions o) {
  if (o.folder.empty()) o.folder = svc.config_root() / "pc-collab";
  if (o.now_ms == 0) o.now_ms = base::unix_ms_now();
  if (o.pid == 0) o.pid = static_cast<int>(::getpid());
  return o;
}

Status make_private_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!ec && !fs::is_directory(dir, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return err(fmt::format("make {}: {}", dir.string(), ec.message()));
  ::chmod(dir.c_str(), 0700);
  return {};
}

Status write_state_files(const CollabService& svc, const std::vector<BridgeWorkspace>& workspaces,
                         const BridgeOptions& o) {
  const json beat = {{"version", 1}, {"at", o.now_ms}, {"pid", o.pid}};
  Status beat_written = rewrite_or_write_exchange_file(o.folder / "desktop.json", beat.dump());
  Status state_written = rewrite_or_write_exchange_file(
      o.folder / "state.json",
      bridge_state_snapshot(svc, workspaces, o.now_ms).dump(-1, ' ', false, json::error_handler_t::replace));
  return beat_written ? state_written : beat_written;
}

Status make_folders(const BridgeOptions& o) {
  for (const fs::path& dir : {o.folder, o.folder / "requests", o.folder / "responses"})
    if (Status made = make_private_dir(dir); !made) return made;
  return {};
}

}  // namespace

std::string bridge_normalized_path(std::string_view path) {
  std::string t(base::trim_unicode(path));
  while (!t.empty() && (t.back() == '/' || t.back() == '\\')) t.pop_back();
  if (t.empty()) return "/";
  std::replace(t.begin(), t.end(), '\\', '/');
  return t;
}

json bridge_space_entry(const Space& space, const CollabService& svc, const std::vector<BridgeWorkspace>& workspaces) {
  const RoomSummary summary = svc.room_summary(space.workspace_id);
  std::string path;
  bool found = false;
  for (const auto& w : workspaces)
    if (w.id == space.workspace_id) {
      path = base::utf8_lossy(w.path);
      found = true;
      break;
    }
  if (!found && space.workspace_id.rfind("path:", 0) == 0) path = space.workspace_id.substr(5);
  json guests = json::array();
  for (const auto& g : summary.guests)
    guests.push_back({{"id", g.sid_hash},
                      {"name", g.name},
                      {"role", g.editor ? "editor" : "viewer"},
                      {"client", g.client},
                      {"lastSeenMs", g.last_seen_ms}});
  const auto errors = svc.start_errors();
  const auto err_it = errors.find(space.workspace_id);
  return {
      {"spaceId", space.id},
      {"workspaceId", space.workspace_id},
      {"workspacePath", path},
      {"title", space.title},
      {"phase", summary.phase},
      {"tier", space.write ? "write" : "read"},
      {"precheck", std::string(precheck_text(space.precheck))},
      {"inviteMode", svc.invite_remote() ? "remote" : "lan"},
      {"remoteAvailable", svc.relay_address().has_value()},
      {"link", or_null(summary.link)},
      {"passcode", or_null(summary.passcode)},
      {"lan", summary.lan ? json{{"name", summary.lan->first}, {"ip", summary.lan->second}} : json(nullptr)},
      {"roomSessionId", or_null(space.room_session_id)},
      {"error", err_it == errors.end() ? json(nullptr) : json(err_it->second)},
      {"branch",
       {{"isolation", space.branch.isolation},
        {"branch", or_null(space.branch.branch)},
        {"baseRef", or_null(space.branch.base_ref)},
        {"mergeState", or_null(space.branch.merge_state)}}},
      {"guests", std::move(guests)},
  };
}

json bridge_state_snapshot(const CollabService& svc, const std::vector<BridgeWorkspace>& workspaces,
                           std::uint64_t now) {
  const CollabConfig cfg = svc.collab_config_snapshot();
  json spaces = json::array();
  std::size_t worktrees = 0, conflicts = 0;
  const auto list = svc.list_spaces();
  for (const auto& s : list) {
    spaces.push_back(bridge_space_entry(s, svc, workspaces));
    if (s.branch.worktree) ++worktrees;
    if (s.branch.merge_state == "conflict" || s.branch.merge_state == "checks_failed") ++conflicts;
  }
  json errors = json::array();
  for (const auto& [ws, e] : svc.start_errors()) errors.push_back({{"workspaceId", ws}, {"error", e}});
  const auto counts = svc.room_counts();
  // Rooms stored by an earlier run that could not be opened are not counted among the rooms: the
  // phone hears that something is wrong, not that there are none.
  json health = {{"ok", true},
                 {"rooms", list.size()},
                 {"guestsOnline", counts.guests_online},
                 {"queueDepth", counts.queue_depth},
                 {"worktrees", worktrees},
                 {"mergeConflicts", conflicts}};
  if (svc.stored_rooms_unopened()) {
    health["ok"] = false;
    health["error"] = "the rooms stored by an earlier run could not be opened";
  }
  return {
      {"version", 1},
      {"at", now},
      {"enabled", cfg.enabled},
      {"health", std::move(health)},
      {"defaults",
       {{"tier", cfg.defaults.tier == Tier::Write ? "write" : "read"},
        {"precheck", std::string(precheck_text(cfg.defaults.precheck))}}},
      {"inviteMode", svc.invite_remote() ? "remote" : "lan"},
      {"remoteAvailable", svc.relay_address().has_value()},
      {"worktreeAvailable", svc.worktree_available()},
      {"activeCount", spaces.size()},
      {"spaces", std::move(spaces)},
      {"startErrors", std::move(errors)},
  };
}

Status write_bridge_state(const CollabService& svc, const std::vector<BridgeWorkspace>& workspaces,
                          BridgeOptions options) {
  const auto o = resolved(svc, std::move(options));
  if (Status made = make_folders(o); !made) return made;
  return write_state_files(svc, workspaces, o);
}

std::size_t poll_phone_bridge(CollabService& svc, const std::optional<vek::wire::HostEndpoint>& host,
                              const std::vector<BridgeWorkspace>& workspaces, BridgeOptions options) {
  const auto o = resolved(svc, std::move(options));
  if (!make_folders(o)) return 0;
  std::size_t answered = 0;
  std::error_code ec;
  std::vector<fs::path> requests;
  for (fs::directory_iterator it(o.folder / "requests", ec), end; !ec && it != end; it.increment(ec))
    requests.push_back(it->path());
  for (const auto& file : requests) {
    if (file.extension() != ".json") continue;
    const std::string id = file.stem().string();
    if (id.empty() || !base::utf8_valid(id)) {
      fs::remove(file, ec);
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    Outcome outcome;
    json req = json::parse(text, nullptr, false);
    if (!in.good() && !in.eof())
      outcome = std::string("malformed request");
    else if (!base::utf8_valid(text) || req.is_discarded())
      outcome = std::string("malformed request");
    else
      outcome = dispatch(svc, host, req, workspaces, o.now_ms);
    const json answer = {{"id", id},
                         {"ok", !outcome},
                         {"error", outcome ? json(*outcome) : json(nullptr)},
                         {"at", o.now_ms},
                         {"state", bridge_state_snapshot(svc, workspaces, o.now_ms)}};
    (void)write_exchange_file(o.folder / "responses" / (id + ".json"),
                              answer.dump(-1, ' ', false, json::error_handler_t::replace));
    fs::remove(file, ec);
    ++answered;
  }
  const auto now_file = fs::file_time_type::clock::now();
  std::vector<fs::path> old;
  for (fs::directory_iterator it(o.folder / "responses", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code tec;
    const auto t = fs::last_write_time(it->path(), tec);
    if (!tec && now_file - t > std::chrono::milliseconds(60000)) old.push_back(it->path());
  }
  for (const auto& p : old) fs::remove(p, ec);
  (void)write_state_files(svc, workspaces, o);
  return answered;
}

}  // namespace veknative::collab
