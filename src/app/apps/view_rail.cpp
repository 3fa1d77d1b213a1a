// The apps launcher rail: a panel of the tiles the features register, one per page of the apps
// surface, the open one highlighted, with the reminder and open-ticket counts as badges.
#include <algorithm>
#include <cstddef>
#include <string>

#include "app/kit/hub_parts.hpp"
#include "app/apps/messages.hpp"
#include "app/apps/state.hpp"
#include "app/apps/view.hpp"
#include "app/apps/view_parts.hpp"
#include "app/core/apps_page.hpp"
#include "app/core/entries.hpp"
#include "app/core/view_facts.hpp"
#include "app/kit/view_parts.hpp"
#include "model/session_model.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/apps.hpp"
#include "ui/text_keys/shared.hpp"

namespace veknative::app {

namespace tk = toolkit;
namespace K = ui::text_key;
using tk::Align;
using tk::Element;
using tk::Length;

namespace {

using namespace apps_view;

constexpr float kTileHeight = 92;
// What the panel takes besides its tiles: its padding, the header, the divider and their spacing,
// and a margin above and below it in the window.
constexpr float kRailChrome = 2 * 16 + 28 + 2 * 12 + 1 + 2 * 40;

std::size_t tile_badge(const AppsView& app, AppsPage section) {
  const auto& m = app.session_model;
  if (section == AppsPage::Automation) {
    if (!m.selected_session_id || !m.open_session || m.open_session->session_id != *m.selected_session_id) return 0;
    return m.open_session->schedules.size();
  }
  if (section == AppsPage::Hub) return app.open_tickets;
  return 0;
}

Element tile(const AppsView& app, const ui::Palette& p, ui::UiLanguage language, const AppsTile& t) {
  // A tile that opens a card of its own (no page of the surface) is never the open one.
  const bool selected = t.page != AppsPage::None && app.apps.apps_page == t.page;
  tk::Flex name =
      tk::row({label(T(language, t.label), 11.5f, selected ? p.text : p.muted).wrapping(tk::Wrapping::None)})
          .spacing(6)
          .align_items(Align::Centre);
  if (const std::size_t n = tile_badge(app, t.page)) {
    name.push(tk::container(label(std::to_string(n), 9.5f, p.faint).wrapping(tk::Wrapping::None))
                  .padding(tk::Padding(1, 5))
                  .style(ui::fill_box(p.accent, ui::kPillRadius)));
  }
  Element content =
      tk::container(
          tk::column({ui::icon(t.icon, 22, selected ? p.accent : p.muted), name}).spacing(8).align_items(Align::Centre))
          .width(Length::fill())
          .align_x(Align::Centre);
  const ui::Palette pal = p;
  return tk::button(content)
      .width(Length::fill())
      .height(Length::fixed(kTileHeight))
      .padding(tk::Padding(12, 8))
      .style([pal, selected](const tk::Theme&, tk::ButtonStatus s) {
        const bool hovered = s == tk::ButtonStatus::Hovered;
        tk::ButtonStyle b;
        b.background = hovered ? pal.hover : selected ? pal.accent.with_alpha(ui::kSoftFillAlpha) : pal.surface;
        b.border = tk::Border::rounded(ui::kCardRadius)
                       .with(selected ? pal.accent.with_alpha(ui::kStrongBorderAlpha) : pal.border, 1);
        b.text_color = pal.text;
        return b;
      })
      .on_press(root::M(t.message()));
}

}  // namespace

Element view_apps_rail(const AppsView& app) {
  const auto& p = ui::palette_for(app.appearance == 1);
  const ui::UiLanguage language = app.ui_language;
  Element header =
      tk::row({ui::icon(ui::IconKind::Grid, 15, p.accent), label(T(language, K::Apps), 13, p.text),
               tk::horizontal_space(),
               ui::icon_button(p, ui::icon(ui::IconKind::Close, 13, p.muted), root::M(msg::AppsLauncherToggle()))})
          .spacing(8)
          .align_items(Align::Centre)
          .width(Length::fill());
  tk::Flex grid = tk::column().spacing(10).width(Length::fill());
  // The tiles the features registered, by place, three to a row, as many rows as they take.
  const auto tiles = apps_tiles();
  for (std::size_t first = 0; first < tiles.size(); first += 3) {
    tk::Flex row = tk::row().spacing(10).width(Length::fill());
    for (std::size_t i = first; i < first + 3; ++i) {
      if (i < tiles.size())
        row.push(tile(app, p, language, tiles[i]));
      else
        row.push(tk::horizontal_space());  // an empty cell keeps the tiles a third wide
    }
    grid.push(row);
  }
  // Rows the window has no room for scroll: the panel keeps its margin above and below.
  const std::size_t rows = (tiles.size() + 2) / 3;
  const float grid_height = rows == 0 ? 0.f : static_cast<float>(rows) * (kTileHeight + 10) - 10;
  const float room = app.window_size.height - kRailChrome;
  Element tiles_area = grid;
  if (app.window_size.height > 0 && grid_height > room)
    tiles_area =
        tk::scrollable(grid).id("apps-rail-tiles").height(Length::fixed(std::max(room, kTileHeight))).scroller_width(6);
  return tk::container(tk::column({header, ui::divider_h(p), tiles_area}).spacing(12).width(Length::fill()))
      .width(Length::fixed(640))
      .padding(16)
      .style(ui::panel_box(p.surface, p.border, 16, ui::DropShadow{0.45f, 10, 30}));
}

std::optional<Element> view_apps_launcher_layer(const AppsSlice&, const ViewFacts& app, const Element& base) {
  if (!overlay_is<overlay::AppsLauncher>(app.overlay)) return std::nullopt;
  return root::modal_layer(base, 0.45f, msg::AppsLauncherToggle(), view_apps_rail(app.root), ui::kModalMargin, true);
}

}  // namespace veknative::app
