// The language the interface speaks, and its edges: the stored forms say "Chinese or not".
#pragma once

#include "ui/language.hpp"

namespace veknative::app {

using base::is_chinese;
using base::ui_language_for;
using ui::UiLanguage;

}  // namespace veknative::app
