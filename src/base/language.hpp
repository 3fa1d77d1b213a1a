// The language the interface speaks. Preferences, the command line and the locale keep their own
// forms ("zh"/"en", a flag); the program passes this on, and turns it back into "Chinese or not"
// only where such a form is written or a service asks for it.
#pragma once

#include <cstdint>

namespace veknative::base {

enum class UiLanguage : std::uint8_t { English, Chinese };

constexpr bool is_chinese(UiLanguage language) { return language == UiLanguage::Chinese; }
constexpr UiLanguage ui_language_for(bool chinese) { return chinese ? UiLanguage::Chinese : UiLanguage::English; }

}  // namespace veknative::base
