#include "collab/owner/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "base/atomic_file.hpp"
#include "base/clock.hpp"
#include "base/config_root.hpp"
#include "base/log.hpp"
#include "sql/db.hpp"

namespace veknative::collab {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "VEKNative::collab::store";
constexpr const char* kPoisoned = "collab store lock poisoned";

constexpr const char* kSchema =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = FULL;"
    "CREATE TABLE IF NOT EXISTS spaces (id TEXT PRIMARY KEY, payload TEXT NOT NULL, updated_ms INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS links (space_id TEXT NOT NULL, token_hash TEXT NOT NULL, role TEXT NOT NULL,"
    " created_ms INTEGER NOT NULL, expires_ms INTEGER NOT NULL, revoked INTEGER NOT NULL,"
    " max_guests INTEGER NOT NULL, PRIMARY KEY (space_id, token_hash));"
    "CREATE TABLE IF NOT EXISTS guests (space_id TEXT NOT NULL, sid_hash TEXT NOT NULL, link_hash TEXT NOT NULL,"
    " name TEXT NOT NULL, role TEXT NOT NULL, tier TEXT NOT NULL, expires_ms INTEGER NOT NULL,"
    " last_seen_ms INTEGER NOT NULL, client TEXT NOT NULL, PRIMARY KEY (space_id, sid_hash));"
    "CREATE TABLE IF NOT EXISTS prompts (guest_hash TEXT NOT NULL, request_id TEXT NOT NULL,"
    " space_id TEXT NOT NULL, outcome TEXT NOT NULL, created_ms INTEGER NOT NULL,"
    " PRIMARY KEY (guest_hash, request_id));"
    "CREATE TABLE IF NOT EXISTS merge_requests (id TEXT PRIMARY KEY, space_id TEXT NOT NULL,"
    " source_branch TEXT NOT NULL, target_branch TEXT NOT NULL, base_commit TEXT NOT NULL,"
    " head_commit TEXT NOT NULL, changed_files INTEGER NOT NULL, state TEXT NOT NULL, merge_commit TEXT,"
    " checks TEXT NOT NULL, created_ms INTEGER NOT NULL, decided_ms INTEGER);"
    "CREATE TABLE IF NOT EXISTS migrations (version INTEGER PRIMARY KEY, applied_ms INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO migrations (version, applied_ms) VALUES (1, 0);";

constexpr const char* kSelectSpaces = "SELECT payload FROM spaces ORDER BY updated_ms ASC";
constexpr const char* kSelectLinks =
    "SELECT space_id, token_hash, role, created_ms, expires_ms, revoked, max_guests FROM links "
    "ORDER BY created_ms ASC";
constexpr const char* kSelectGuests =
    "SELECT space_id, sid_hash, link_hash, name, role, tier, expires_ms, last_seen_ms, client FROM guests "
    "ORDER BY last_seen_ms ASC";
constexpr const char* kInsertSpace = "INSERT INTO spaces (id, payload, updated_ms) VALUES (?1, ?2, ?3)";
constexpr const char* kInsertLink =
    "INSERT INTO links (space_id, token_hash, role, created_ms, expires_ms, revoked, max_guests) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char* kInsertGuest =
    "INSERT INTO guests (space_id, sid_hash, link_hash, name, role, tier, expires_ms, last_seen_ms, client) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr const char* kUpsertMerge =
    "INSERT INTO merge_requests (id, space_id, source_branch, target_branch, base_commit, head_commit,"
    " changed_files, state, merge_commit, checks, created_ms, decided_ms)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"
    " ON CONFLICT(id) DO UPDATE SET state = excluded.state, merge_commit = excluded.merge_commit,"
    " checks = excluded.checks, decided_ms = excluded.decided_ms";
constexpr const char* kSelectPrompts =
    "SELECT space_id, guest_hash, request_id, outcome, created_ms FROM prompts ORDER BY created_ms ASC";
constexpr const char* kDeletePrompt = "DELETE FROM prompts WHERE guest_hash = ?1 AND request_id = ?2";
constexpr const char* kPrunePrompts = "DELETE FROM prompts WHERE created_ms < ?1";
constexpr const char* kPutPrompt =
    "INSERT INTO prompts (guest_hash, request_id, space_id, outcome, created_ms) VALUES (?1, ?2, ?3, ?4, ?5)"
    " ON CONFLICT(guest_hash, request_id) DO UPDATE SET space_id = excluded.space_id,"
    " outcome = excluded.outcome, created_ms = excluded.created_ms";

constexpr const char* kDeleteSpace = "DELETE FROM spaces WHERE id = ?1";
constexpr const char* kUpdateSpace = "UPDATE spaces SET payload = ?2 WHERE id = ?1";
constexpr const char* kDeleteLink = "DELETE FROM links WHERE space_id = ?1 AND token_hash = ?2";
constexpr const char* kReplaceLink =
    "INSERT OR REPLACE INTO links (space_id, token_hash, role, created_ms, expires_ms, revoked, max_guests) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char* kDeleteGuest = "DELETE FROM guests WHERE space_id = ?1 AND sid_hash = ?2";
constexpr const char* kReplaceGuest =
    "INSERT OR REPLACE INTO guests (space_id, sid_hash, link_hash, name, role, tier, expires_ms, last_seen_ms, "
    "client) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

using sql::Row;
using sql::Statement;

}  // namespace

