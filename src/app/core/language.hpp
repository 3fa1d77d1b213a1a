// The language the interface speaks. State holds it as this enum; the text helpers take the
// "Chinese or not" choice it gives.
#pragma once

#include <cstdint>

namespace veknative::app {

enum class UiLanguage : std::uint8_t { English, Chinese };

constexpr bool is_chinese(UiLanguage language) { return language == UiLanguage::Chinese; }
constexpr UiLanguage ui_language_for(bool chinese) { return chinese ? UiLanguage::Chinese : UiLanguage::English; }

}  // namespace veknative::app
