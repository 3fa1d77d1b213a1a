#include "queue_store/queue_store.hpp"

#include <cstdlib>
#include <limits>

#include <sqlite3.h>

#include <fmt/format.h>

#include "base/config_root.hpp"

namespace veknative::queue_store {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSchema =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    "CREATE TABLE IF NOT EXISTS queued_prompts ( session_id TEXT NOT NULL, item_id TEXT NOT NULL,"
    " position INTEGER NOT NULL, text TEXT NOT NULL, images INTEGER NOT NULL, files TEXT NOT NULL,"
    " updated_at INTEGER NOT NULL, PRIMARY KEY (session_id, item_id) );"
    "CREATE TABLE IF NOT EXISTS queue_payloads ( row_id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " session_id TEXT NOT NULL, text TEXT NOT NULL, payload TEXT NOT NULL,"
    " created_at INTEGER NOT NULL );"
    "CREATE INDEX IF NOT EXISTS queue_payloads_session ON queue_payloads (session_id, text);";

constexpr const char* kTakeLookup =
    "SELECT row_id, payload FROM queue_payloads WHERE session_id = ?1 AND text = ?2 "
    "ORDER BY row_id ASC LIMIT 1";
constexpr const char* kTakeDelete = "DELETE FROM queue_payloads WHERE row_id = ?1";
constexpr const char* kDeletePrompts = "DELETE FROM queued_prompts WHERE session_id = ?1";
constexpr const char* kDeletePayloads = "DELETE FROM queue_payloads WHERE session_id = ?1";
constexpr const char* kPrune = "DELETE FROM queue_payloads WHERE created_at < ?1";
constexpr const char* kInsertPrompt =
    "INSERT INTO queued_prompts (session_id, item_id, position, text, images, files, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char* kInsertPayload =
    "INSERT INTO queue_payloads (session_id, text, payload, created_at) VALUES (?1, ?2, ?3, ?4)";
constexpr const char* kLoad =
    "SELECT item_id, position, text, images, files FROM queued_prompts WHERE session_id = ?1 "
    "ORDER BY position ASC";

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

// Resets a cached statement when the scope that used it ends.
struct ResetGuard {
  sqlite3_stmt* s;
  ~ResetGuard() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
};

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace

struct QueueStore::Impl {
  sqlite3* db = nullptr;
  std::function<std::int64_t()> now_ms = unix_millis_now;
  // Statements kept for the life of the connection (the take lookup, its delete and the load).
  Stmt take_lookup, take_delete, load;

  ~Impl() {
    take_lookup.reset();
    take_delete.reset();
    load.reset();
    if (db) sqlite3_close_v2(db);
  }

  Error db_error(std::string_view what) const {
    return Error(fmt::format("{}: {}", what, db ? sqlite3_errmsg(db) : "no connection"));
  }
  std::string db_text(std::string_view what) const { return db_error(what).message; }

  Result<Stmt> prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
      sqlite3_finalize(s);
      return err(db_text("prepare"));
    }
    return Stmt(s);
  }

  // The cached statement in `slot`, prepared on first use.
  Result<sqlite3_stmt*> cached(Stmt& slot, const char* sql) {
    if (!slot) {
      auto s = prepare(sql);
      if (!s) return err(s.error());
      slot = std::move(*s);
    }
    return slot.get();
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

  bool bind_text(sqlite3_stmt* s, int i, std::string_view v) {
    return sqlite3_bind_text64(s, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
  }
  bool bind_int(sqlite3_stmt* s, int i, std::int64_t v) {
    return sqlite3_bind_int64(s, i, v) == SQLITE_OK;
  }

  // Runs a statement that returns no rows to its end.
  Status run(sqlite3_stmt* s) {
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) return err(db_text("step"));
    return {};
  }

  // Runs `body` inside BEGIN DEFERRED … COMMIT; any error rolls the transaction back.
  template <class F>
  Status transaction(F&& body) {
    if (auto st = exec("BEGIN DEFERRED"); !st) return st;
    Status st = body();
    if (st) st = exec("COMMIT");
    if (!st) (void)exec("ROLLBACK");
    return st;
  }
};

