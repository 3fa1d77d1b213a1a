#include "collab/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/atomic_file.hpp"
#include "base/config_root.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"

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

// One prepared statement, finalised at the end of its scope.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(s_);
      s_ = nullptr;
    }
  }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool ok() const { return s_ != nullptr; }
  std::string error() const { return sqlite3_errmsg(db_); }
  Stmt& text(int i, std::string_view v) {
    if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_text64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
  }
  Stmt& integer(int i, std::int64_t v) {
    if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Stmt& opt_text(int i, const std::optional<std::string>& v) {
    if (!v) return null(i);
    return text(i, *v);
  }
  Stmt& opt_integer(int i, const std::optional<std::int64_t>& v) {
    if (!v) return null(i);
    return integer(i, *v);
  }
  Stmt& null(int i) {
    if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_null(s_, i);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code (a failed bind counts as one).
  int step() { return rc_ == SQLITE_OK ? sqlite3_step(s_) : rc_; }
  Status run() {
    if (!ok()) return err(error());
    const int rc = step();
    if (rc != SQLITE_DONE) return err(error());
    return {};
  }
  sqlite3_stmt* get() const { return s_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
  int rc_ = SQLITE_OK;
};

// Column readers of one row: the first column of the wrong kind makes the row unreadable.
struct Row {
  sqlite3_stmt* s;
  std::string error;
  std::string text(int i) {
    if (sqlite3_column_type(s, i) != SQLITE_TEXT) return bad(i, "text");
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    std::string v(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
    if (!base::utf8_valid(v)) return bad(i, "UTF-8 text");
    return v;
  }
  std::int64_t integer(int i) {
    if (sqlite3_column_type(s, i) != SQLITE_INTEGER) {
      bad(i, "an integer");
      return 0;
    }
    return sqlite3_column_int64(s, i);
  }
  std::string bad(int i, std::string_view kind) {
    if (error.empty()) error = fmt::format("column {} ({}) is not {}", i, sqlite3_column_name(s, i), kind);
    return {};
  }
};

}  // namespace

struct CollabStore::Impl {
  sqlite3* db = nullptr;
  std::mutex mutex;
  bool poisoned = false;
  std::function<std::uint64_t()> now_ms = unix_ms_now;
  std::function<void(std::string_view)> fault_hook;
  // What the last save committed: a save of the same rows has nothing to write and writes
  // nothing (no transaction, no flush), which keeps a periodic save free at rest.
  std::optional<StoredCollabState> saved;

  ~Impl() {
    if (db) sqlite3_close_v2(db);
  }

  Status exec(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
      std::string text = msg ? msg : sqlite3_errmsg(db);
      sqlite3_free(msg);
      return err(std::move(text));
    }
    return {};
  }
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
      if (!sqlite3_get_autocommit(db)) (void)exec("ROLLBACK");
      return err(e.what());
    }
  }
};

CollabStore::CollabStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CollabStore::CollabStore(CollabStore&&) noexcept = default;
CollabStore& CollabStore::operator=(CollabStore&&) noexcept = default;
CollabStore::~CollabStore() = default;
CollabStore::Impl& store_impl(CollabStore& s) { return *s.impl_; }

void CollabStore::set_clock(std::function<std::uint64_t()> now_ms) { impl_->now_ms = std::move(now_ms); }
void CollabStore::set_fault_hook(std::function<void(std::string_view)> hook) { impl_->fault_hook = std::move(hook); }

std::uint64_t unix_ms_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  return static_cast<std::uint64_t>(secs.count()) * 1000 + static_cast<std::uint64_t>(nanos.count()) / 1'000'000;
}

namespace {


}  // namespace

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
  auto impl = std::make_unique<Impl>();
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(file.c_str(), &impl->db, flags, nullptr) != SQLITE_OK)
    return fail(fmt::format("cannot open {}: {}", file.string(),
                            impl->db ? sqlite3_errmsg(impl->db) : "out of memory"));
  sqlite3_busy_timeout(impl->db, 5000);
  if (auto st = impl->exec(kSchema); !st)
    return fail(fmt::format("cannot initialize {}: {}", file.string(), st.error()));
  return CollabStore(std::move(impl));
}

std::optional<CollabStore> collab_store_open() { return CollabStore::open_at(collab_store_path()); }

