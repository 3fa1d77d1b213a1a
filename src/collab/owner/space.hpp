// The live record of a shared space and its join links.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "collab/common/redact.hpp"
#include "collab/owner/config.hpp"
#include "collab/owner/records.hpp"
#include "collab/owner/security.hpp"

namespace veknative::collab {

enum class SpaceState : std::uint8_t { Starting, Live, Degraded, Stopping };
std::string_view space_state_text(SpaceState s);

struct SpaceLink {
  std::string token;  // empty when this run does not know it (a link restored from the store)
  std::string token_hash;
  std::uint64_t created_ms = 0, expires_ms = 0, max_guests = 0;
  bool revoked = false, editor = false;
};

struct Space {
  std::string id, workspace_id, workspace_path, title;
  std::vector<SpaceLink> links;
  std::string passcode;  // empty when this run does not know it
  BranchPlan branch;
  std::optional<std::string> room_session_id;
  std::set<std::string> actions;
  std::uint64_t created_ms = 0, expires_ms = 0, max_guests = 0;
  PasscodeHash verifier;
  bool write = false, allow_stop = false, images = false, full_access = false;
  bool git = false, node = false, tests = false;
  Precheck precheck = Precheck::Advise;
  SpaceState state = SpaceState::Starting;
};

// The space's secrets its texts are redacted of by their value: its passcode and its links' tokens
// (those this run knows).
inline void know_space_secrets(RedactionRules& rules, const Space& space) {
  rules.know(space.passcode);
  for (const SpaceLink& link : space.links) rules.know(link.token);
}

}  // namespace veknative::collab
