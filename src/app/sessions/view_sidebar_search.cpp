// The sidebar's session search results.
#include "app/core/shared_helpers.hpp"
#include "app/sessions/state.hpp"
#include "model/host_records.hpp"
#include "model/session_model.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_lookup.hpp"
#include "vek/wire/titles.hpp"
#include "app/kit/popover.hpp"
#include "app/sessions/messages.hpp"
#include "app/kit/sidebar_buttons.hpp"
#include "app/sessions/view_sidebar.hpp"
#include "ui/helpers.hpp"

namespace veknative::app::views {

namespace tk = toolkit;
using tk::Length;
namespace K = ui::text_key;

std::optional<tk::Element> view_search_results(const SessionsView& app, const ui::Palette& p) {
  const auto& results = app.session_model.search_results;
  // The last search's results stay listed while the box is closed; clearing the query removes them.
  if (results.empty()) return std::nullopt;
  tk::Flex col = tk::column().width(Length::fill());
  col.push(
      tk::container(tk::text(std::string(ui::ui_text(app.ui_language, K::SearchResults))).size(10.5f).color(p.faint))
          .padding(tk::Padding(6, 6, 2, 8)));
  const ui::Palette pal = p;
  for (std::size_t i = 0; i < results.size() && i < 6; ++i) {
    const auto& r = results[i];
    // The session as the sidebar names it, the matching words under it.
    std::string title = model::session_fallback_title(r.session_id);
    for (const auto& s : app.session_model.sessions)
      if (s.session_id == r.session_id) title = vek::wire::title_from_values(s);
    title = localized_session_title(app.ui_language, r.session_id, std::move(title));
    tk::Element lines = tk::column({tk::text(ui::truncate_chars(title, 40)).size(12.5f).line_height(1.3f).color(p.text),
                                    tk::text(ui::truncate_chars(r.snippet, 120))
                                        .size(11.5f)
                                        .line_height(1.3f)
                                        .color(p.muted)
                                        .width(Length::fill())
                                        .wrapping(tk::Wrapping::WordOrGlyph)})
                            .spacing(1)
                            .width(Length::fill());
    col.push(tk::button(lines)
                 .width(Length::fill())
                 .padding(4)
                 .on_press(tk::Msg(msg::SessionSearchOpen(r.session_id)))
                 .style([pal](const tk::Theme&, tk::ButtonStatus s) { return sidebar_text_button(pal, s); }));
  }
  return tk::Element(col);
}

}  // namespace veknative::app::views
