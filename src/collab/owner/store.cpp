#include "collab/owner/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "base/atomic_file.hpp"
#include "base/clock.hpp"
#include "base/config_root.hpp"
#include "base/first_report.hpp"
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

// A row's key in its table: the space id (and nothing), or the space id and the row's hash.
struct KeyView {
  std::string_view a, b;
  friend bool operator==(const KeyView&, const KeyView&) = default;
};
struct RowKey {
  std::string a, b;
  operator KeyView() const { return {a, b}; }
};
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(KeyView k) const noexcept {
    const std::size_t h = std::hash<std::string_view>{}(k.a);
    return h ^ (std::hash<std::string_view>{}(k.b) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
  std::size_t operator()(const RowKey& k) const noexcept { return (*this)(KeyView(k)); }
};
struct KeyEq {
  using is_transparent = void;
  bool operator()(KeyView x, KeyView y) const noexcept { return x == y; }
};

KeyView key_of(const SpaceRecord& r) { return {r.id, {}}; }
KeyView key_of(const LinkRow& l) { return {l.space_id, l.token_hash}; }
KeyView key_of(const GuestRow& g) { return {g.space_id, g.sid_hash}; }
KeyView key_of(const std::string& id) { return {id, {}}; }
KeyView key_of(const std::pair<std::string, std::string>& k) { return {k.first, k.second}; }

// A row as the file holds it, with where it stood in the rows last given to a save (where a named
// key is looked for first) and the last save that met it (to find a key met twice).
template <class R>
struct Kept {
  R row;
  std::size_t at = 0;
  std::uint64_t pass = 0;
};
template <class R>
using KeptRows = std::unordered_map<RowKey, Kept<R>, KeyHash, KeyEq>;

template <class R>
KeptRows<R> kept_rows(const std::vector<R>& rows) {
  KeptRows<R> out;
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const KeyView k = key_of(rows[i]);
    out.emplace(RowKey{std::string(k.a), std::string(k.b)}, Kept<R>{rows[i], i, 0});
  }
  return out;
}

// What one save writes to a table: rows of the state to put (new to the file, or changed) and
// rows of the file to delete.
template <class R>
struct TablePlan {
  struct Put {
    std::size_t at;
    typename KeptRows<R>::iterator kept;  // the file's row; none for a new one
    bool fresh;
  };
  std::vector<Put> put;
  std::vector<typename KeptRows<R>::iterator> gone;
  bool empty() const { return put.empty() && gone.empty(); }
};

// Every row compared with the file's. False when two rows share a key.
template <class R>
bool plan_all(KeptRows<R>& kept, const std::vector<R>& rows, std::uint64_t pass, TablePlan<R>& plan) {
  std::size_t met = 0;
  std::unordered_set<KeyView, KeyHash, KeyEq> fresh;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const KeyView k = key_of(rows[i]);
    const auto it = kept.find(k);
    if (it == kept.end()) {
      if (!fresh.insert(k).second) return false;
      plan.put.push_back({i, it, true});
      continue;
    }
    if (it->second.pass == pass) return false;
    it->second.pass = pass;
    it->second.at = i;
    ++met;
    if (!(it->second.row == rows[i])) plan.put.push_back({i, it, false});
  }
  if (met < kept.size())
    for (auto it = kept.begin(); it != kept.end(); ++it)
      if (it->second.pass != pass) plan.gone.push_back(it);
  return true;
}

// Only the named rows compared with the file's; the others are taken as the file has them. A
// named key is looked for where its row stood last, else in an index of the rows (made once, and
// only then: when rows came, went or moved). False when that index finds two rows with one key.
template <class R, class Name>
bool plan_named(KeptRows<R>& kept, const std::vector<R>& rows, const std::vector<Name>& names, std::uint64_t pass,
                TablePlan<R>& plan) {
  std::optional<std::unordered_map<KeyView, std::size_t, KeyHash, KeyEq>> index;
  std::unordered_set<KeyView, KeyHash, KeyEq> fresh;
  for (const auto& name : names) {
    const KeyView k = key_of(name);
    const auto it = kept.find(k);
    if (it != kept.end()) {
      if (it->second.pass == pass) continue;  // named twice
      it->second.pass = pass;
    }
    std::optional<std::size_t> at;
    if (it != kept.end() && it->second.at < rows.size() && key_of(rows[it->second.at]) == k) {
      at = it->second.at;
    } else {
      if (!index) {
        index.emplace();
        index->reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
          if (!index->emplace(key_of(rows[i]), i).second) return false;
      }
      if (const auto found = index->find(k); found != index->end()) at = found->second;
    }
    if (it == kept.end()) {
      if (at && fresh.insert(k).second) plan.put.push_back({*at, it, true});
    } else if (!at) {
      plan.gone.push_back(it);
    } else {
      it->second.at = *at;
      if (!(it->second.row == rows[*at])) plan.put.push_back({*at, it, false});
    }
  }
  return true;
}

