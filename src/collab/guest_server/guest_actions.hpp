// The built-in quick actions a space may offer its guests: prepared requests to the agent, each
// with a prompt template (in Chinese, for non-technical guests), the parameters a guest fills in,
// and whether it needs the write tier or a git repository.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"

namespace veknative::collab {

struct Space;

enum class QuickActionCategory : std::uint8_t { Understand, Change, Run, Version, Deliver };
enum class QuickActionRisk : std::uint8_t { Safe, Caution, Danger };
std::string_view quick_action_category_name(QuickActionCategory c);
std::string_view quick_action_risk_name(QuickActionRisk r);

struct QuickActionParam {
  std::string_view key, label, english_label;
  std::uint64_t max_chars = 0;
};

struct QuickAction {
  std::string_view id, label, english_label;
  std::span<const QuickActionParam> params;
  std::string_view prompt_template;  // "{{key}}" marks each parameter
  QuickActionCategory category = QuickActionCategory::Understand;
  QuickActionRisk risk = QuickActionRisk::Safe;
  bool needs_write = false, needs_git = false;
};

std::span<const QuickAction> quick_action_catalogue();
// The entry whose id is exactly `id`, or null.
const QuickAction* find_quick_action(std::string_view id);

struct QuickActionError {
  enum class Kind : std::uint8_t { MissingParameter, InvalidParameter, UnknownParameter, PromptTooLong };
  Kind kind = Kind::MissingParameter;
  std::string key;
  // "missing parameter {}", "invalid parameter {}", "unknown parameter {}", "rendered prompt is too long"
  std::string text() const;
};

inline constexpr std::size_t kQuickActionPromptChars = 4000;

// The prompt of the entry with the guest's parameters (keys in ascending order).
Result<std::string, QuickActionError> render_quick_action(const QuickAction& entry,
                                                          const std::map<std::string, std::string>& params);

// The catalogue's entries the space offers to a guest who may write or not, in catalogue order.
std::vector<const QuickAction*> available_quick_actions(const Space& space, bool may_write);
// Their JSON forms: {"id","label","category","risk","params":[{"key","label","maxChars"}]}.
nlohmann::json quick_action_entries(const std::vector<const QuickAction*>& entries);

}  // namespace veknative::collab
