// The tickets feature's interface texts in the interface language.
#pragma once

#include <string>

#include "ui/text_keys.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app::tickets_feature {

inline std::string ticket_text(bool zh, ui::UiTextKey key) { return std::string(ui::ui_text(zh, key)); }

}  // namespace veknative::app::tickets_feature
