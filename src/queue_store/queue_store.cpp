#include "queue_store/queue_store.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/config_root.hpp"
#include "base/log.hpp"
#include "sql/db.hpp"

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
    "INSERT INTO queued_prompts (session_id, item_id, position, text, images, files, updated_at, request_id, "
    "after_seq, "
    "session_title) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
constexpr const char* kInsertPayload =
    "INSERT INTO queue_payloads (session_id, text, payload, created_at) VALUES (?1, ?2, ?3, ?4)";
constexpr const char* kLoad =
    "SELECT item_id, position, text, images, files, updated_at, request_id, after_seq, session_title FROM "
    "queued_prompts "
    "WHERE session_id = ?1 "
    "ORDER BY position ASC";
constexpr const char* kSessions = "SELECT DISTINCT session_id FROM queued_prompts ORDER BY session_id ASC";
// The request a queued prompt came with: a column that databases of earlier versions lack.
constexpr const char* kHasRequestId = "SELECT request_id FROM queued_prompts LIMIT 0";
constexpr const char* kAddRequestId = "ALTER TABLE queued_prompts ADD COLUMN request_id TEXT";
// The last record of the session the window held when the prompt was queued: likewise.
constexpr const char* kHasAfterSeq = "SELECT after_seq FROM queued_prompts LIMIT 0";
constexpr const char* kAddAfterSeq = "ALTER TABLE queued_prompts ADD COLUMN after_seq INTEGER";
// The session's title when the row was written: likewise.
constexpr const char* kHasSessionTitle = "SELECT session_title FROM queued_prompts LIMIT 0";
constexpr const char* kAddSessionTitle = "ALTER TABLE queued_prompts ADD COLUMN session_title TEXT";

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::int64_t now_millis() { return static_cast<std::int64_t>(base::unix_ms_now()); }

using sql::Row;
using sql::Statement;

}  // namespace

struct QueueStore::Impl {
  sql::Db db;
  std::function<std::int64_t()> now_ms = now_millis;

  // Runs one kept statement that returns no rows after `bind` has bound its values.
  template <class Bind>
  Status run(const char* sql_text, Bind&& bind) {
    auto q = db.kept(sql_text);
    if (!q) return err(fmt::format("prepare: {}", db.error()));
    bind(*q);
    if (auto st = q->run(); !st) return err(fmt::format("step: {}", st.error()));
    return {};
  }
};

QueueStore::QueueStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
QueueStore::QueueStore(QueueStore&&) noexcept = default;
QueueStore& QueueStore::operator=(QueueStore&&) noexcept = default;
QueueStore::~QueueStore() = default;

QueueStore::Impl& impl(QueueStore& s) { return *s.impl_; }

void QueueStore::set_clock(std::function<std::int64_t()> now_ms) { impl_->now_ms = std::move(now_ms); }
sqlite3* QueueStore::native_handle() const { return impl_->db.handle(); }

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

namespace {

// The queue's database could not be opened: the prompts waiting in it are not shown, and the file
// is left as it is.
void log_unopened(const fs::path& file, const std::string& error) {
  static const auto log = base::logger("VEKNative::queue");
  log->warn("queue: cannot open {}: {}; waiting prompts are not shown and the file is kept",
            base::log_escape(file.string()), base::log_escape(error));
}

}  // namespace

std::optional<QueueStore> QueueStore::open_at(const fs::path& file, std::string* why, bool* for_good) {
  const auto refused = [&](const std::string& error, bool lasting) -> std::optional<QueueStore> {
    log_unopened(file, error);
    if (why) *why = error;
    if (for_good) *for_good = lasting;
    return std::nullopt;
  };
  const fs::path parent = file.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return refused(ec.message(), false);
  }
  int failure = SQLITE_OK;
  auto db = sql::Db::open(file, kSchema, &failure);
  // Only a file that is no database (or a damaged one) stays unread; the rest may pass.
  if (!db) return refused(db.error(), (failure & 0xff) == SQLITE_NOTADB || (failure & 0xff) == SQLITE_CORRUPT);
  if (!sql::Statement(db->handle(), kHasRequestId).ok())
    if (auto added = db->exec(kAddRequestId); !added) return refused(added.error(), false);
  if (!sql::Statement(db->handle(), kHasAfterSeq).ok())
    if (auto added = db->exec(kAddAfterSeq); !added) return refused(added.error(), false);
  if (!sql::Statement(db->handle(), kHasSessionTitle).ok())
    if (auto added = db->exec(kAddSessionTitle); !added) return refused(added.error(), false);
  auto impl = std::make_unique<Impl>();
  impl->db = std::move(*db);
  return QueueStore(std::move(impl));
}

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
  return s.run(kPrune, [&](Statement& q) { q.integer(1, cutoff); });
}

Status queue_store_put_payload(QueueStore& store, std::string_view session_id, const QueuedPayload& payload) {
  if (payload.images.empty() && payload.files.empty()) return {};
  const std::string doc = VEK_TRY(write_payload_json(payload));
  auto& s = impl(store);
  return s.run(kInsertPayload,
               [&](Statement& q) { q.text(1, session_id).text(2, payload.text).text(3, doc).integer(4, s.now_ms()); });
}

