// The interface language: a header that only passes it on needs no more than this.
#pragma once

#include "base/language.hpp"

namespace veknative::ui {

using UiLanguage = base::UiLanguage;
inline constexpr UiLanguage kEnglish = UiLanguage::English;
inline constexpr UiLanguage kChinese = UiLanguage::Chinese;

}  // namespace veknative::ui
