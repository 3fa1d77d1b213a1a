// The collaboration store, <config root>/collab/state.db: spaces, their links and guest sessions
// (each save brings them in line with the rows it is given), prompt receipts and merge requests.
// One SQLite connection behind one lock; every value goes in through bound parameters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// The rows a save is told changed since the store's last save, by key: each one a row that came,
// changed or went (a key named whose row is unchanged, or in neither the rows nor the file, costs
// one comparison and writes nothing). A table left unset is one whose changes the caller cannot
// name: the save compares each of its rows with the file's.
struct CollabChanges {
  std::optional<std::vector<std::string>> spaces;                          // space id
  std::optional<std::vector<std::pair<std::string, std::string>>> links;   // space id, token hash
  std::optional<std::vector<std::pair<std::string, std::string>>> guests;  // space id, sid hash
  // Every table named, none with a change: what a save at rest is told.
  static CollabChanges none() {
    return {std::vector<std::string>{}, std::vector<std::pair<std::string, std::string>>{},
            std::vector<std::pair<std::string, std::string>>{}};
  }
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
  // The same, with why it did not open in `why`.
  static std::optional<CollabStore> open_at(const std::filesystem::path& file, std::string* why);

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
// Makes the file's spaces, links and guests those of `state`, in one transaction (the first failure
// rolls it back), writing only the rows that differ from the file's: none at all, and no
// transaction, when nothing does. Rows that name one key twice fail the save as a whole.
// Without `changed` every row is compared with the file's. With it, the rows of a named table
// that are not named are taken as the file has them, and not looked at: a change in place left
// out of the names is not written by that save, but is by the next one that compares the table.
// (A table whose rows do not add up to the file's with the named ones come and gone, a row come
// or gone unnamed, is compared whole.) The names are not taken before the store has saved once
// itself: the first save after the store was opened, after a load, or after a failed save
// compares every row (memory and the file may differ in rows nobody named there, e.g. what a
// restore dropped).
Status collab_store_save(CollabStore& store, const StoredCollabState& state);
Status collab_store_save(CollabStore& store, const StoredCollabState& state, const CollabChanges& changed);
Status collab_store_upsert_merge(CollabStore& store, const MergeRequestRow& row);
Result<std::vector<PromptReceipt>> collab_store_load_prompts(CollabStore& store);
Status collab_store_delete_prompt(CollabStore& store, std::string_view guest_hash, std::string_view request_id);
Status collab_store_prune_prompts(CollabStore& store, std::int64_t cutoff_ms);
Status collab_store_put_prompt(CollabStore& store, const PromptReceipt& receipt);

}  // namespace veknative::collab
