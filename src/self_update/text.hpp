// Small text helpers shared by the update sources (internal to the update module).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace veknative::self_update {

// Removes trailing Unicode white space only.
std::string trim_end_unicode(std::string_view text);
// Release notes: trailing white space removed; none when nothing is left.
std::optional<std::string> changelog_text(std::string_view text);
// The JSON reader's description of a fault, without the library's bracketed tag.
std::string json_reason(const nlohmann::json::exception& e);

}  // namespace veknative::self_update
