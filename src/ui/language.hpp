// The interface language: a header that only passes it on needs no more than this.
#pragma once

namespace veknative::ui {

// false: English, true: Chinese.
using UiLanguage = bool;
inline constexpr UiLanguage kEnglish = false;
inline constexpr UiLanguage kChinese = true;

}  // namespace veknative::ui