QueueStore::QueueStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
QueueStore::QueueStore(QueueStore&&) noexcept = default;
QueueStore& QueueStore::operator=(QueueStore&&) noexcept = default;
QueueStore::~QueueStore() = default;

QueueStore::Impl& impl(QueueStore& s) { return *s.impl_; }

void QueueStore::set_clock(std::function<std::int64_t()> now_ms) { impl_->now_ms = std::move(now_ms); }
sqlite3* QueueStore::native_handle() const { return impl_->db; }

std::int64_t unix_millis_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  return static_cast<std::int64_t>(secs.count()) * 1000 + nanos.count() / 1'000'000;
}

fs::path queue_database_path() {
  // The first of the settings-folder variables that is set decides. An empty value would name
  // the working folder, and none of them set (a desktop launcher's start) no folder at all: the
  // database then lies under the configuration root, beside the preferences.
  for (const char* name : {"VEK_NATIVE_CONFIG_DIR", base::kLegacyConfigDirVar, "APPDATA"}) {
    const auto value = env_value(name);
    if (!value) continue;
    if (value->empty()) break;
    const fs::path dir = std::string_view(name) == "APPDATA" ? fs::path(*value) / "VEKNative" : fs::path(*value);
    return dir / kQueueDatabaseName;
  }
  return base::config_root() / kQueueDatabaseName;
}

std::optional<QueueStore> QueueStore::open_at(const fs::path& file) {
  const fs::path parent = file.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::nullopt;
  }
  auto impl = std::make_unique<Impl>();
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(file.c_str(), &impl->db, flags, nullptr) != SQLITE_OK) return std::nullopt;
  if (!impl->exec(kSchema)) return std::nullopt;  // the Impl closes the connection
  return QueueStore(std::move(impl));
}

std::optional<QueueStore> queue_store_open() { return QueueStore::open_at(queue_database_path()); }

Status queue_store_prune_payloads(QueueStore& store, std::chrono::seconds age_seconds,
                                  std::chrono::nanoseconds age_nanos) {
  auto& s = impl(store);
  const std::int64_t now = s.now_ms();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t age;
  if (__builtin_mul_overflow(static_cast<std::int64_t>(age_seconds.count()), std::int64_t{1000}, &age) ||
      __builtin_add_overflow(age, static_cast<std::int64_t>(age_nanos.count() / 1'000'000), &age)) {
    age = age_seconds.count() < 0 ? kMin : kMax;
  }
  std::int64_t cutoff;
  if (__builtin_sub_overflow(now, age, &cutoff)) cutoff = age > 0 ? kMin : kMax;
  auto stmt = s.prepare(kPrune);
  if (!stmt) return err(stmt.error());
  if (!s.bind_int(stmt->get(), 1, cutoff)) return err(s.db_text("bind"));
  return s.run(stmt->get());
}

Status queue_store_put_payload(QueueStore& store, std::string_view session_id,
                               const QueuedPayload& payload) {
  if (payload.images.empty() && payload.files.empty()) return {};
  auto doc = write_payload_json(payload);
  if (!doc) return err(doc.error());
  auto& s = impl(store);
  auto stmt = s.prepare(kInsertPayload);
  if (!stmt) return err(stmt.error());
  sqlite3_stmt* st = stmt->get();
  if (!s.bind_text(st, 1, session_id) || !s.bind_text(st, 2, payload.text) ||
      !s.bind_text(st, 3, *doc) || !s.bind_int(st, 4, s.now_ms())) {
    return err(s.db_text("bind"));
  }
  return s.run(st);
}

