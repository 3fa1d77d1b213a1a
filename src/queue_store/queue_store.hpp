// The prompt queue's SQLite database, "queued-prompts.db": a mirror of each session's queue of
// waiting prompts, and the full content of prompts sent with attachments.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "queue_store/payload.hpp"
#include "sql/store_on_demand.hpp"

struct sqlite3;

namespace veknative::queue_store {

inline constexpr const char* kQueueDatabaseName = "queued-prompts.db";

// Where the database lives: the settings folder (VEK_NATIVE_CONFIG_DIR, its legacy alias, or
// APPDATA/VEKNative) when one is named, else the configuration root, as the preferences. A
// folder variable that is set but empty also puts it under the configuration root, not in the
// working folder.
std::filesystem::path queue_database_path();

// One open connection (main thread only; no lock inside). Move-only; closes on destruction.
class QueueStore {
 public:
  QueueStore(QueueStore&&) noexcept;
  QueueStore& operator=(QueueStore&&) noexcept;
  ~QueueStore();

  // Opens (creating folders and the file) and runs the schema batch; nothing on any failure,
  // which is logged with the file's name (and put in `why` when given). A file that does not read
  // is left as it is. `for_good`, when given, is set false for a failure that may pass: a folder
  // that cannot be written (yet), a full disk; a file that is no database fails for good.
  static std::optional<QueueStore> open_at(const std::filesystem::path& file, std::string* why = nullptr,
                                           bool* for_good = nullptr);

  // The clock used for `created_at`, `updated_at` and the prune cut-off (tests fix it).
  void set_clock(std::function<std::int64_t()> now_ms);

  // The raw connection, for diagnostics and tests.
  sqlite3* native_handle() const;

  struct Impl;

 private:
  explicit QueueStore(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend Impl& impl(QueueStore&);
};

// The database at a path, opened when first needed (main thread only).
using QueueStoreOnDemand = sql::StoreOnDemand<QueueStore>;

// Deletes the payloads created more than `age` before now.
Status queue_store_prune_payloads(QueueStore& store, std::chrono::seconds age_seconds,
                                  std::chrono::nanoseconds age_nanos = std::chrono::nanoseconds(0));

// Stores a payload with images or files (one with neither is not stored).
Status queue_store_put_payload(QueueStore& store, std::string_view session_id, const QueuedPayload& payload);

// Takes out the oldest payload of the session with exactly this text: nothing when none is stored
// or the stored document does not read (the row is deleted either way); an error only when the
// delete fails.
Result<std::optional<QueuedPayload>> queue_store_take_payload(QueueStore& store, std::string_view session_id,
                                                              std::string_view text);

// The same payload read and left stored (it stays until taken or cleared).
Result<std::optional<QueuedPayload>> queue_store_read_payload(QueueStore& store, std::string_view session_id,
                                                              std::string_view text);

// Replaces the session's queue rows, all or nothing.
Status queue_store_replace_session(QueueStore& store, std::string_view session_id,
                                   const std::vector<QueuedPrompt>& items);

// The session's queue rows by ascending position.
Result<std::vector<QueuedPrompt>> queue_store_load_session(QueueStore& store, std::string_view session_id);

// The sessions that have queue rows stored, in id order.
Result<std::vector<std::string>> queue_store_sessions(QueueStore& store);

// Deletes the session's queue rows and payloads, all or nothing.
Status queue_store_clear_session(QueueStore& store, std::string_view session_id);

}  // namespace veknative::queue_store
