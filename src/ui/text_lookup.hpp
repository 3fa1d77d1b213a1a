// An interface text by its key, in English or Chinese: all that most views need of the texts.
#pragma once

#include <string_view>

#include "ui/language.hpp"
#include "ui/text_keys.hpp"

namespace veknative::ui {

// Borrowed views of static text; constant time, no allocation.
std::string_view ui_text_en(UiTextKey key);
std::string_view ui_text_zh(UiTextKey key);
inline std::string_view ui_text(UiLanguage language, UiTextKey key) {
  return language == UiLanguage::Chinese ? ui_text_zh(key) : ui_text_en(key);
}

}  // namespace veknative::ui
