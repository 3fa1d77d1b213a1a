// The setup screen's interface texts in English and Chinese, addressed by their interface text
// keys so that they can join the shared text catalogue unchanged.
#pragma once

#include <string>
#include <string_view>

#include "ui/text_keys.hpp"

namespace veknative::setup {

// The text of an interface key; an empty view for a key this table does not hold.
std::string_view ui_text(ui::UiTextKey key, bool chinese);
// Replaces every "{name}" in `text` by `value`.
std::string ui_fill(std::string_view text, std::string_view name, std::string_view value);

// Texts of the setup actions that have no interface key of their own.
enum class ActionText { NoNpmBesideNode, NoLaunchMethod0, NoLaunchMethod1, NoLaunchMethod2 };
std::string_view action_text(ActionText which, bool chinese);

}  // namespace veknative::setup
