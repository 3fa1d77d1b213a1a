// The kit's text shorthand, which every view that words something in the window's language uses:
// a text of the interface table as an owned string (kit/view_parts.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "ui/language.hpp"

namespace veknative::ui {
enum class UiTextKey : std::uint16_t;
}

namespace veknative::app::root {

// A UI text in the interface language, as an owned string.
std::string T(ui::UiLanguage language, ui::UiTextKey key);

}  // namespace veknative::app::root