Result<std::optional<QueuedPayload>> queue_store_take_payload(QueueStore& store,
                                                              std::string_view session_id,
                                                              std::string_view text) {
  auto& s = impl(store);
  std::int64_t row_id = 0;
  std::string payload;
  {
    auto lookup = s.cached(s.take_lookup, kTakeLookup);
    if (!lookup) return std::optional<QueuedPayload>();
    sqlite3_stmt* st = *lookup;
    ResetGuard guard{st};
    if (!s.bind_text(st, 1, session_id) || !s.bind_text(st, 2, text)) {
      return std::optional<QueuedPayload>();
    }
    if (sqlite3_step(st) != SQLITE_ROW) return std::optional<QueuedPayload>();
    row_id = sqlite3_column_int64(st, 0);
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    if (!bytes) return std::optional<QueuedPayload>();
    payload.assign(bytes, static_cast<std::size_t>(sqlite3_column_bytes(st, 1)));
  }
  {
    auto del = s.cached(s.take_delete, kTakeDelete);
    if (!del) return err(del.error());
    sqlite3_stmt* st = *del;
    ResetGuard guard{st};
    if (!s.bind_int(st, 1, row_id)) return err(s.db_text("bind"));
    if (auto r = s.run(st); !r) return err(r.error());
  }
  auto read = read_payload_json(payload);
  if (!read) return std::optional<QueuedPayload>();
  return std::optional<QueuedPayload>(std::move(*read));
}

Status queue_store_replace_session(QueueStore& store, std::string_view session_id,
                                   const std::vector<QueuedPrompt>& items) {
  auto& s = impl(store);
  const std::int64_t now = s.now_ms();
  return s.transaction([&]() -> Status {
    {
      auto del = s.prepare(kDeletePrompts);
      if (!del) return err(del.error());
      if (!s.bind_text(del->get(), 1, session_id)) return err(s.db_text("bind"));
      if (auto r = s.run(del->get()); !r) return r;
    }
    auto ins = s.prepare(kInsertPrompt);
    if (!ins) return err(ins.error());
    sqlite3_stmt* st = ins->get();
    for (const auto& item : items) {
      sqlite3_reset(st);
      const std::string files = write_file_names(item.files);
      if (!s.bind_text(st, 1, session_id) || !s.bind_text(st, 2, item.item_id) ||
          !s.bind_int(st, 3, item.position) || !s.bind_text(st, 4, item.text) ||
          !s.bind_int(st, 5, item.images) || !s.bind_text(st, 6, files) || !s.bind_int(st, 7, now)) {
        return err(s.db_text("bind"));
      }
      if (auto r = s.run(st); !r) return r;
    }
    return {};
  });
}

Result<std::vector<QueuedPrompt>> queue_store_load_session(QueueStore& store,
                                                           std::string_view session_id) {
  auto& s = impl(store);
  auto load = s.cached(s.load, kLoad);
  if (!load) return err(load.error());
  sqlite3_stmt* st = *load;
  ResetGuard guard{st};
  if (!s.bind_text(st, 1, session_id)) return err(s.db_text("bind"));
  std::vector<QueuedPrompt> out;
  auto column_text = [&](int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i))) : std::string();
  };
  while (true) {
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return err(s.db_text("step"));
    QueuedPrompt p;
    p.item_id = column_text(0);
    p.position = sqlite3_column_int64(st, 1);
    p.text = column_text(2);
    p.images = sqlite3_column_int64(st, 3);
    p.files = read_file_names(column_text(4));
    out.push_back(std::move(p));
  }
  return out;
}

Status queue_store_clear_session(QueueStore& store, std::string_view session_id) {
  auto& s = impl(store);
  return s.transaction([&]() -> Status {
    for (const char* sql : {kDeletePrompts, kDeletePayloads}) {
      auto del = s.prepare(sql);
      if (!del) return err(del.error());
      if (!s.bind_text(del->get(), 1, session_id)) return err(s.db_text("bind"));
      if (auto r = s.run(del->get()); !r) return r;
    }
    return {};
  });
}

}  // namespace veknative::queue_store