// The named rows when the names account for every row that came or went (the rows number what
// the file holds, less the named rows gone, plus the named rows come), else every row: so a row
// added or dropped unnamed, or one key twice, is still found. `pass` counts the plans.
template <class R, class Name>
bool plan_table(KeptRows<R>& kept, const std::vector<R>& rows, const std::vector<Name>* names, std::uint64_t& pass,
                TablePlan<R>& plan) {
  if (names) {
    if (plan_named(kept, rows, *names, ++pass, plan)) {
      const auto came = static_cast<std::size_t>(
          std::count_if(plan.put.begin(), plan.put.end(), [](const auto& p) { return p.fresh; }));
      if (rows.size() + plan.gone.size() == kept.size() + came) return true;
    }
    plan = {};
  }
  return plan_all(kept, rows, ++pass, plan);
}

// After the commit: the kept rows become what the plan wrote.
template <class R>
void apply_plan(KeptRows<R>& kept, const std::vector<R>& rows, const TablePlan<R>& plan) {
  for (const auto& p : plan.put)
    if (!p.fresh) p.kept->second.row = rows[p.at];
  for (const auto it : plan.gone) kept.erase(it);
  for (const auto& p : plan.put) {
    if (!p.fresh) continue;
    const KeyView k = key_of(rows[p.at]);
    kept.emplace(RowKey{std::string(k.a), std::string(k.b)}, Kept<R>{rows[p.at], p.at, 0});
  }
}

}  // namespace

struct CollabStore::Impl {
  sql::Db db;
  std::mutex mutex;
  bool poisoned = false;
  std::function<std::uint64_t()> now_ms = base::unix_ms_now;
  std::function<void(std::string_view)> fault_hook;
  // What the database holds, as the last load read it or the saves since wrote it, by key: a save
  // writes only the rows that differ from it (none at all when nothing does: no transaction, no
  // flush). Unknown after a failed save or a load that skipped a row; the next save then writes
  // every row.
  struct Saved {
    KeptRows<SpaceRecord> spaces;
    KeptRows<LinkRow> links;
    KeptRows<GuestRow> guests;
    // Set by a save: the caller's names are taken from then on. A load leaves it unset, as the
    // caller's rows may differ from the file's in rows nobody names.
    bool by_save = false;
  };
  std::optional<Saved> saved;
  std::uint64_t pass = 0;

