// The collaboration store, <config root>/collab/state.db: spaces, their links and guest sessions
// (rewritten whole by each save), prompt receipts and merge requests. One SQLite connection behind
// one lock; every value goes in through bound parameters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "collab/owner/records.hpp"

namespace veknative::collab {

struct LinkRow {
  std::string space_id, token_hash, role;
  std::int64_t created_ms = 0, expires_ms = 0, max_guests = 0;
  bool revoked = false;
  friend bool operator==(const LinkRow&, const LinkRow&) = default;
};

struct GuestRow {
  std::string space_id, sid_hash, link_hash, name, role, tier, client;
  std::int64_t expires_ms = 0, last_seen_ms = 0;
  friend bool operator==(const GuestRow&, const GuestRow&) = default;
};

struct StoredCollabState {
  std::vector<SpaceRecord> spaces;
  std::vector<LinkRow> links;
  std::vector<GuestRow> guests;
  friend bool operator==(const StoredCollabState&, const StoredCollabState&) = default;
};

struct PromptReceipt {
  std::string space_id, guest_hash, request_id, outcome;
  std::int64_t created_ms = 0;
  friend bool operator==(const PromptReceipt&, const PromptReceipt&) = default;
};

struct MergeRequestRow {
  std::string id, space_id, source_branch, target_branch, base_commit, head_commit, state, checks;
  std::int64_t changed_files = 0, created_ms = 0;
  std::optional<std::string> merge_commit;
  std::optional<std::int64_t> decided_ms;
};

class CollabStore {
 public:
  CollabStore(CollabStore&&) noexcept;
  CollabStore& operator=(CollabStore&&) noexcept;
  ~CollabStore();

  // Opens (creating the folder and file) and runs the schema batch. On failure it logs the warning
  // "collab: cannot open state store" with the error and the path, and gives nothing.
  static std::optional<CollabStore> open_at(const std::filesystem::path& file);

  // The clock of the save's `updated_ms` (tests fix it).
  void set_clock(std::function<std::uint64_t()> now_ms);
  // Called with the name of each step an operation reaches ("insert space", "insert link", …);
  // a hook that throws aborts the operation while it holds the lock, which poisons the store.
  void set_fault_hook(std::function<void(std::string_view step)> hook);

  struct Impl;

 private:
  explicit CollabStore(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend Impl& store_impl(CollabStore&);
};

// <config root>/collab/state.db.
std::filesystem::path collab_store_path();
std::optional<CollabStore> collab_store_open();

// Spaces in save order (an unreadable payload is skipped with a warning), links by creation,
// guests by last sight. Errors: "collab store lock poisoned" or the database's message.
Result<StoredCollabState> collab_store_load(CollabStore& store);
// Replaces spaces, links and guests in one transaction; the first failure rolls it back.
Status collab_store_save(CollabStore& store, const StoredCollabState& state);
Status collab_store_upsert_merge(CollabStore& store, const MergeRequestRow& row);
Result<std::vector<PromptReceipt>> collab_store_load_prompts(CollabStore& store);
Status collab_store_delete_prompt(CollabStore& store, std::string_view guest_hash, std::string_view request_id);
Status collab_store_prune_prompts(CollabStore& store, std::int64_t cutoff_ms);
Status collab_store_put_prompt(CollabStore& store, const PromptReceipt& receipt);

}  // namespace veknative::collab
