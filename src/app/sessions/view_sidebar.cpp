// The sidebar: header, counts, the search box and the scroll area of groups, rooms and results.
#include "app/core/message_payloads.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/sessions/state.hpp"
#include "model/session_model.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "app/kit/popover.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/view_sidebar.hpp"
#include "app/sessions/views.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/apps.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Length;
namespace K = ui::text_key;

namespace views {

tk::Element small_icon_button(const ui::Palette& p, ui::IconKind kind, tk::Color color, Message message) {
  const ui::Palette pal = p;
  return tk::button(tk::container(ui::icon(kind, 10.5f, color)).width(Length::fill()).height(Length::fill()).center())
      .width(Length::fixed(18))
      .height(Length::fixed(18))
      .padding(0)
      .on_press(tk::Msg(std::move(message)))
      .style([pal](const tk::Theme&, tk::ButtonStatus s) { return ui::icon_button_style(pal, s); });
}

namespace {

tk::Element header_row(const SessionsView& app, const ui::Palette& p) {
  auto button = [&p](ui::IconKind k, Message m) {
    return ui::icon_button(p, ui::icon(k, 14, p.muted), tk::Msg(std::move(m)));
  };
  return tk::row({tk::text(std::string(ui::ui_text(app.ui_language, K::WORKSPACES))).size(10).color(p.faint),
                  tk::horizontal_space(), button(ui::IconKind::Search, msg::SidebarSearchToggle()),
                  button(ui::IconKind::Checklist, msg::SidebarSortToggle()),
                  button(ui::IconKind::Plus, msg::SessionNew())})
      .spacing(2)
      .padding(tk::Padding(0, 2, 4, 8))
      .align_items(tk::Align::Centre)
      .width(Length::fill());
}

tk::Element counts_row(const SessionsView& app, const ui::Palette& p, const SidebarCounts& c) {
  const ui::UiLanguage language = app.ui_language;
  auto item = [&p](std::size_t n, std::string_view label) {
    return tk::row({tk::text(std::to_string(n)).size(10).font(tk::Font::named("Inter", 700)).color(p.text),
                    tk::text(std::string(label)).size(10).color(p.muted).wrapping(tk::Wrapping::None)})
        .spacing(3)
        .align_items(tk::Align::Centre);
  };
  auto bar = [&p] { return tk::text("|").size(9.5f).color(p.faint); };
  return tk::row({item(c.projects, ui::ui_text(language, K::ProjectsSessions)), bar(),
                  item(c.sessions, ui::ui_text(language, ui::text_key::SessionsAppsWord)), bar(),
                  item(c.running, ui::ui_text(language, ui::text_key::RunningSessions))})
      .spacing(6)
      .padding(tk::Padding(0, 2, 5, 8))
      .align_items(tk::Align::Centre)
      .width(Length::fill());
}

tk::Element search_box(const SessionsView& app, const ui::Palette& p) {
  const tk::InputStyle look =
      ui::framed_editor_style(p.sunken, p.border, p.text, p.faint, p.accent, true, ui::kControlRadius);
  return tk::text_input(std::string(ui::ui_text(app.ui_language, K::SearchSessions)), app.sessions.session_search_text)
      .id(kSidebarSearchId)
      .size(12)
      .padding(6)
      .width(Length::fill())
      .on_input([](std::string v) { return tk::Msg(msg::SessionSearchInput(std::move(v))); })
      .style([look](const tk::Theme&, tk::InputStatus) { return look; });
}

}  // namespace

tk::Element view_sidebar_workspaces(const SessionsView& app, const ui::Palette& p) {
  const auto groups = sidebar_groups(app);
  tk::Flex content = tk::column().spacing(kSidebarGap).width(Length::fill());
  // The last search's results come first, right under the search field.
  float groups_top = 0;
  if (auto results = view_search_results(app, p)) {
    groups_top =
        tk::measure(*results, tk::Limits{{0, 0}, {app.prefs.sidebar_width, tk::kInfinity}}).height + kSidebarGap;
    content.push(*results);
  }
  push_sidebar_groups(app, p, groups, content, groups_top);
  if (app.remote_rooms) content.push(app.remote_rooms(p));

  tk::Flex frame = tk::column().width(Length::fill()).height(Length::fill());
  frame.push(tk::space(Length::fill(), Length::fixed(14)));
  frame.push(header_row(app, p));
  frame.push(counts_row(app, p, sidebar_counts(app, groups)));
  if (app.sessions.sidebar_search_open) frame.push(search_box(app, p));
  frame.push(
      tk::scrollable(content)
          .id("sidebar-scroll")
          .width(Length::fill())
          .height(Length::fill())
          .bar_width(10)
          .scroller_width(10)
          .margin(0)
          .on_scroll([](tk::Viewport v) {
            return tk::Msg(msg::SidebarScrolled({v.absolute_offset.y, v.bounds.height, v.content_bounds.height}));
          }));
  return frame;
}

}  // namespace views

tk::Element view_sidebar(const SessionsView& app) {
  return views::view_sidebar_workspaces(app, ui::palette_for(app.appearance == 1));
}

}  // namespace veknative::app
