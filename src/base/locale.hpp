// The interface language the environment's locale asks for.
#pragma once

#include <functional>
#include <optional>
#include <string>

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

}  // namespace veknative::base