struct CollabStore::Impl {
  sql::Db db;
  std::mutex mutex;
  bool poisoned = false;
  std::function<std::uint64_t()> now_ms = base::unix_ms_now;
  std::function<void(std::string_view)> fault_hook;
  // What the database holds, as the last load read it or the last save wrote it: a save writes
  // only the rows that differ from it (none at all when nothing changed: no transaction, no
  // flush). Unknown after a failed save or a load that skipped a row; the next save then writes
  // every row.
  std::optional<StoredCollabState> saved;

  void step(std::string_view name) {
    if (fault_hook) fault_hook(name);
  }

  // Runs `body` under the lock. An exception out of it poisons the store for every later call.
  template <class F>
  auto locked(F&& body) -> decltype(body()) {
    std::lock_guard lock(mutex);
    if (poisoned) return err(kPoisoned);
    try {
      return body();
    } catch (const std::exception& e) {
      poisoned = true;
      saved.reset();
      db.rollback();
      return err(e.what());
    }
  }

  // Runs one kept statement after `bind` has bound its values.
  template <class Bind>
  Status run(const char* sql_text, Bind&& bind) {
    auto q = db.kept(sql_text);
    if (!q) return err(db.error());
    bind(*q);
    return q->run();
  }

  Status put_space(const SpaceRecord& sp, std::int64_t now) {
    step("insert space");
    return run(kInsertSpace, [&](Statement& q) { q.text(1, sp.id).text(2, write_space_record(sp)).integer(3, now); });
  }
  Status put_link(const char* sql_text, const LinkRow& l) {
    step("insert link");
    return run(sql_text, [&](Statement& q) {
      q.text(1, l.space_id).text(2, l.token_hash).text(3, l.role).integer(4, l.created_ms).integer(5, l.expires_ms);
      q.integer(6, l.revoked ? 1 : 0).integer(7, l.max_guests);
    });
  }
  Status put_guest(const char* sql_text, const GuestRow& g) {
    step("insert guest");
    return run(sql_text, [&](Statement& q) {
      q.text(1, g.space_id).text(2, g.sid_hash).text(3, g.link_hash).text(4, g.name).text(5, g.role);
      q.text(6, g.tier).integer(7, g.expires_ms).integer(8, g.last_seen_ms).text(9, g.client);
    });
  }

