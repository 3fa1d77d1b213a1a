#include "queue_store/queue_store.hpp"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "temp_folder.hpp"

namespace veknative::queue_store {
namespace {

namespace fs = std::filesystem;

class QueueStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "nested" / kQueueDatabaseName;
  }

  QueueStore open() {
    auto s = QueueStore::open_at(path_);
    EXPECT_TRUE(s.has_value());
    s->set_clock([this] { return now_; });
    return std::move(*s);
  }

  // A raw SQL scalar query on the store's connection.
  static std::string scalar(QueueStore& s, const char* sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(s.native_handle(), sql, -1, &st, nullptr), SQLITE_OK) << sql;
    std::string out;
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0)) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return out;
  }

  static void exec(QueueStore& s, const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(s.native_handle(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }

  static QueuedPayload payload(std::string text, int images, int files) {
    QueuedPayload p{std::move(text), {}, {}};
    for (int i = 0; i < images; ++i) p.images.push_back({"image/png", "iVBORw0=", std::nullopt, "cap"});
    for (int i = 0; i < files; ++i) p.files.push_back({"f" + std::to_string(i) + ".txt", "aGk=", std::nullopt});
    return p;
  }

  vektest::TempFolder base_{"vek-queue-"};
  fs::path dir_ = base_ / "queue", path_;
  std::int64_t now_ = 1'700'000'000'000;
};

TEST_F(QueueStoreTest, OpenCreatesFoldersInWalModeWithNormalSync) {
  auto s = open();
  EXPECT_TRUE(fs::exists(path_));
  EXPECT_EQ(scalar(s, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar(s, "PRAGMA synchronous"), "1");  // NORMAL
  EXPECT_EQ(scalar(s, "SELECT count(*) FROM sqlite_master WHERE name = 'queue_payloads_session'"), "1");
  // Opening again over the existing schema works.
  auto again = QueueStore::open_at(path_);
  EXPECT_TRUE(again.has_value());
  // A folder that cannot be created leaves the store absent.
  fs::create_directories(dir_);
  { std::ofstream(dir_ / "file") << "x"; }
  EXPECT_FALSE(QueueStore::open_at(dir_ / "file" / "sub" / kQueueDatabaseName).has_value());
}

TEST_F(QueueStoreTest, PayloadsAreTakenOldestFirstPerSessionAndText) {
  auto s = open();
  ASSERT_TRUE(queue_store_put_payload(s, "s1", payload("text only", 0, 0)));
  EXPECT_EQ(scalar(s, "SELECT count(*) FROM queue_payloads"), "0");

  auto first = payload("hello", 1, 0);
  first.images[0].name = "a.png";
  auto second = payload("hello", 0, 1);
  ASSERT_TRUE(queue_store_put_payload(s, "s1", first));
  ASSERT_TRUE(queue_store_put_payload(s, "s1", second));
  ASSERT_TRUE(queue_store_put_payload(s, "s2", payload("hello", 2, 0)));

  auto t1 = queue_store_take_payload(s, "s1", "hello");
  ASSERT_TRUE(t1.ok());
  EXPECT_EQ(*t1, first);
  auto t2 = queue_store_take_payload(s, "s1", "hello");
  ASSERT_TRUE(t2.ok());
  EXPECT_EQ(*t2, second);
  auto t3 = queue_store_take_payload(s, "s1", "hello");
  ASSERT_TRUE(t3.ok());
  EXPECT_FALSE(t3->has_value());
  EXPECT_FALSE(queue_store_take_payload(s, "s1", "Hello")->has_value());
  // The other session's payload is still there.
  auto other = queue_store_take_payload(s, "s2", "hello");
  ASSERT_TRUE(other.ok() && other->has_value());
  EXPECT_EQ((*other)->images.size(), 2u);
}

TEST_F(QueueStoreTest, UnreadablePayloadRowsAreDeletedAndYieldNothing) {
  auto s = open();
  const char* bad_docs[] = {
      R"(not json)",
      R"({"images":[]})",                                                     // no text
      R"({"text":"t","text":"u"})",                                           // named twice
      R"({"text":"t","images":[{"media_type":"a","media_type":"b","data_base64":""}]})",
      R"({"text":"t","images":[{"data_base64":""}]})",                        // no media_type
      R"({"text":"t","files":[{"name":"n"}]})",                               // no bytes
      R"({"text":"t","images":{}})",
  };
  for (const char* doc : bad_docs) {
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(s.native_handle(),
                                 "INSERT INTO queue_payloads (session_id, text, payload, created_at) "
                                 "VALUES ('s', 't', ?1, 0)",
                                 -1, &st, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(st, 1, doc, -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    auto taken = queue_store_take_payload(s, "s", "t");
    ASSERT_TRUE(taken.ok()) << doc;
    EXPECT_FALSE(taken->has_value()) << doc;
    EXPECT_EQ(scalar(s, "SELECT count(*) FROM queue_payloads"), "0") << doc;
  }
}

TEST_F(QueueStoreTest, PayloadJsonFormAndLenientReading) {
  QueuedPayload p{"hi", {{"image/png", "AAA=", std::nullopt, std::nullopt}}, {{"a.txt", "YQ==", "c"}}};
  auto doc = write_payload_json(p);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(*doc,
            R"({"text":"hi","images":[{"media_type":"image/png","data_base64":"AAA=","name":null,"caption":null}],)"
            R"("files":[{"name":"a.txt","bytes_base64":"YQ==","caption":"c"}]})");
  EXPECT_EQ(*read_payload_json(*doc), p);
  auto lenient = read_payload_json(R"({"extra":{"x":1},"text":"t","images":[{"media_type":"m","data_base64":"d","name":null}]})");
  ASSERT_TRUE(lenient.ok());
  EXPECT_FALSE(lenient->images[0].name.has_value());
  EXPECT_TRUE(lenient->files.empty());
  // Equal keys in different objects are not duplicates.
  EXPECT_TRUE(read_payload_json(R"({"text":"t","files":[{"name":"a","bytes_base64":""},{"name":"b","bytes_base64":""}]})").ok());
  EXPECT_FALSE(read_payload_json(R"({"text":"t","extra":{"k":1,"k":2}})").ok());
  EXPECT_FALSE(write_payload_json(QueuedPayload{"bad \xFF utf8", {}, {}}).ok());
}

TEST_F(QueueStoreTest, ReplaceLoadAndRollbackOnFailure) {
  auto s = open();
  std::vector<QueuedPrompt> items = {
      {"b", "second", {"x.txt", "y.md"}, 1, 0, "req-b"},
      {"a", "first", {}, 0, 2},
  };
  ASSERT_TRUE(queue_store_replace_session(s, "s1", items));
  ASSERT_TRUE(queue_store_replace_session(s, "s2", {{"z", "other", {}, 0, 0}}));
  auto loaded = queue_store_load_session(s, "s1");
  ASSERT_TRUE(loaded.ok());
  ASSERT_EQ(loaded->size(), 2u);
  for (auto& item : items) item.updated_at = now_;  // the store's time of the write
  EXPECT_EQ((*loaded)[0], items[1]);
  EXPECT_EQ((*loaded)[1], items[0]);
  EXPECT_EQ(scalar(s, "SELECT files FROM queued_prompts WHERE item_id = 'b'"), R"(["x.txt","y.md"])");
  EXPECT_EQ(scalar(s, "SELECT DISTINCT updated_at FROM queued_prompts WHERE session_id = 's1'"),
            std::to_string(now_));

  // A duplicate item id fails the second insert: nothing of the session changes.
  const std::vector<QueuedPrompt> broken = {{"n", "new", {}, 0, 0}, {"n", "dup", {}, 1, 0}};
  EXPECT_FALSE(queue_store_replace_session(s, "s1", broken).ok());
  EXPECT_EQ(*queue_store_load_session(s, "s1"), *loaded);
  // The connection is usable after the rollback.
  ASSERT_TRUE(queue_store_replace_session(s, "s1", {}));
  EXPECT_TRUE(queue_store_load_session(s, "s1")->empty());
  EXPECT_EQ(queue_store_load_session(s, "s2")->size(), 1u);

  // A files column that is not an array of strings loads as an empty list.
  exec(s, "UPDATE queued_prompts SET files = '[1,\"a\"]' WHERE item_id = 'z'");
  auto z = queue_store_load_session(s, "s2");
  ASSERT_EQ(z->size(), 1u);
  EXPECT_TRUE((*z)[0].files.empty());
  EXPECT_EQ((*z)[0].text, "other");
}

// A database an earlier version made, whose rows name no request, opens: its rows load without
// one, and rows written from then on keep theirs.
TEST_F(QueueStoreTest, ADatabaseOfAnEarlierVersionGainsTheRequestOfItsRows) {
  fs::create_directories(path_.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE queued_prompts ( session_id TEXT NOT NULL, item_id TEXT NOT NULL,"
                         " position INTEGER NOT NULL, text TEXT NOT NULL, images INTEGER NOT NULL, files TEXT NOT NULL,"
                         " updated_at INTEGER NOT NULL, PRIMARY KEY (session_id, item_id) );"
                         "INSERT INTO queued_prompts VALUES ('s1', 'old', 0, 'kept before', 0, '[]', 5);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  auto s = open();
  auto rows = queue_store_load_session(s, "s1");
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].text, "kept before");
  EXPECT_EQ((*rows)[0].updated_at, 5);
  EXPECT_FALSE((*rows)[0].request_id);
  ASSERT_TRUE(queue_store_replace_session(s, "s1", {{"new", "kept now", {}, 0, 0, "req-new"}}));
  EXPECT_EQ(queue_store_load_session(s, "s1")->at(0).request_id, std::optional<std::string>("req-new"));
}

TEST_F(QueueStoreTest, ClearRemovesRowsAndPayloadsOfOneSession) {
  auto s = open();
  ASSERT_TRUE(queue_store_replace_session(s, "s1", {{"a", "t", {}, 0, 0}}));
  ASSERT_TRUE(queue_store_put_payload(s, "s1", payload("t", 1, 0)));
  ASSERT_TRUE(queue_store_put_payload(s, "s2", payload("t", 1, 0)));
  ASSERT_TRUE(queue_store_clear_session(s, "s1"));
  EXPECT_TRUE(queue_store_load_session(s, "s1")->empty());
  EXPECT_FALSE(queue_store_take_payload(s, "s1", "t")->has_value());
  EXPECT_TRUE(queue_store_take_payload(s, "s2", "t")->has_value());
}

TEST_F(QueueStoreTest, PruneDeletesOnlyRowsBeforeTheCutOff) {
  auto s = open();
  const std::int64_t week_ms = 604'800'000;
  const std::int64_t base = now_;
  for (std::int64_t age : {week_ms + 1, week_ms, week_ms - 1, std::int64_t{0}}) {
    now_ = base - age;
    ASSERT_TRUE(queue_store_put_payload(s, "s", payload("age " + std::to_string(age), 1, 0)));
  }
  now_ = base;
  ASSERT_TRUE(queue_store_prune_payloads(s, std::chrono::seconds(604800)));
  // created_at < now - 7 days goes; exactly at the cut-off stays.
  EXPECT_EQ(scalar(s, "SELECT count(*) FROM queue_payloads"), "3");
  EXPECT_FALSE(queue_store_take_payload(s, "s", "age " + std::to_string(week_ms + 1))->has_value());
  EXPECT_TRUE(queue_store_take_payload(s, "s", "age " + std::to_string(week_ms))->has_value());

  // A clock before 1970 reads 0: the cut-off is negative and nothing goes.
  now_ = 0;
  ASSERT_TRUE(queue_store_put_payload(s, "s", payload("zero", 1, 0)));
  ASSERT_TRUE(queue_store_prune_payloads(s, std::chrono::seconds(604800)));
  EXPECT_EQ(scalar(s, "SELECT count(*) FROM queue_payloads"), "3");
  // Extreme ages saturate instead of wrapping.
  now_ = base;
  ASSERT_TRUE(queue_store_prune_payloads(s, std::chrono::seconds(std::numeric_limits<std::int64_t>::max())));
  EXPECT_EQ(scalar(s, "SELECT count(*) FROM queue_payloads"), "3");
  ASSERT_TRUE(queue_store_prune_payloads(s, std::chrono::seconds(0)));
  EXPECT_EQ(scalar(s, "SELECT count(*) FROM queue_payloads"), "1");  // only the one created now
}

// Aborts the process after a number of progress callbacks, checking that a transaction is open.
struct AbortPlan {
  sqlite3* db;
  int callbacks;
};
int abort_after_steps(void* arg) {
  auto* plan = static_cast<AbortPlan*>(arg);
  if (--plan->callbacks <= 0) {
    if (sqlite3_get_autocommit(plan->db)) ::_exit(5);  // would not be inside the transaction
    std::abort();
  }
  return 0;
}

TEST_F(QueueStoreTest, ProcessKilledInsideTransactionLeavesNothingHalfWritten) {
  std::vector<QueuedPrompt> before;
  {
    auto s = open();
    for (int i = 0; i < 5; ++i) before.push_back({"old" + std::to_string(i), "old", {"f"}, i, 0});
    ASSERT_TRUE(queue_store_replace_session(s, "s1", before));
    ASSERT_TRUE(queue_store_put_payload(s, "s1", payload("keep", 1, 1)));
  }
  for (auto& row : before) row.updated_at = now_;  // as they were written
  std::vector<QueuedPrompt> big;
  for (int i = 0; i < 2000; ++i) big.push_back({"new" + std::to_string(i), std::string(200, 'n'), {}, i, 0});

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto s = QueueStore::open_at(path_);
    if (!s) ::_exit(3);
    // Let the transaction delete the old rows and insert part of the new ones, then die.
    static AbortPlan plan{s->native_handle(), 500};
    sqlite3_progress_handler(s->native_handle(), 10, abort_after_steps, &plan);
    (void)queue_store_replace_session(*s, "s1", big);
    ::_exit(4);  // not reached when the abort fired
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGABRT);

  auto s = open();
  EXPECT_EQ(scalar(s, "PRAGMA integrity_check"), "ok");
  auto loaded = queue_store_load_session(s, "s1");
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, before);
  EXPECT_TRUE(queue_store_take_payload(s, "s1", "keep")->has_value());
  // And the store keeps working.
  ASSERT_TRUE(queue_store_replace_session(s, "s1", big));
  EXPECT_EQ(queue_store_load_session(s, "s1")->size(), big.size());
}

class QueueDatabasePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVars) {
      const char* cur = std::getenv(v);
      saved_.emplace_back(v, cur ? std::optional<std::string>(cur) : std::nullopt);
      ::unsetenv(v);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name, value->c_str(), 1);
      else ::unsetenv(name);
    }
  }
  static constexpr const char* kVars[] = {"VEK_NATIVE_CONFIG_DIR", "VEKNATIVE_CONFIG_DIR", "APPDATA",
                                          "VEK_CONFIG_ROOT"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(QueueDatabasePathTest, FolderRule) {
  // A desktop launcher's start names no settings folder: the configuration root, as the preferences.
  ::setenv("VEK_CONFIG_ROOT", "/root", 1);
  EXPECT_EQ(queue_database_path(), fs::path("/root/veknative/queued-prompts.db"));
  ::unsetenv("VEK_CONFIG_ROOT");
  ::setenv("APPDATA", "/appdata", 1);
  EXPECT_EQ(queue_database_path(), fs::path("/appdata/VEKNative/queued-prompts.db"));
  ::setenv("VEKNATIVE_CONFIG_DIR", "/legacy", 1);
  EXPECT_EQ(queue_database_path(), fs::path("/legacy/queued-prompts.db"));
  ::setenv("VEK_NATIVE_CONFIG_DIR", "/current", 1);
  EXPECT_EQ(queue_database_path(), fs::path("/current/queued-prompts.db"));
  // An empty folder variable never puts the database in the working folder.
  ::setenv("VEK_NATIVE_CONFIG_DIR", "", 1);
  ::setenv("VEK_CONFIG_ROOT", "/root", 1);
  EXPECT_EQ(queue_database_path(), fs::path("/root/veknative/queued-prompts.db"));
  ::unsetenv("VEK_NATIVE_CONFIG_DIR");
  ::unsetenv("VEKNATIVE_CONFIG_DIR");
  ::setenv("APPDATA", "", 1);
  EXPECT_EQ(queue_database_path(), fs::path("/root/veknative/queued-prompts.db"));
}

}  // namespace
}  // namespace veknative::queue_store
