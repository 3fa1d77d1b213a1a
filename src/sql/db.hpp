// One SQLite connection and the statements it keeps: the stores' one way to the database.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/result.hpp"

namespace veknative::sql {

// A prepared statement. Binds stop at the first failure, which `step` then reports; `run` steps
// a statement that returns no rows to its end. A statement kept by a `Db` is reset (bindings
// cleared) each time it is handed out.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return s_ != nullptr; }
  std::string error() const;
  Statement& text(int i, std::string_view v);
  Statement& integer(int i, std::int64_t v);
  Statement& null(int i);
  Statement& opt_text(int i, const std::optional<std::string>& v) { return v ? text(i, *v) : null(i); }
  Statement& opt_integer(int i, const std::optional<std::int64_t>& v) { return v ? integer(i, *v) : null(i); }
  // SQLITE_ROW, SQLITE_DONE or an error code (a failed bind counts as one).
  int step();
  Status run();
  void reset();
  sqlite3_stmt* get() const { return s_; }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* s_ = nullptr;
  int rc_ = SQLITE_OK;
};

// Column readers of the current row: the first column of the wrong kind makes the row unreadable
// (`error` names it) and reads as empty.
struct Row {
  sqlite3_stmt* s;
  std::string error;
  explicit Row(const Statement& st) : s(st.get()) {}
  std::string text(int i);
  std::int64_t integer(int i);
  // Text, or empty for NULL (for columns that may be NULL and are read leniently).
  std::string text_or_empty(int i);

 private:
  std::string bad(int i, std::string_view kind);
};

// A kept statement lent for one use: reset (bindings cleared) when the use ends, so a read that
// stopped early holds no read transaction open. Empty when the statement could not be prepared.
class Lent {
 public:
  explicit Lent(Statement* s) : s_(s) {}
  ~Lent() {
    if (s_) s_->reset();
  }
  Lent(Lent&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
  Lent& operator=(Lent&&) = delete;
  Lent(const Lent&) = delete;
  Lent& operator=(const Lent&) = delete;
  explicit operator bool() const { return s_ != nullptr; }
  Statement* operator->() const { return s_; }
  Statement& operator*() const { return *s_; }

 private:
  Statement* s_;
};

class Db {
 public:
  // Opens (creating) the file read-write and runs `schema` on it. On a failure `failure`, when
  // given, gets SQLite's code for it (SQLITE_NOTADB for a file that is no database, SQLITE_FULL
  // for a full disk, SQLITE_CANTOPEN or SQLITE_READONLY for a folder that cannot be written …).
  static Result<Db> open(const std::filesystem::path& file, const char* schema, int* failure = nullptr);

  Db() = default;
  ~Db();
  Db(Db&& other) noexcept;
  Db& operator=(Db&& other) noexcept;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  Status exec(const char* sql);
  // The statement for `sql`, prepared on its first use and kept for the connection's life (the
  // key is the text's address: pass string constants). Empty when it cannot be prepared;
  // `error()` then says why.
  Lent kept(const char* sql);
  // Runs `body` (returning a Status) inside BEGIN DEFERRED … COMMIT; an error, or an exception,
  // rolls the transaction back.
  template <class F>
  Status transaction(F&& body) {
    if (auto st = exec("BEGIN DEFERRED"); !st) return st;
    Status st;
    try {
      st = body();
    } catch (...) {
      rollback();
      throw;
    }
    if (st) st = exec("COMMIT");
    if (!st) rollback();
    return st;
  }
  void rollback();
  std::string error() const;
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, std::unique_ptr<Statement>> kept_;
};

}  // namespace veknative::sql