  // Every row anew: after an unknown state, or when the rows name one key twice (which the
  // tables refuse, failing the save as a whole).
  Status write_all(const StoredCollabState& state, std::int64_t now) {
    for (const char* del : {"DELETE FROM spaces", "DELETE FROM links", "DELETE FROM guests"})
      if (auto st = db.exec(del); !st) return st;
    for (const auto& sp : state.spaces)
      if (auto st = put_space(sp, now); !st) return st;
    for (const auto& l : state.links)
      if (auto st = put_link(kInsertLink, l); !st) return st;
    for (const auto& g : state.guests)
      if (auto st = put_guest(kInsertGuest, g); !st) return st;
    return {};
  }

  // The rows that differ from `before`. A changed space keeps its first time (the load's order).
  Status write_changes(const StoredCollabState& before, const StoredCollabState& state, std::int64_t now) {
    {
      std::unordered_map<std::string_view, const SpaceRecord*> old;
      for (const auto& sp : before.spaces) old.emplace(sp.id, &sp);
      for (const auto& sp : state.spaces) {
        const auto it = old.find(sp.id);
        if (it == old.end()) {
          if (auto st = put_space(sp, now); !st) return st;
          continue;
        }
        if (!(*it->second == sp)) {
          step("insert space");
          if (auto st = run(kUpdateSpace, [&](Statement& q) { q.text(1, sp.id).text(2, write_space_record(sp)); }); !st)
            return st;
        }
        old.erase(it);
      }
      for (const auto& gone : old)
        if (auto st = run(kDeleteSpace, [&](Statement& q) { q.text(1, gone.first); }); !st) return st;
    }
    if (auto st = write_rows(before.links, state.links, kDeleteLink,
                             [](const LinkRow& l) { return std::pair<std::string_view, std::string_view>(l.space_id, l.token_hash); },
                             [&](const LinkRow& l) { return put_link(kReplaceLink, l); });
        !st)
      return st;
    return write_rows(before.guests, state.guests, kDeleteGuest,
                      [](const GuestRow& g) { return std::pair<std::string_view, std::string_view>(g.space_id, g.sid_hash); },
                      [&](const GuestRow& g) { return put_guest(kReplaceGuest, g); });
  }

  template <class R, class Key, class Put>
  Status write_rows(const std::vector<R>& before, const std::vector<R>& now, const char* del, Key key,
                    Put put) {
    std::map<std::pair<std::string_view, std::string_view>, const R*> old;
    for (const auto& r : before) old.emplace(key(r), &r);
    for (const auto& r : now) {
      const auto it = old.find(key(r));
      if (it == old.end() || !(*it->second == r)) {
        if (auto st = put(r); !st) return st;
      }
      if (it != old.end()) old.erase(it);
    }
    for (const auto& gone : old)
      if (auto st = run(del, [&](Statement& q) { q.text(1, gone.first.first).text(2, gone.first.second); }); !st) return st;
    return {};
  }
};

namespace {

// The places where `now` differs from `before` when every row stayed at its place (the common
// save: a guest seen again, a link revoked); nothing when a row came, went or moved.
template <class R, class Key>
std::optional<std::vector<std::size_t>> changed_in_place(const std::vector<R>& before, const std::vector<R>& now, Key key) {
  if (before.size() != now.size()) return std::nullopt;
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (before[i] == now[i]) continue;
    if (key(before[i]) != key(now[i])) return std::nullopt;
    out.push_back(i);
  }
  return out;
}

// True when two of the rows share a key (a save of them must fail as a whole).
bool repeats_a_key(const StoredCollabState& state) {
  std::set<std::string_view> spaces;
  for (const auto& sp : state.spaces)
    if (!spaces.insert(sp.id).second) return true;
  std::set<std::pair<std::string_view, std::string_view>> links, guests;
  for (const auto& l : state.links)
    if (!links.emplace(l.space_id, l.token_hash).second) return true;
  for (const auto& g : state.guests)
    if (!guests.emplace(g.space_id, g.sid_hash).second) return true;
  return false;
}

}  // namespace

CollabStore::CollabStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CollabStore::CollabStore(CollabStore&&) noexcept = default;
CollabStore& CollabStore::operator=(CollabStore&&) noexcept = default;
CollabStore::~CollabStore() = default;
CollabStore::Impl& store_impl(CollabStore& s) { return *s.impl_; }

