// The interface language chosen from the environment, and texts offered in several languages.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "base/locale.hpp"
#include "startup/env.hpp"

namespace veknative::startup {

using base::Language;

// The locale's language (base::detect_locale), of the process environment unless one is given.
inline Language detect_locale(const EnvLookup& env = process_env) { return base::detect_locale(env); }

// One plain text, or texts by language tag.
using LocalizedText = std::variant<std::string, std::unordered_map<std::string, std::string>>;

// The text for a language code: the exact tag, then for Chinese codes "zh", "zh-cn", "zh-hans",
// then "en", then any entry; empty for an empty map.
std::string localized_text_pick(const LocalizedText& text, std::string_view code);

// A plugin's title: its localised title when that is not blank after trimming, else its name.
std::string plugin_display_title(const std::optional<LocalizedText>& title, std::string_view name,
                                 std::string_view code);

// A plugin's description: the localised one when present, else the plain one; trimmed, and
// none when empty.
std::optional<std::string> plugin_display_description(const std::optional<LocalizedText>& localized,
                                                      const std::optional<std::string>& plain, std::string_view code);

}  // namespace veknative::startup
