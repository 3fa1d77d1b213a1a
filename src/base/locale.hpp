// The interface language the environment's locale asks for.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/language.hpp"

namespace veknative::base {

enum class Language { English, Chinese };

// The first of LC_ALL, LC_MESSAGES, LANG with a non-blank value decides; Chinese for "zh",
// "zh_…", "zh-…", "zh.…" and "chinese…" (ASCII letter case ignored); Chinese when none is set.
// `env` gives a variable's raw value, none when unset.
Language detect_locale(const std::function<std::optional<std::string>(const char* name)>& env);

// The interface language a window opens in: the one the user chose last (the stored preference,
// "zh" or "en"), else the locale's.
UiLanguage chosen_ui_language(const std::optional<std::string>& stored,
                              const std::function<std::optional<std::string>(const char* name)>& env);

// Of texts by language tag, the one for a language code: the tag of the trimmed, lower-cased code,
// for Chinese codes then "zh", "zh-cn", "zh-hans", then "en", then any; none for an empty map.
const std::string* pick_translation(const std::unordered_map<std::string, std::string>& texts, std::string_view code);

}  // namespace veknative::base