void CollabStore::set_clock(std::function<std::uint64_t()> now_ms) { impl_->now_ms = std::move(now_ms); }
void CollabStore::set_fault_hook(std::function<void(std::string_view)> hook) { impl_->fault_hook = std::move(hook); }

fs::path collab_store_path() { return base::config_root() / "collab" / "state.db"; }

std::optional<CollabStore> CollabStore::open_at(const fs::path& file) {
  const auto fail = [&](std::string error) -> std::optional<CollabStore> {
    base::logger(kLogTarget)->warn("collab: cannot open state store error={} path={}", base::log_escape(error),
                                   base::log_escape(file.string()));
    return std::nullopt;
  };
  const fs::path dir = file.parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(fmt::format("cannot create {}: {}", dir.string(), ec.message()));
    (void)base::keep_to_owner(dir, 0700);
  }
  // The store holds the guests' session hashes: made for the user alone, and made so again when
  // found open to others (the journal files get the database's mode from SQLite).
  if (int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) (void)base::keep_to_owner(fs::path(file.string() + suffix), 0600);
  auto db = sql::Db::open(file, kSchema);
  if (!db) return fail(db.error());
  sqlite3_busy_timeout(db->handle(), 5000);
  auto impl = std::make_unique<Impl>();
  impl->db = std::move(*db);
  return CollabStore(std::move(impl));
}

std::optional<CollabStore> collab_store_open() { return CollabStore::open_at(collab_store_path()); }

Result<StoredCollabState> collab_store_load(CollabStore& store) {
  auto& s = store_impl(store);
  return s.locked([&]() -> Result<StoredCollabState> {
    StoredCollabState out;
    bool skipped = false;
    // Reads every row of `sql_text` through `take`, which returns the row's error or "".
    const auto read = [&](const char* sql_text, std::string_view what, auto take) -> Status {
      auto q = s.db.kept(sql_text);
      if (!q) return err(s.db.error());
      int rc;
      while ((rc = q->step()) == SQLITE_ROW) {
        Row row(*q);
        if (auto e = take(row); !e.empty()) return err(fmt::format("{}: {}", what, e));
      }
      if (rc != SQLITE_DONE) return err(q->error());
      return {};
    };
    VEK_TRY(read(kSelectSpaces, "payload of a space row", [&](Row& row) -> std::string {
      std::string payload = row.text(0);
      if (!row.error.empty()) return row.error;
      auto rec = read_space_record(payload);
      if (!rec) {
        base::logger(kLogTarget)->warn("collab: skipping an unreadable Space record error={}",
                                       base::log_escape(rec.error()));
        skipped = true;
        return {};
      }
      out.spaces.push_back(std::move(*rec));
      return {};
    }));
    VEK_TRY(read(kSelectLinks, "links", [&](Row& r) -> std::string {
      LinkRow l{r.text(0), r.text(1), r.text(2), r.integer(3), r.integer(4), r.integer(6), r.integer(5) != 0};
      if (r.error.empty()) out.links.push_back(std::move(l));
      return r.error;
    }));
    VEK_TRY(read(kSelectGuests, "guests", [&](Row& r) -> std::string {
      GuestRow g{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.text(5), r.text(8), r.integer(6), r.integer(7)};
      if (r.error.empty()) out.guests.push_back(std::move(g));
      return r.error;
    }));
    if (skipped)
      s.saved.reset();
    else
      s.saved = out;
    return out;
  });
}

