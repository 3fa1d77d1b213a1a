#include "app/session_count/view.hpp"

#include <string>

#include "toolkit/widgets/widgets.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/session_count.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

toolkit::Element view_session_count(const SessionCountSlice& state, const ui::Palette& p, ui::UiLanguage language) {
  if (!state.count) return toolkit::column({});
  const std::string line =
      ui::ui_text_fill(language, ui::text_key::SessionsOnHostCount, {{"count", std::to_string(*state.count)}});
  return toolkit::container(toolkit::text(line).size(13).color(p.text)).padding(toolkit::Padding(12, 16));
}

}  // namespace veknative::app
