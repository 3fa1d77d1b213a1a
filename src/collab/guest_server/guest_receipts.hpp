// Receipts of guests' prompts, keyed by (session digest, request id), so a retried prompt reaches
// the Host once. Confirmed receipts are also written to the collaboration store and loaded again
// when the guest server starts, so a retry after a restart is still recognised (7 days).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace veknative::collab {

class CollabStore;

enum class ReceiptOutcome : std::uint8_t { InFlight, Sent, Review };

// Runs a body with the store locked ("collab store"); the pointer is null without a store.
using ReceiptStoreAccess = std::function<void(const std::function<void(CollabStore*)>&)>;

inline constexpr std::uint64_t kReceiptKeepMs = 7ULL * 24 * 3600 * 1000;

class PromptReceipts {
 public:
  using Key = std::pair<std::string, std::string>;  // sid_hash, request id

  // Loads the stored "sent" and "review" rows, then deletes the rows older than 7 days.
  PromptReceipts(ReceiptStoreAccess store, std::function<std::uint64_t()> now_ms);

  // The outcome of the key; when there is none, marks it in flight (one step, under the lock).
  std::optional<ReceiptOutcome> outcome_or_mark(const Key& key);
  std::optional<ReceiptOutcome> outcome(const Key& key) const;
  // Sent or review: kept in memory and written to the store (a failed write is logged).
  void record(const Key& key, ReceiptOutcome outcome, const std::string& space_id);
  // Drops the key and deletes its row (a failed delete is ignored).
  void forget(const Key& key);

 private:
  ReceiptStoreAccess store_;
  std::function<std::uint64_t()> now_ms_;
  mutable std::mutex mutex_;  // "prompt receipts", taken before "collab store"
  std::map<Key, ReceiptOutcome> map_;
};

}  // namespace veknative::collab
