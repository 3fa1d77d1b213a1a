#include "app/session_count/view.hpp"

#include <string>

#include "app/core/view_facts.hpp"
#include "app/kit/view_parts.hpp"
#include "app/session_count/messages.hpp"
#include "app/session_count/texts.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/palette.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

toolkit::Element view_session_count(const SessionCountSlice& state, const ui::Palette& p, ui::UiLanguage language) {
  if (!state.count) return toolkit::column({});
  const std::string line =
      ui::ui_text_fill(language, ui::text_key::SessionsOnHostCount, {{"count", std::to_string(*state.count)}});
  return toolkit::container(toolkit::text(line).size(13).color(p.text)).padding(toolkit::Padding(12, 16));
}

std::optional<toolkit::Element> view_session_count_layer(const SessionCountSlice& state, const ViewFacts& facts,
                                                         const toolkit::Element& base) {
  if (!state.open) return std::nullopt;
  const ui::Palette& p = ui::palette_for(facts.appearance == 1);
  toolkit::Element card = toolkit::container(toolkit::column({toolkit::text(root::T(facts.ui_language, ui::text_key::SessionCount))
                                                                  .size(14)
                                                                  .color(p.text),
                                                              view_session_count(state, p, facts.ui_language)})
                                                 .spacing(6))
                              .width(toolkit::Length::fixed(320))
                              .padding(toolkit::Padding(18, 20))
                              .style(root::dialog_card_style(p));
  return root::modal_layer(base, 0.45f, msg::SessionCountClose(), std::move(card), 20, true);
}

}  // namespace veknative::app
