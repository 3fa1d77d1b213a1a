// The subagent sessions popover and the session actions card.
#include <algorithm>

#include "app/composer/messages.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/sessions/state.hpp"
#include "app/sessions/view_input.hpp"
#include "model/session_model.hpp"
#include "app/files/messages.hpp"
#include "app/pickers/messages.hpp"
#include "app/kit/popover.hpp"
#include "app/sessions/messages.hpp"
#include "app/settings/messages.hpp"
#include "app/terminal/messages.hpp"
#include "app/core/window_messages.hpp"
#include "app/sessions/views.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"
#include "ui/text_keys/apps.hpp"
#include "ui/text_keys/unplaced.hpp"
#include "vek/wire/titles.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Length;
namespace K = ui::text_key;

namespace views {

std::size_t subagent_session_count(const SessionsView& app) {
  const auto& s = app.session_model.sessions;
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](const auto& x) { return x.parent_session_id.has_value(); }));
}

float subagents_card_height(std::size_t n) {
  return std::clamp(static_cast<float>(std::min<std::size_t>(n, 8)) * 36 + 85, 140.0f, 440.0f);
}

}  // namespace views

namespace {

tk::Element subagent_row(const SessionsView& app, const ui::Palette& p, const vek::wire::SessionSummary& s) {
  const ui::UiLanguage language = app.ui_language;
  const bool selected = app.session_model.selected_session_id == s.session_id;
  const tk::Color label = selected ? p.accent : p.muted;
  tk::Element marker = tk::text("↳").size(11).line_height(1.3f).color(selected ? p.accent : p.violet);
  std::string when(ui::ui_text(language, ui::text_key::SubagentWhen));
  if (std::string age = ui::known_relative_time(s.updated_at, language); !age.empty()) when += " · " + age;
  tk::Element lines =
      tk::column({tk::text(ui::truncate_chars(
                               localized_session_title(language, s.session_id, vek::wire::title_from_values(s)), 30))
                      .size(10.5f)
                      .line_height(1.3f)
                      .color(label),
                  tk::text(std::move(when)).size(9).line_height(1.3f).color(p.faint)})
          .spacing(1)
          .width(Length::fill());
  tk::Element status = views::dot(s.running ? p.green : tk::Color::transparent(), 6, 3);
  const ui::Palette pal = p;
  return tk::button(tk::row({marker, lines, status}).spacing(7).align_items(tk::Align::Centre).width(Length::fill()))
      .width(Length::fill())
      .padding(tk::Padding(5, 7))
      .on_press(tk::Msg(msg::SessionOpen(s.session_id)))
      .style([pal, selected, label](const tk::Theme&, tk::ButtonStatus st) {
        tk::ButtonStyle b = views::still_button(st == tk::ButtonStatus::Hovered ? pal.hover : pal.sunken, label, 7);
        b.border.width = 1;
        b.border.color = selected ? pal.accent.with_alpha(ui::kSignalBorderAlpha) : tk::Color::transparent();
        return b;
      });
}

// A small bordered text button that takes an equal share of its row.
tk::Element grid_button(const ui::Palette& p, std::string label, Message m) {
  const ui::Palette pal = p;
  return tk::button(tk::container(tk::text(std::move(label)).size(11.5f).line_height(1.3f).color(p.muted))
                        .width(Length::fill())
                        .align_x(tk::Align::Centre))
      .width(Length::fill())
      .padding(tk::Padding(5, 10))
      .on_press(tk::Msg(std::move(m)))
      .style([pal](const tk::Theme&, tk::ButtonStatus s) { return ui::bordered_button_style(pal, s); });
}

tk::Element three_button_row(tk::Element a, tk::Element b, tk::Element c) {
  return tk::row({std::move(a), std::move(b), std::move(c)}).spacing(6).width(Length::fill());
}

}  // namespace

