// The follow-ups after the session model's fold that the features registered (VEK_AFTER_FOLD in
// their host_events.def), listed for those who check their order.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace veknative::app {

// The phases after the fold, in the order they run: the features' waits the fold ended, what
// follows the records it changed, then the chains of Host calls carried on.
enum class FoldPhase : std::uint8_t { Waits, Follows, Chains };
struct FoldFollowUp {
  FoldPhase phase;
  std::string_view family;  // the capture it reads
  std::string_view follow;  // the registered function
};
// In registration order (the feature folders' order, the core's last), and in the order they run.
std::vector<FoldFollowUp> fold_follow_ups_registered();
std::vector<FoldFollowUp> fold_follow_ups_in_run_order();

}  // namespace veknative::app
