// The phone's choice of source: a window of another program, or the program itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace veknative::phone_preview {

struct WindowTarget {
  std::uint32_t id = 0;
  std::string label;
  friend bool operator==(const WindowTarget&, const WindowTarget&) = default;
};
struct SelfAppTarget {
  friend bool operator==(const SelfAppTarget&, const SelfAppTarget&) = default;
};
using SelectedTarget = std::variant<WindowTarget, SelfAppTarget>;

// {"kind": "window", "id": …, "label": …} or {"kind": "selfApp"} (also the array form, kind
// first); a repeated key, another kind or a window without a whole-number 32-bit id is none.
std::optional<SelectedTarget> parse_target(std::string_view text);
std::optional<SelectedTarget> read_target_file(const std::filesystem::path& path);
// `target.json`'s text: two-space indentation, kind first, then id and label.
std::string target_file_json(const SelectedTarget& target);
// The object inside `targets.json` (keys in byte order there).
nlohmann::json target_json(const SelectedTarget& target);

}  // namespace veknative::phone_preview
