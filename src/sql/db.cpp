#include "sql/db.hpp"

#include <utility>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace veknative::sql {

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s_);
    s_ = nullptr;
  }
}

Statement::~Statement() { sqlite3_finalize(s_); }

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), s_(std::exchange(other.s_, nullptr)), rc_(other.rc_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(s_);
    db_ = other.db_;
    s_ = std::exchange(other.s_, nullptr);
    rc_ = other.rc_;
  }
  return *this;
}

std::string Statement::error() const { return db_ ? sqlite3_errmsg(db_) : "no connection"; }

Statement& Statement::text(int i, std::string_view v) {
  if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_text64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Statement& Statement::integer(int i, std::int64_t v) {
  if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(s_, i, v);
  return *this;
}

Statement& Statement::null(int i) {
  if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_null(s_, i);
  return *this;
}

int Statement::step() {
  if (!s_) return SQLITE_MISUSE;
  return rc_ == SQLITE_OK ? sqlite3_step(s_) : rc_;
}

Status Statement::run() {
  if (!ok()) return err(error());
  const int rc = step();
  if (rc != SQLITE_DONE) return err(error());
  return {};
}

void Statement::reset() {
  if (!s_) return;
  sqlite3_reset(s_);
  sqlite3_clear_bindings(s_);
  rc_ = SQLITE_OK;
}

std::string Row::text(int i) {
  if (sqlite3_column_type(s, i) != SQLITE_TEXT) return bad(i, "text");
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  std::string v(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
  if (!base::utf8_valid(v)) return bad(i, "UTF-8 text");
  return v;
}

std::string Row::text_or_empty(int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : std::string();
}

std::int64_t Row::integer(int i) {
  if (sqlite3_column_type(s, i) != SQLITE_INTEGER) {
    bad(i, "an integer");
    return 0;
  }
  return sqlite3_column_int64(s, i);
}

std::string Row::bad(int i, std::string_view kind) {
  if (error.empty()) error = fmt::format("column {} ({}) is not {}", i, sqlite3_column_name(s, i), kind);
  return {};
}

Result<Db> Db::open(const std::filesystem::path& file, const char* schema, int* failure) {
  Db db;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (const int rc = sqlite3_open_v2(file.c_str(), &db.db_, flags, nullptr); rc != SQLITE_OK) {
    if (failure) *failure = rc;
    return err(fmt::format("cannot open {}: {}", file.string(), db.db_ ? sqlite3_errmsg(db.db_) : "out of memory"));
  }
  if (schema) {
    char* msg = nullptr;
    if (const int rc = sqlite3_exec(db.db_, schema, nullptr, nullptr, &msg); rc != SQLITE_OK) {
      std::string text = msg ? msg : sqlite3_errmsg(db.db_);
      sqlite3_free(msg);
      if (failure) *failure = rc;
      return err(fmt::format("cannot initialize {}: {}", file.string(), text));
    }
  }
  return db;
}

Db::~Db() {
  kept_.clear();
  if (db_) sqlite3_close_v2(db_);
}

Db::Db(Db&& other) noexcept : db_(std::exchange(other.db_, nullptr)), kept_(std::move(other.kept_)) {}

Db& Db::operator=(Db&& other) noexcept {
  if (this != &other) {
    kept_.clear();
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    kept_ = std::move(other.kept_);
  }
  return *this;
}

Status Db::exec(const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    std::string text = msg ? msg : sqlite3_errmsg(db_);
    sqlite3_free(msg);
    return err(std::move(text));
  }
  return {};
}

Lent Db::kept(const char* sql) {
  auto it = kept_.find(sql);
  if (it == kept_.end()) {
    auto st = std::make_unique<Statement>(db_, sql);
    if (!st->ok()) return Lent(nullptr);
    it = kept_.emplace(sql, std::move(st)).first;
  }
  return Lent(it->second.get());
}

void Db::rollback() {
  if (db_ && !sqlite3_get_autocommit(db_)) (void)exec("ROLLBACK");
}

std::string Db::error() const { return db_ ? sqlite3_errmsg(db_) : "no connection"; }

}  // namespace veknative::sql
