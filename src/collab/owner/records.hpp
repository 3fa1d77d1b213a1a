// The stored form of a space (its payload in the store) with its branch plan, and one line of the
// webhook delivery log read back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"

namespace veknative::collab {

struct BranchPlan {
  std::string isolation;  // "worktree" or "reuse"; empty only for a payload stored without a plan
  std::optional<std::string> branch, base_ref, base_commit, worktree, merge_state, merge_commit, merge_target,
      merge_head;
  std::optional<std::uint32_t> merge_changed_files;
  std::optional<std::string> merge_checks;
  friend bool operator==(const BranchPlan&, const BranchPlan&) = default;
};

struct SpaceRecord {
  std::string id, workspace_id, workspace_path, title, tier;
  std::optional<std::string> room_session_id;
  std::string state;
  std::vector<std::string> actions;  // ascending byte order, each once
  bool allow_stop = false, images = false, full_access = false;
  std::string precheck;
  std::uint64_t created_ms = 0, expires_ms = 0, max_guests = 0;
  bool git = false, node = false, tests = false;
  BranchPlan branch;
  friend bool operator==(const SpaceRecord&, const SpaceRecord&) = default;
};

// Compact JSON, every key in declaration order, absent values as null.
std::string write_space_record(const SpaceRecord& record);
// One record and nothing but white space around it; the error names the first faulty key.
Result<SpaceRecord> read_space_record(std::string_view text);

struct DeliveryEntry {
  std::uint64_t at = 0;
  std::string event, endpoint;
  std::uint32_t attempt = 0;
  std::string outcome, detail;
  std::optional<std::string> payload;  // the payload's compact JSON; none for null or missing
  friend bool operator==(const DeliveryEntry&, const DeliveryEntry&) = default;
};

// One trimmed line of the delivery log: an object, or an array of six or seven values in member order.
Result<DeliveryEntry> read_delivery_entry(std::string_view line);

}  // namespace veknative::collab
