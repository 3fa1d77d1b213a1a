// The session count page's view.
#pragma once

#include <optional>

#include "app/session_count/state.hpp"
#include "toolkit/widgets/widget.hpp"
#include "ui/language.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app {

struct ViewFacts;

// The count the Host gave, in the window's language; nothing until it answered.
toolkit::Element view_session_count(const SessionCountSlice& state, const ui::Palette& p, ui::UiLanguage language);
// The page as a card over the window's body (`base`) while it is open, its backdrop closing it.
std::optional<toolkit::Element> view_session_count_layer(const SessionCountSlice& state, const ViewFacts& facts,
                                                         const toolkit::Element& base);

}  // namespace veknative::app