tk::Element view_subagents(const SessionsView& app, const ui::Palette& p) {
  const ui::UiLanguage language = app.ui_language;
  std::vector<const vek::wire::SessionSummary*> subs;
  for (const auto& s : app.session_model.sessions)
    if (s.parent_session_id) subs.push_back(&s);
  const std::size_t n = subs.size();

  tk::BoxStyle pill;
  pill.background = p.sunken;
  pill.border = tk::Border::rounded(ui::kPillRadius);
  tk::Element count = tk::container(tk::text(std::to_string(n)).size(9.5f).line_height(1.3f).color(p.muted))
                          .padding(tk::Padding(1, 6))
                          .style(pill);
  tk::Element header =
      tk::row({ui::icon(ui::IconKind::Sparkle, 13, p.violet),
               tk::text(std::string(ui::ui_text(language, ui::text_key::CreationModeSessions)))
                   .size(12.5f)
                   .line_height(1.3f)
                   .color(p.text),
               count, tk::horizontal_space(),
               ui::icon_button(p, ui::icon(ui::IconKind::Close, 12, p.muted), tk::Msg(msg::SubagentsPanelClose()))})
          .spacing(7)
          .align_items(tk::Align::Centre)
          .width(Length::fill());
  tk::Flex col = tk::column().spacing(7).padding(12).width(Length::fill());
  col.push(header);
  col.push(ui::divider_h(p));
  col.push(tk::text(std::string(ui::ui_text(language, ui::text_key::SubagentSessions)))
               .size(9.5f)
               .line_height(1.3f)
               .color(p.faint));
  if (n == 0) {
    tk::BoxStyle box;
    box.border = tk::Border::rounded(ui::kPanelRadius);
    box.border.color = p.divider;
    box.border.width = 1;
    col.push(
        tk::container(tk::column({tk::text(std::string(ui::ui_text(language, ui::text_key::NoSubagentSessions)))
                                      .size(10.5f)
                                      .color(p.muted),
                                  tk::text(std::string(ui::ui_text(language, ui::text_key::SessionsStartedBySubagents)))
                                      .size(9.5f)
                                      .color(p.faint)})
                          .spacing(3))
            .width(Length::fill())
            .padding(tk::Padding(9, 10))
            .style(box));
  } else {
    for (std::size_t i = 0; i < std::min<std::size_t>(n, 8); ++i) col.push(subagent_row(app, p, *subs[i]));
    if (n > 8) {
      col.push(tk::text("+" + std::to_string(n - 8) + " " + std::string(ui::ui_text(language, K::MoreShared)))
                   .size(9.5f)
                   .line_height(1.3f)
                   .color(p.faint));
    }
  }
  return col;
}

tk::Element view_session_actions(const SessionsView& app) {
  const auto& p = ui::palette_for(app.appearance == 1);
  const ui::UiLanguage language = app.ui_language;
  const auto& sm = app.session_model;
  const auto& open = sm.selected_session_id;
  const bool archived = open && std::find(sm.archived_session_ids.begin(), sm.archived_session_ids.end(), *open) !=
                                    sm.archived_session_ids.end();
  std::string subtitle(ui::ui_text(language, ui::text_key::NoSessionSelected));
  if (open) {
    for (const auto& s : sm.sessions)
      if (s.session_id == *open)
        subtitle =
            ui::truncate_chars(localized_session_title(language, s.session_id, vek::wire::title_from_values(s)), 28);
  }
  tk::Element badge =
      tk::container(ui::icon(ui::IconKind::More, 13, p.accent))
          .width(Length::fixed(26))
          .height(Length::fixed(26))
          .align_x(tk::Align::Centre)
          .align_y(tk::Align::Centre)
          .style(ui::tint_box(p.accent, ui::kSoftFillAlpha, ui::kSoftBorderAlpha, 1, ui::kControlRadius));
  tk::Element titles = tk::column({tk::text(std::string(ui::ui_text(language, K::SessionActionsTitle)))
                                       .size(12.5f)
                                       .line_height(1.3f)
                                       .color(p.text),
                                   tk::text(std::move(subtitle)).size(9.5f).line_height(1.3f).color(p.faint)})
                           .spacing(2)
                           .width(Length::fill());
  tk::Element header =
      tk::row({badge, titles,
               ui::icon_button(p, ui::icon(ui::IconKind::Close, 13, p.muted), tk::Msg(msg::SessionActionsMenuClose()))})
          .spacing(9)
          .align_items(tk::Align::Centre)
          .width(Length::fill());
  auto b = [&](ui::UiTextKey key, Message m) {
    return grid_button(p, std::string(ui::ui_text(language, key)), std::move(m));
  };
  tk::Element archive =
      archived ? b(K::Unarchive, msg::ArchiveRestore(*open)) : b(K::Archive, msg::ArchiveOpenSession());
  tk::Element grid =
      tk::column({three_button_row(b(K::Rename, msg::RenameStart()), archive, b(K::Fork, msg::SessionFork())),
                  three_button_row(b(K::ModelsShared, msg::ModelPickerOpen()), b(K::Files, msg::FilesPaneToggle()),
                                   b(K::Terminal, msg::TerminalPaneToggle())),
                  three_button_row(b(K::JobsSessions, msg::JobsPanelToggle()),
                                   b(ui::text_key::SchedulesSessions, msg::SchedulesToggle()),
                                   b(K::Settings, msg::SettingsOpen())),
                  three_button_row(b(ui::text_key::ReconnectSessions, msg::HostReconnect()),
                                   b(K::CancelTurn, msg::TurnStop()), b(K::Language, msg::LanguageToggle()))})
          .spacing(6)
          .width(Length::fill());
  return tk::column({header, ui::divider_h(p), grid}).spacing(8).padding(12).width(Length::fill());
}

}  // namespace veknative::app