  static Saved saved_of(const StoredCollabState& state, bool by_save) {
    return Saved{kept_rows(state.spaces), kept_rows(state.links), kept_rows(state.guests), by_save};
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

  // The planned rows, each table's puts before its deletes. A new space gets the time `now`; a
  // changed one keeps its first time (the load's order).
  Status write_plans(const StoredCollabState& state, const TablePlan<SpaceRecord>& spaces,
                     const TablePlan<LinkRow>& links, const TablePlan<GuestRow>& guests, std::int64_t now) {
    for (const auto& p : spaces.put) {
      const auto& sp = state.spaces[p.at];
      if (p.fresh) {
        if (auto st = put_space(sp, now); !st) return st;
        continue;
      }
      step("insert space");
      if (auto st = run(kUpdateSpace, [&](Statement& q) { q.text(1, sp.id).text(2, write_space_record(sp)); }); !st)
        return st;
    }
    for (const auto it : spaces.gone)
      if (auto st = run(kDeleteSpace, [&](Statement& q) { q.text(1, it->first.a); }); !st) return st;
    for (const auto& p : links.put)
      if (auto st = put_link(kReplaceLink, state.links[p.at]); !st) return st;
    for (const auto it : links.gone)
      if (auto st = run(kDeleteLink, [&](Statement& q) { q.text(1, it->first.a).text(2, it->first.b); }); !st)
        return st;
    for (const auto& p : guests.put)
      if (auto st = put_guest(kReplaceGuest, state.guests[p.at]); !st) return st;
    for (const auto it : guests.gone)
      if (auto st = run(kDeleteGuest, [&](Statement& q) { q.text(1, it->first.a).text(2, it->first.b); }); !st)
        return st;
    return {};
  }

  Status save(const StoredCollabState& state, const CollabChanges* changed);
};

CollabStore::CollabStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CollabStore::CollabStore(CollabStore&&) noexcept = default;
CollabStore& CollabStore::operator=(CollabStore&&) noexcept = default;
CollabStore::~CollabStore() = default;
CollabStore::Impl& store_impl(CollabStore& s) { return *s.impl_; }

void CollabStore::set_clock(std::function<std::uint64_t()> now_ms) { impl_->now_ms = std::move(now_ms); }
void CollabStore::set_fault_hook(std::function<void(std::string_view)> hook) { impl_->fault_hook = std::move(hook); }

fs::path collab_store_path() { return base::config_root() / "collab" / "state.db"; }

std::optional<CollabStore> CollabStore::open_at(const fs::path& file) { return open_at(file, nullptr); }

std::optional<CollabStore> CollabStore::open_at(const fs::path& file, std::string* why) {
  // Tried again while it fails (collab service's resume): said once for each new way it fails.
  const auto fail = [&](std::string error) -> std::optional<CollabStore> {
    if (why) *why = error;
    if (base::first_report(file.string(), error))
      base::logger(kLogTarget)
          ->warn("collab: cannot open state store error={} path={}", base::log_escape(error),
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
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    (void)base::keep_to_owner(fs::path(file.string() + suffix), 0600);
  auto db = sql::Db::open(file, kSchema);
  if (!db) return fail(db.error());
  sqlite3_busy_timeout(db->handle(), 5000);
  base::forget_report(file.string());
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
        base::logger(kLogTarget)
            ->warn("collab: skipping an unreadable Space record error={}", base::log_escape(rec.error()));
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
      GuestRow g{r.text(0), r.text(1), r.text(2),    r.text(3),   r.text(4),
                 r.text(5), r.text(8), r.integer(6), r.integer(7)};
      if (r.error.empty()) out.guests.push_back(std::move(g));
      return r.error;
    }));
    if (skipped)
      s.saved.reset();
    else
      s.saved = CollabStore::Impl::saved_of(out, false);
    return out;
  });
}

Status CollabStore::Impl::save(const StoredCollabState& state, const CollabChanges* changed) {
  const auto now = static_cast<std::int64_t>(now_ms());
  if (saved) {
    const bool named = changed && saved->by_save;
    TablePlan<SpaceRecord> spaces;
    TablePlan<LinkRow> links;
    TablePlan<GuestRow> guests;
    const bool unique =
        plan_table(saved->spaces, state.spaces, named && changed->spaces ? &*changed->spaces : nullptr, pass, spaces) &&
        plan_table(saved->links, state.links, named && changed->links ? &*changed->links : nullptr, pass, links) &&
        plan_table(saved->guests, state.guests, named && changed->guests ? &*changed->guests : nullptr, pass, guests);
    if (unique) {
      if (spaces.empty() && links.empty() && guests.empty()) {
        saved->by_save = true;
        return {};
      }
      Status st = db.transaction([&]() -> Status {
        if (auto written = write_plans(state, spaces, links, guests, now); !written) return written;
        step("commit");
        return {};
      });
      if (!st) {
        saved.reset();
        return st;
      }
      apply_plan(saved->spaces, state.spaces, spaces);
      apply_plan(saved->links, state.links, links);
      apply_plan(saved->guests, state.guests, guests);
      saved->by_save = true;
      return {};
    }
  }
  // Unknown, or two rows with one key: every row anew (which the tables refuse for the second).
  saved.reset();
  Status st = db.transaction([&]() -> Status {
    if (auto written = write_all(state, now); !written) return written;
    step("commit");
    return {};
  });
  if (st) saved = saved_of(state, true);
  return st;
}

Status collab_store_save(CollabStore& store, const StoredCollabState& state) {
  auto& s = store_impl(store);
  return s.locked([&]() -> Status { return s.save(state, nullptr); });
}

Status collab_store_save(CollabStore& store, const StoredCollabState& state, const CollabChanges& changed) {
  auto& s = store_impl(store);
  return s.locked([&]() -> Status { return s.save(state, &changed); });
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
  return s.locked([&]() -> Status {
    return s.run(kDeletePrompt, [&](Statement& q) { q.text(1, guest_hash).text(2, request_id); });
  });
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