Status collab_store_save(CollabStore& store, const StoredCollabState& state) {
  auto& s = store_impl(store);
  return s.locked([&]() -> Status {
    const auto now = static_cast<std::int64_t>(s.now_ms());
    if (s.saved) {
      const auto spaces = changed_in_place(s.saved->spaces, state.spaces, [](const SpaceRecord& r) { return std::string_view(r.id); });
      const auto links = changed_in_place(s.saved->links, state.links, [](const LinkRow& l) { return std::pair(std::string_view(l.space_id), std::string_view(l.token_hash)); });
      const auto guests = changed_in_place(s.saved->guests, state.guests, [](const GuestRow& g) { return std::pair(std::string_view(g.space_id), std::string_view(g.sid_hash)); });
      if (spaces && links && guests) {
        if (spaces->empty() && links->empty() && guests->empty()) return {};
        Status st = s.db.transaction([&]() -> Status {
          for (const auto i : *spaces) {
            const auto& sp = state.spaces[i];
            s.step("insert space");
            if (auto r = s.run(kUpdateSpace, [&](Statement& q) { q.text(1, sp.id).text(2, write_space_record(sp)); }); !r) return r;
          }
          for (const auto i : *links)
            if (auto r = s.put_link(kReplaceLink, state.links[i]); !r) return r;
          for (const auto i : *guests)
            if (auto r = s.put_guest(kReplaceGuest, state.guests[i]); !r) return r;
          s.step("commit");
          return {};
        });
        if (!st) {
          s.saved.reset();
          return st;
        }
        for (const auto i : *spaces) s.saved->spaces[i] = state.spaces[i];
        for (const auto i : *links) s.saved->links[i] = state.links[i];
        for (const auto i : *guests) s.saved->guests[i] = state.guests[i];
        return {};
      }
    }
    std::optional<StoredCollabState> before = std::move(s.saved);
    s.saved.reset();
    Status st = s.db.transaction([&]() -> Status {
      Status written = before && !repeats_a_key(state) ? s.write_changes(*before, state, now) : s.write_all(state, now);
      if (!written) return written;
      s.step("commit");
      return {};
    });
    if (st) s.saved = state;
    return st;
  });
}

Status collab_store_upsert_merge(CollabStore& store, const MergeRequestRow& m) {
  auto& s = store_impl(store);
  return s.locked([&]() -> Status {
    return s.run(kUpsertMerge, [&](Statement& q) {
      q.text(1, m.id).text(2, m.space_id).text(3, m.source_branch).text(4, m.target_branch).text(5, m.base_commit);
      q.text(6, m.head_commit).integer(7, m.changed_files).text(8, m.state).opt_text(9, m.merge_commit);
      q.text(10, m.checks).integer(11, m.created_ms).opt_integer(12, m.decided_ms);
    });
  });
}

Result<std::vector<PromptReceipt>> collab_store_load_prompts(CollabStore& store) {
  auto& s = store_impl(store);
  return s.locked([&]() -> Result<std::vector<PromptReceipt>> {
    std::vector<PromptReceipt> out;
    auto q = s.db.kept(kSelectPrompts);
    if (!q) return err(s.db.error());
    int rc;
    while ((rc = q->step()) == SQLITE_ROW) {
      Row r(*q);
      PromptReceipt p{r.text(0), r.text(1), r.text(2), r.text(3), r.integer(4)};
      if (!r.error.empty()) return err("prompts: " + r.error);
      out.push_back(std::move(p));
    }
    if (rc != SQLITE_DONE) return err(q->error());
    return out;
  });
}

Status collab_store_delete_prompt(CollabStore& store, std::string_view guest_hash, std::string_view request_id) {
  auto& s = store_impl(store);
  return s.locked([&]() -> Status { return s.run(kDeletePrompt, [&](Statement& q) { q.text(1, guest_hash).text(2, request_id); }); });
}

Status collab_store_prune_prompts(CollabStore& store, std::int64_t cutoff_ms) {
  auto& s = store_impl(store);
  return s.locked([&]() -> Status { return s.run(kPrunePrompts, [&](Statement& q) { q.integer(1, cutoff_ms); }); });
}

Status collab_store_put_prompt(CollabStore& store, const PromptReceipt& p) {
  auto& s = store_impl(store);
  return s.locked([&]() -> Status {
    return s.run(kPutPrompt, [&](Statement& q) {
      q.text(1, p.guest_hash).text(2, p.request_id).text(3, p.space_id).text(4, p.outcome).integer(5, p.created_ms);
    });
  });
}

}  // namespace veknative::collab