Result<StoredCollabState> collab_store_load(CollabStore& store) {
  auto& s = store_impl(store);
  return s.locked([&]() -> Result<StoredCollabState> {
    StoredCollabState out;
    {
      Stmt q(s.db, kSelectSpaces);
      if (!q.ok()) return err(q.error());
      int rc;
      while ((rc = q.step()) == SQLITE_ROW) {
        Row row{q.get(), {}};
        std::string payload = row.text(0);
        if (!row.error.empty()) return err("payload of a space row: " + row.error);
        auto rec = read_space_record(payload);
        if (!rec) {
          base::logger(kLogTarget)->warn("collab: skipping an unreadable Space record error={}",
                                         base::log_escape(rec.error()));
          continue;
        }
        out.spaces.push_back(std::move(*rec));
      }
      if (rc != SQLITE_DONE) return err(q.error());
    }
    {
      Stmt q(s.db, kSelectLinks);
      if (!q.ok()) return err(q.error());
      int rc;
      while ((rc = q.step()) == SQLITE_ROW) {
        Row r{q.get(), {}};
        LinkRow l{r.text(0), r.text(1), r.text(2), r.integer(3), r.integer(4), r.integer(6), r.integer(5) != 0};
        if (!r.error.empty()) return err("links: " + r.error);
        out.links.push_back(std::move(l));
      }
      if (rc != SQLITE_DONE) return err(q.error());
    }
    {
      Stmt q(s.db, kSelectGuests);
      if (!q.ok()) return err(q.error());
      int rc;
      while ((rc = q.step()) == SQLITE_ROW) {
        Row r{q.get(), {}};
        GuestRow g{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.text(5), r.text(8), r.integer(6), r.integer(7)};
        if (!r.error.empty()) return err("guests: " + r.error);
        out.guests.push_back(std::move(g));
      }
      if (rc != SQLITE_DONE) return err(q.error());
    }
    return out;
  });
}

Status collab_store_save(CollabStore& store, const StoredCollabState& state) {
  auto& s = store_impl(store);
  return s.locked([&]() -> Status {
    if (s.saved && *s.saved == state) return {};
    s.saved.reset();
    const auto now = static_cast<std::int64_t>(s.now_ms());
    if (auto st = s.exec("BEGIN DEFERRED"); !st) return st;
    const auto body = [&]() -> Status {
      for (const char* del : {"DELETE FROM spaces", "DELETE FROM links", "DELETE FROM guests"})
        if (auto st = s.exec(del); !st) return st;
      for (const auto& sp : state.spaces) {
        s.step("insert space");
        if (auto st = Stmt(s.db, kInsertSpace).text(1, sp.id).text(2, write_space_record(sp)).integer(3, now).run(); !st)
          return st;
      }
      for (const auto& l : state.links) {
        s.step("insert link");
        Stmt q(s.db, kInsertLink);
        q.text(1, l.space_id).text(2, l.token_hash).text(3, l.role).integer(4, l.created_ms).integer(5, l.expires_ms);
        if (auto st = q.integer(6, l.revoked ? 1 : 0).integer(7, l.max_guests).run(); !st) return st;
      }
      for (const auto& g : state.guests) {
        s.step("insert guest");
        Stmt q(s.db, kInsertGuest);
        q.text(1, g.space_id).text(2, g.sid_hash).text(3, g.link_hash).text(4, g.name).text(5, g.role);
        if (auto st = q.text(6, g.tier).integer(7, g.expires_ms).integer(8, g.last_seen_ms).text(9, g.client).run(); !st)
          return st;
      }
      s.step("commit");
      return s.exec("COMMIT");
    };
    Status st = body();
    if (!st && !sqlite3_get_autocommit(s.db)) (void)s.exec("ROLLBACK");
    if (st) s.saved = state;
    return st;
  });
}

Status collab_store_upsert_merge(CollabStore& store, const MergeRequestRow& m) {
  auto& s = store_impl(store);
  return s.locked([&]() -> Status {
    Stmt q(s.db, kUpsertMerge);
    q.text(1, m.id).text(2, m.space_id).text(3, m.source_branch).text(4, m.target_branch).text(5, m.base_commit);
    q.text(6, m.head_commit).integer(7, m.changed_files).text(8, m.state).opt_text(9, m.merge_commit);
    return q.text(10, m.checks).integer(11, m.created_ms).opt_integer(12, m.decided_ms).run();
  });
}

Result<std::vector<PromptReceipt>> collab_store_load_prompts(CollabStore& store) {
  auto& s = store_impl(store);
  return s.locked([&]() -> Result<std::vector<PromptReceipt>> {
    std::vector<PromptReceipt> out;
    Stmt q(s.db, kSelectPrompts);
    if (!q.ok()) return err(q.error());
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      Row r{q.get(), {}};
      PromptReceipt p{r.text(0), r.text(1), r.text(2), r.text(3), r.integer(4)};
      if (!r.error.empty()) return err("prompts: " + r.error);
      out.push_back(std::move(p));
    }
    if (rc != SQLITE_DONE) return err(q.error());
    return out;
  });
}

Status collab_store_delete_prompt(CollabStore& store, std::string_view guest_hash, std::string_view request_id) {
  auto& s = store_impl(store);
  return s.locked([&]() -> Status { return Stmt(s.db, kDeletePrompt).text(1, guest_hash).text(2, request_id).run(); });
}

Status collab_store_prune_prompts(CollabStore& store, std::int64_t cutoff_ms) {
  auto& s = store_impl(store);
  return s.locked([&]() -> Status { return Stmt(s.db, kPrunePrompts).integer(1, cutoff_ms).run(); });
}

Status collab_store_put_prompt(CollabStore& store, const PromptReceipt& p) {
  auto& s = store_impl(store);
  return s.locked([&]() -> Status {
    Stmt q(s.db, kPutPrompt);
    return q.text(1, p.guest_hash).text(2, p.request_id).text(3, p.space_id).text(4, p.outcome).integer(5, p.created_ms).run();
  });
}

}  // namespace veknative::collab
