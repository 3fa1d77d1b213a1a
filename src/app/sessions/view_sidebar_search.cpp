// The sidebar's session search results.
#include "model/session_model.hpp"
#include "app/core/message_payloads.hpp"
#include "app/pickers/views.hpp"
#include "app/sessions/view_sidebar.hpp"
#include "ui/helpers.hpp"

namespace veknative::app::views {

namespace tk = toolkit;
using tk::Length;
using K = ui::UiTextKey;

tk::ButtonStyle sidebar_text_button(const ui::Palette& p, tk::ButtonStatus s) {
  return still_button(s == tk::ButtonStatus::Hovered ? tk::Background(p.hover) : tk::Background{}, p.muted, 6);
}

std::optional<tk::Element> view_search_results(const SessionsView& app, const ui::Palette& p) {
  const auto& results = app.session_model.search_results;
  if (results.empty()) return std::nullopt;
  tk::Flex col = tk::column().width(Length::fill());
  col.push(tk::container(tk::text(std::string(ui::ui_text(is_chinese(app.ui_language), K::SearchResults))).size(10.5f).color(p.faint))
               .padding(tk::Padding(6, 6, 2, 8)));
  const ui::Palette pal = p;
  for (std::size_t i = 0; i < results.size() && i < 6; ++i) {
    const auto& r = results[i];
    col.push(tk::button(tk::text(ui::truncate_chars(r.session_id + " · " + r.snippet, 44)).size(11).color(p.muted))
                 .width(Length::fill())
                 .padding(4)
                 .on_press(tk::Msg(msg::SessionSearchOpen(r.session_id)))
                 .style([pal](const tk::Theme&, tk::ButtonStatus s) { return sidebar_text_button(pal, s); }));
  }
  return tk::Element(col);
}

}  // namespace veknative::app::views
