#include "collab/guest_server/guest_receipts.hpp"

#include "base/log.hpp"
#include "collab/guest_server/guest_http.hpp"
#include "collab/owner/store.hpp"

namespace veknative::collab {

PromptReceipts::PromptReceipts(ReceiptStoreAccess store, std::function<std::uint64_t()> now_ms)
    : store_(std::move(store)), now_ms_(std::move(now_ms)) {
  if (!store_) return;
  const std::uint64_t now = now_ms_();
  std::lock_guard lock(mutex_);
  store_([&](CollabStore* db) {
    if (!db) return;
    auto rows = collab_store_load_prompts(*db);
    if (!rows) {
      base::logger(kGuestServerLog)
          ->warn("collab: cannot load prompt receipts error={}", base::log_escape(rows.error()));
      return;
    }
    // Every row read is kept for this run, those past the week too: only their rows go below.
    for (auto& r : *rows) {
      if (r.outcome == "sent")
        map_[{r.guest_hash, r.request_id}] = ReceiptOutcome::Sent;
      else if (r.outcome == "review")
        map_[{r.guest_hash, r.request_id}] = ReceiptOutcome::Review;
    }
  });
  store_([&](CollabStore* db) {
    if (!db) return;
    const std::int64_t cutoff = now > kReceiptKeepMs ? static_cast<std::int64_t>(now - kReceiptKeepMs) : 0;
    (void)collab_store_prune_prompts(*db, cutoff);
  });
}

std::optional<ReceiptOutcome> PromptReceipts::outcome_or_mark(const Key& key) {
  std::lock_guard lock(mutex_);
  auto [it, fresh] = map_.try_emplace(key, ReceiptOutcome::InFlight);
  if (fresh) return std::nullopt;
  return it->second;
}

std::optional<ReceiptOutcome> PromptReceipts::outcome(const Key& key) const {
  std::lock_guard lock(mutex_);
  auto it = map_.find(key);
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

void PromptReceipts::record(const Key& key, ReceiptOutcome outcome, const std::string& space_id) {
  std::lock_guard lock(mutex_);
  map_[key] = outcome;
  if (!store_) return;
  store_([&](CollabStore* db) {
    if (!db) return;
    PromptReceipt row{space_id, key.first, key.second, outcome == ReceiptOutcome::Review ? "review" : "sent",
                      static_cast<std::int64_t>(now_ms_())};
    if (auto st = collab_store_put_prompt(*db, row); !st)
      base::logger(kGuestServerLog)
          ->warn("collab: cannot persist prompt receipt error={}", base::log_escape(st.error()));
  });
}

void PromptReceipts::forget(const Key& key) {
  std::lock_guard lock(mutex_);
  map_.erase(key);
  if (!store_) return;
  store_([&](CollabStore* db) {
    if (db) (void)collab_store_delete_prompt(*db, key.first, key.second);
  });
}

}  // namespace veknative::collab
