// The interface language the environment's locale asks for.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace veknative::base {

enum class Language { English, Chinese };

// The first of LC_ALL, LC_MESSAGES, LANG with a non-blank value decides; Chinese for "zh",
// "zh_…", "zh-…", "zh.…" and "chinese…" (ASCII letter case ignored); Chinese when none is set.
// `env` gives a variable's raw value, none when unset.
Language detect_locale(const std::function<std::optional<std::string>(const char* name)>& env);

}  // namespace veknative::base
