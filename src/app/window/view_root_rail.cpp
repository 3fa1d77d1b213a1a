// The collapsed rail that replaces the left rail while the sidebar is hidden (show sidebar, new
// session, apps, the relay account badge, the required-update notice and settings), and the
// relay account as both rails show it.
#include <fmt/format.h>

#include <QString>

#include "app/apps/messages.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/core/view_queries.hpp"
#include "app/relay/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/window/view_root_parts.hpp"
#include "model/session_model.hpp"
#include "app/sessions/view_input.hpp"
#include "app/settings/messages.hpp"
#include "app/self_update/messages.hpp"
#include "app/window/messages.hpp"
#include "app/window/views.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/text_lookup.hpp"
#include "ui/text_keys/shared.hpp"

namespace veknative::app {

namespace tk = toolkit;
using root::M;
using root::T;
using tk::Align;
using tk::Length;

namespace {

tk::Element update_notice_button(const RootViewInput& app, const ui::Palette& p) {
  tk::Element icon =
      tk::container(rocking_update_icon(p.accent, 18)).width(Length::fill()).height(Length::fill()).center();
  ui::Palette pal = p;
  tk::Element button =
      tk::button(icon)
          .width(Length::fixed(36))
          .height(Length::fixed(36))
          .padding(0)
          .on_press(M(msg::UpdateRequiredReview()))
          .style([pal](const tk::Theme&, tk::ButtonStatus s) {
            tk::ButtonStyle b;
            float a = s == tk::ButtonStatus::Pressed ? 0.32f : s == tk::ButtonStatus::Hovered ? 0.24f : 0.14f;
            b.background = pal.accent.with_alpha(a);
            b.text_color = pal.accent;
            b.border = tk::Border::rounded(ui::kControlRadius);
            b.border.color = pal.accent.with_alpha(0.42f);
            b.border.width = 1;
            return b;
          });
  return rail_tooltip(button, p, std::string(ui::ui_text(app.ui_language, ui::text_key::RequiredUpdateAvailableClick)));
}

}  // namespace

std::size_t apps_badge_count(const RootViewInput& app) {
  const auto& m = app.session_model;
  std::size_t n = open_tickets(app.root);
  if (m.selected_session_id && m.open_session) n += m.open_session->schedules.size();
  return n;
}

std::uint8_t relay_badge_status(const RootViewInput& app) { return relay_link_status(app.root); }

tk::Element rail_tooltip(tk::Element target, const ui::Palette& p, std::string text) {
  tk::Element bubble = tk::container(tk::text(std::move(text)).size(10).color(p.muted)).max_width(220);
  ui::Palette pal = p;
  return tk::tooltip(std::move(target), bubble, tk::TooltipPosition::Right)
      .gap(8)
      .padding(5)
      .style([pal](const tk::Theme&) {
        tk::BoxStyle s;
        s.background = pal.hover;
        s.border = tk::Border::rounded(ui::kPanelRadius);
        s.border.color = pal.border;
        s.border.width = 1;
        s.shadow = ui::drop_shadow(ui::kTooltipShadow);
        return s;
      });
}

tk::Element rail_icon_button(const ui::Palette& p, ui::IconKind icon, std::string tooltip, bool highlighted, bool badge,
                             Message message) {
  const tk::Color color = highlighted ? p.accent : p.muted;
  tk::Element glyph = tk::container(ui::icon(icon, 18, color)).width(Length::fill()).height(Length::fill()).center();
  tk::Element content = glyph;
  if (badge) {
    tk::BoxStyle dot;
    dot.background = p.accent;
    dot.border = tk::Border::rounded(3);
    tk::Element d = tk::container(tk::space(Length::fixed(6), Length::fixed(6))).style(dot);
    tk::Element corner = tk::container(d)
                             .width(Length::fill())
                             .height(Length::fill())
                             .padding(tk::Padding(5, 5, 0, 0))
                             .align_x(Align::End)
                             .align_y(Align::Start);
    content = tk::stack({glyph, corner}).width(Length::fill()).height(Length::fill());
  }
  ui::Palette pal = p;
  tk::Element button = tk::button(content)
                           .width(Length::fixed(36))
                           .height(Length::fixed(36))
                           .padding(0)
                           .on_press(M(std::move(message)))
                           .style([pal, highlighted, color](const tk::Theme&, tk::ButtonStatus s) {
                             tk::ButtonStyle b;
                             b.text_color = color;
                             b.border = tk::Border::rounded(ui::kControlRadius);
                             b.border.width = 1;
                             if (highlighted) {
                               b.background = pal.accent.with_alpha(ui::kTintFillAlpha);
                               b.border.color = pal.accent.with_alpha(0.28f);
                             } else {
                               if (s == tk::ButtonStatus::Hovered) b.background = pal.hover;
                               b.border.color = tk::Color::transparent();
                             }
                             return b;
                           });
  return rail_tooltip(button, p, std::move(tooltip));
}

namespace {

tk::Element account_badge(const RootViewInput& app, const ui::Palette& p) {
  const ui::UiLanguage language = app.ui_language;
  const AccountBadge badge = account_badge_text(app);
  const bool signed_in = badge.signed_in;
  const std::string& short_text = badge.initial;
  tk::BoxStyle circle;
  circle.background = p.hover;
  circle.border = tk::Border::rounded(12);
  circle.border.color = p.border;
  circle.border.width = 1;
  // center() makes a container fill; the circle keeps its own 24 px.
  tk::Element letter = tk::container(tk::text(short_text).size(11.5f).color(p.accent))
                           .center()
                           .width(Length::fixed(24))
                           .height(Length::fixed(24))
                           .style(circle);
  tk::Element content = tk::container(letter).width(Length::fill()).height(Length::fill()).center();
  static constexpr ui::UiTextKey kStatus[] = {ui::text_key::SignedOut, ui::text_key::Connecting, ui::text_key::Online,
                                              ui::text_key::FailedInline, ui::text_key::DisconnectedShared};
  const std::uint8_t status = relay_badge_status(app);
  if (signed_in) {
    const tk::Color colours[] = {p.amber, p.amber, p.green, p.red, p.muted};
    tk::BoxStyle dot;
    dot.background = colours[status];
    dot.border = tk::Border::rounded(3);
    tk::BoxStyle ring;
    ring.background = p.header_end;
    ring.border = tk::Border::rounded(4.5f);
    tk::Element d = tk::container(tk::container(tk::space(Length::fixed(6), Length::fixed(6))).style(dot))
                        .padding(1.5f)
                        .style(ring);
    tk::Element corner = tk::container(d)
                             .width(Length::fill())
                             .height(Length::fill())
                             .padding(tk::Padding(0, 5, 5, 0))
                             .align_x(Align::End)
                             .align_y(Align::End);
    content = tk::stack({content, corner}).width(Length::fill()).height(Length::fill());
  }
  ui::Palette pal = p;
  tk::Element button = tk::button(content)
                           .width(Length::fixed(36))
                           .height(Length::fixed(36))
                           .padding(0)
                           .on_press(M(msg::RelayPanelToggle()))
                           .style([pal](const tk::Theme&, tk::ButtonStatus s) {
                             tk::ButtonStyle b;
                             if (s == tk::ButtonStatus::Hovered) b.background = pal.hover;
                             b.text_color = pal.accent;
                             b.border = tk::Border::rounded(ui::kControlRadius);
                             return b;
                           });
  std::string tip = signed_in ? fmt::format("{} · {}", badge.name, ui::ui_text(language, kStatus[status]))
                              : std::string(std::string(ui::ui_text(language, ui::text_key::SignedOutClickSign)));
  return rail_tooltip(button, p, std::move(tip));
}

}  // namespace

AccountBadge account_badge_text(const RootViewInput& app) {
  const ui::UiLanguage language = app.ui_language;
  const std::optional<std::string> account = relay_account(app.root);
  AccountBadge b;
  const QString label = account ? QString::fromStdString(*account) : QString();
  // An account named "—" is the relay's placeholder for none.
  b.signed_in = account && label != QStringLiteral("—");
  if (!b.signed_in) {
    // The local workspace's mark is the same in both languages; its name follows the interface.
    b.initial = T(ui::UiLanguage::Chinese, ui::text_key::LocalWorkspaceInitial);
    b.name = T(language, ui::text_key::LocalWorkspace);
    return b;
  }
  b.name = label.toStdString();
  if (label.isEmpty()) {
    b.initial = "·";
  } else {
    const char32_t first = static_cast<char32_t>(label.toUcs4().value(0));
    b.initial = QString::fromUcs4(&first, 1).toUpper().toStdString();
  }
  if (std::optional<std::string> roles = ticket_roles_text(app.root, language); roles && !roles->empty())
    b.roles = std::move(*roles);
  return b;
}

tk::Background rail_background(const ui::Palette& p) {
  if (ui::no_gradients()) return p.header_start;
  tk::Gradient g;
  g.angle = 0;
  g.add_stop(0, p.header_start).add_stop(1, p.header_end);
  return g;
}

tk::Element view_collapsed_rail(const RootViewInput& app, const ui::Palette& p) {
  const ui::UiLanguage language = app.ui_language;
  tk::Flex col =
      tk::column().spacing(6).padding(10).width(Length::fill()).height(Length::fill()).align_items(Align::Start);
  col.push(rail_icon_button(p, ui::IconKind::SidebarLeft, std::string(ui::ui_text(language, ui::text_key::ShowSidebar)),
                            false, false, msg::SidebarToggle()));
  col.push(rail_icon_button(p, ui::IconKind::Plus, std::string(ui::ui_text(language, ui::text_key::NewSession)),
                            new_session_form_open(app.root), false, msg::SessionNew()));
  col.push(tk::space(Length::fixed(0), Length::fixed(4)));
  col.push(rail_icon_button(p, ui::IconKind::Grid, std::string(ui::ui_text(language, ui::text_key::Apps)),
                            overlay_is<overlay::AppsLauncher>(app.overlay) || apps_page_open(app.root),
                            apps_badge_count(app) != 0, msg::AppsLauncherToggle()));
  col.push(tk::vertical_space());
  col.push(account_badge(app, p));
  if (required_update_notice(app.root)) col.push(update_notice_button(app, p));
  col.push(rail_icon_button(p, ui::IconKind::Sliders, std::string(ui::ui_text(language, ui::text_key::Settings)),
                            open_dialog(app.overlay) == DialogKind::Settings, false, msg::SettingsOpen()));
  tk::BoxStyle s;
  s.background = rail_background(p);
  return tk::container(col).width(Length::fixed(56)).height(Length::fill()).style(s);
}

}  // namespace veknative::app