namespace {
// The oldest payload of the session with the text: its row and its document (row 0: none).
std::pair<std::int64_t, std::string> oldest_payload(QueueStore::Impl& s, std::string_view session_id,
                                                    std::string_view text) {
  auto lookup = s.db.kept(kTakeLookup);
  if (!lookup) return {0, {}};
  lookup->text(1, session_id).text(2, text);
  if (lookup->step() != SQLITE_ROW) return {0, {}};
  if (sqlite3_column_type(lookup->get(), 1) == SQLITE_NULL) return {0, {}};
  Row row(*lookup);
  return {sqlite3_column_int64(lookup->get(), 0), row.text_or_empty(1)};
}
}  // namespace

Result<std::optional<QueuedPayload>> queue_store_read_payload(QueueStore& store, std::string_view session_id,
                                                              std::string_view text) {
  auto [row_id, payload] = oldest_payload(impl(store), session_id, text);
  if (row_id == 0) return std::optional<QueuedPayload>();
  auto read = read_payload_json(payload);
  if (!read) return std::optional<QueuedPayload>();
  return std::optional<QueuedPayload>(std::move(*read));
}

Result<std::optional<QueuedPayload>> queue_store_take_payload(QueueStore& store, std::string_view session_id,
                                                              std::string_view text) {
  auto& s = impl(store);
  auto [row_id, payload] = oldest_payload(s, session_id, text);
  if (row_id == 0) return std::optional<QueuedPayload>();
  VEK_TRY(s.run(kTakeDelete, [&](Statement& q) { q.integer(1, row_id); }));
  auto read = read_payload_json(payload);
  if (!read) return std::optional<QueuedPayload>();
  return std::optional<QueuedPayload>(std::move(*read));
}

Status queue_store_replace_session(QueueStore& store, std::string_view session_id,
                                   const std::vector<QueuedPrompt>& items) {
  auto& s = impl(store);
  const std::int64_t now = s.now_ms();
  return s.db.transaction([&]() -> Status {
    if (auto st = s.run(kDeletePrompts, [&](Statement& q) { q.text(1, session_id); }); !st) return st;
    for (const auto& item : items) {
      const std::string files = write_file_names(item.files);
      if (auto st = s.run(kInsertPrompt,
                          [&](Statement& q) {
                            q.text(1, session_id).text(2, item.item_id).integer(3, item.position).text(4, item.text);
                            q.integer(5, item.images).text(6, files).integer(7, now).opt_text(8, item.request_id);
                            q.integer(9, static_cast<std::int64_t>(item.after_seq)).opt_text(10, item.session_title);
                          });
          !st)
        return st;
    }
    return {};
  });
}

Result<std::vector<QueuedPrompt>> queue_store_load_session(QueueStore& store, std::string_view session_id) {
  auto& s = impl(store);
  auto load = s.db.kept(kLoad);
  if (!load) return err(fmt::format("prepare: {}", s.db.error()));
  load->text(1, session_id);
  std::vector<QueuedPrompt> out;
  while (true) {
    const int rc = load->step();
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return err(fmt::format("step: {}", load->error()));
    Row row(*load);
    QueuedPrompt p;
    p.item_id = row.text_or_empty(0);
    p.position = sqlite3_column_int64(load->get(), 1);
    p.text = row.text_or_empty(2);
    p.images = sqlite3_column_int64(load->get(), 3);
    p.files = read_file_names(row.text_or_empty(4));
    p.updated_at = sqlite3_column_int64(load->get(), 5);
    if (sqlite3_column_type(load->get(), 6) == SQLITE_TEXT) p.request_id = row.text_or_empty(6);
    if (sqlite3_column_type(load->get(), 7) == SQLITE_INTEGER)
      p.after_seq = static_cast<std::uint64_t>(std::max<std::int64_t>(0, sqlite3_column_int64(load->get(), 7)));
    if (sqlite3_column_type(load->get(), 8) == SQLITE_TEXT) p.session_title = row.text_or_empty(8);
    out.push_back(std::move(p));
  }
  return out;
}

Result<std::vector<std::string>> queue_store_sessions(QueueStore& store) {
  auto& s = impl(store);
  auto list = s.db.kept(kSessions);
  if (!list) return err(fmt::format("prepare: {}", s.db.error()));
  std::vector<std::string> out;
  while (true) {
    const int rc = list->step();
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return err(fmt::format("step: {}", list->error()));
    out.push_back(Row(*list).text_or_empty(0));
  }
  return out;
}

Status queue_store_clear_session(QueueStore& store, std::string_view session_id) {
  auto& s = impl(store);
  return s.db.transaction([&]() -> Status {
    for (const char* sql_text : {kDeletePrompts, kDeletePayloads})
      if (auto st = s.run(sql_text, [&](Statement& q) { q.text(1, session_id); }); !st) return st;
    return {};
  });
}

}  // namespace veknative::queue_store
