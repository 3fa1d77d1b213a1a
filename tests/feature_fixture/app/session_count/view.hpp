// The session count page's view.
#pragma once

#include "app/session_count/state.hpp"
#include "toolkit/widgets/widget.hpp"
#include "ui/language.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app {

// The count the Host gave, in the window's language; nothing until it answered.
toolkit::Element view_session_count(const SessionCountSlice& state, const ui::Palette& p, ui::UiLanguage language);

}  // namespace veknative::app
