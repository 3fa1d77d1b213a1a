// The left rail: its body (the header with the brand mark, title, mobile-access status and hide
// button; New session, Apps and the session list, or the project tree in files mode; the footer
// with the account card, the required-update button and settings) and the resize handle that lies
// over the left edge of the session area.
#include <algorithm>

#include <fmt/format.h>

#include "app/apps/messages.hpp"
#include "app/pickers/views.hpp"
#include "app/sessions/view_input.hpp"
#include "app/window/views.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/core/view_queries.hpp"
#include "app/relay/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/settings/messages.hpp"
#include "app/self_update/messages.hpp"
#include "app/window/messages.hpp"
#include "app/window/state.hpp"
#include "app/window/view_root_parts.hpp"
#include "model/session_model.hpp"
#include "host/version.hpp"
#include "model/text_estimate.hpp"
#include "ui/brand_mark.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace tk = toolkit;
using root::M;
using root::T;
using tk::Align;
using tk::Length;
namespace K = ui::text_key;

namespace {

// The near-black of text on the accent fill.
constexpr tk::Color kOnAccent = tk::Color::rgb8(0x1b, 0x14, 0x07);

tk::Font bold() { return tk::Font::named("Inter", 700); }

tk::Element live_dot(const ui::Palette& p) {
  tk::BoxStyle s;
  s.background = p.green;
  s.border = tk::Border::rounded(3);
  s.shadow = tk::Shadow{p.green.with_alpha(0.45f), {0, 0}, 6};
  return tk::container(tk::space(Length::fixed(6), Length::fixed(6))).style(s);
}

tk::Element title_block(const RailPlan& plan, const ui::Palette& p) {
  const std::string version = fmt::format("v{}", host::kClientVersion);
  tk::Flex title = tk::row().spacing(4).align_items(Align::Centre);
  title.push(tk::text("VEKNative").font(bold()).size(15).line_height(1.3f).color(p.text));
  if (plan.version_on_title) title.push(tk::text(version).font(bold()).size(15).line_height(1.3f).color(p.text));
  title.push(live_dot(p));
  tk::BoxStyle badge;
  badge.background = p.surface;
  badge.border = tk::Border::rounded(6).with(p.border, 1);
  tk::Element version_badge = tk::container(tk::text(version).size(9.5f).line_height(1.3f).color(p.muted))
                                  .padding(tk::Padding(2, 7))
                                  .style(badge);
  return tk::column({title, version_badge}).spacing(4);
}

tk::Element mobile_access_button(const RootViewInput& app, const RailPlan& plan, const ui::Palette& p) {
  // signed out, connecting, online, failed, disconnected
  const tk::Color colours[] = {p.amber, p.amber, p.green, p.red, p.muted};
  const tk::Color c = colours[plan.link];
  const bool tinted = plan.link == 1 || plan.link == 2 || plan.link == 3;
  const bool signed_out = plan.link == 0;
  tk::Element glyph = ui::icon(ui::IconKind::Phone, 17, c);
  if (signed_out) {
    tk::Element slash =
        tk::canvas(std::make_shared<ui::SlashOverlay>(c)).width(Length::fixed(100)).height(Length::fixed(100));
    glyph = tk::stack({glyph, slash}).width(Length::fixed(17)).height(Length::fixed(17));
  }
  tk::Element button = tk::button(tk::container(glyph).width(Length::fill()).height(Length::fill()).center())
                           .width(Length::fixed(26))
                           .height(Length::fixed(26))
                           .padding(3)
                           .on_press(M(msg::RelayPanelToggle()))
                           .style([pal = p, c, tinted](const tk::Theme&, tk::ButtonStatus s) {
                             tk::ButtonStyle b;
                             b.text_color = c;
                             b.border = tk::Border::rounded(ui::kControlRadius);
                             if (s == tk::ButtonStatus::Hovered) {
                               b.background = pal.sunken;
                               if (tinted) b.border.with(c.with_alpha(ui::kSignalBorderAlpha), 1);
                             } else if (tinted) {
                               b.background = c.with_alpha(ui::kTintFillAlpha);
                               b.border.with(c.with_alpha(ui::kSignalBorderAlpha), 1);
                             }
                             return b;
                           });
  if (!signed_out) return button;
  tk::Element tip = tk::text(T(app.ui_language, K::SignedOutClickSign)).size(10.5f).line_height(1.3f).color(p.muted);
  return tk::tooltip(button, tip, tk::TooltipPosition::Bottom).gap(0).padding(5);
}

tk::Element rail_header(const RootViewInput& app, const RailPlan& plan, const ui::Palette& p) {
  tk::Element mark = tk::container(tk::svg(ui::brand_mark_svg()).width(Length::fixed(34)).height(Length::fixed(21)))
                         .width(Length::fixed(34))
                         .height(Length::fixed(34))
                         .center();
  tk::Element hide = ui::icon_button(p, ui::icon(ui::IconKind::SidebarLeft, 15, p.muted), M(msg::SidebarToggle()));
  tk::Element right = tk::row({mobile_access_button(app, plan, p), hide}).spacing(2).align_items(Align::Centre);
  return tk::row({mark, title_block(plan, p), tk::horizontal_space(), right})
      .width(Length::fill())
      .padding(tk::Padding(2, 4, 12, 4))
      .spacing(6)
      .align_items(Align::Centre);
}

tk::Element new_session_button(const RootViewInput& app) {
  const auto& p = ui::palette_for(app.appearance == 1);
  // The "+" is taller than its 14 px column: the column takes the row's height so that the glyph
  // stays centred instead of hanging below it.
  tk::Element plus = tk::container(tk::text("+").font(bold()).size(18).line_height(1.3f).color(kOnAccent))
                         .width(Length::fixed(14))
                         .height(Length::fill())
                         .center();
  tk::Element label =
      tk::text(T(app.ui_language, K::NewSession)).font(bold()).size(15).line_height(1.3f).color(kOnAccent);
  tk::Element content = tk::row({tk::horizontal_space(), plus, tk::space(Length::fixed(7), Length::fixed(0)), label,
                                 tk::horizontal_space()})
                            .width(Length::fill())
                            .height(Length::fill())
                            .align_items(Align::Centre);
  return tk::button(content)
      .width(Length::fill())
      .height(Length::fixed(40))
      .padding(tk::Padding(0, 33, 0, 12))
      .on_press(M(msg::SessionNew()))
      .style([pal = p](const tk::Theme&, tk::ButtonStatus s) {
        tk::ButtonStyle b;
        b.background = s == tk::ButtonStatus::Hovered ? tk::Background(pal.accent_light) : ui::accent_gradient(pal);
        b.text_color = kOnAccent;
        b.border = tk::Border::rounded(11);
        b.shadow = tk::Shadow{pal.accent.with_alpha(0.28f), {0, 2}, 10};
        return b;
      });
}

tk::Element apps_button(const RootViewInput& app, const RailPlan& plan, const ui::Palette& p) {
  const bool a = plan.apps_active;
  tk::Flex content = tk::row().spacing(9).align_items(Align::Centre).width(Length::fill());
  content.push(ui::icon(ui::IconKind::Grid, 15, a ? p.accent : p.muted));
  content.push(tk::text(T(app.ui_language, K::Apps)).size(13).line_height(1.3f).color(a ? p.text : p.muted));
  if (plan.apps_badge > 0) {
    content.push(tk::horizontal_space());
    tk::BoxStyle pill;
    pill.background = p.hover;
    pill.border = tk::Border::rounded(ui::kPillRadius);
    content.push(tk::container(tk::text(std::to_string(plan.apps_badge)).size(10).line_height(1.3f).color(p.faint))
                     .padding(tk::Padding(1, 6))
                     .style(pill));
  }
  return tk::button(content)
      .width(Length::fill())
      .height(Length::fixed(32))
      .padding(tk::Padding(0, 8))
      .on_press(M(msg::AppsLauncherToggle()))
      .style([pal = p, a](const tk::Theme&, tk::ButtonStatus s) {
        tk::ButtonStyle b;
        b.border = tk::Border::rounded(ui::kControlRadius);
        b.text_color = a ? pal.text : pal.muted;
        if (a)
          b.background = pal.hover;
        else if (s == tk::ButtonStatus::Hovered)
          b.background = pal.surface;
        return b;
      });
}

tk::Element rocking_update_icon(tk::Color accent, float size) {
  // Twice per animation cycle: its rim (half the size out) swings at most 0.22 · 4π radians a
  // cycle.
  return tk::animation(
      [accent, size](float phase) {
        return tk::canvas(std::make_shared<ui::RockingIconProgram>(accent, ui::rocking_angle(2.0f * phase),
                                                                   ui::IconKind::Download))
            .width(Length::fixed(size))
            .height(Length::fixed(size));
      },
      [size](tk::Size, float scale) { return tk::looks_for_motion(size / 2 * 0.22f * 4.0f * 3.14159265f * scale); });
}

tk::Element required_update_button(const RootViewInput& app, const ui::Palette& p) {
  tk::Element glyph = rocking_update_icon(p.accent, 16);
  tk::Element button =
      tk::button(tk::container(glyph).width(Length::fill()).height(Length::fill()).center())
          .width(Length::fixed(26))
          .height(Length::fixed(26))
          .padding(3)
          .on_press(M(msg::UpdateRequiredReview()))
          .style([pal = p](const tk::Theme&, tk::ButtonStatus s) {
            tk::ButtonStyle b;
            const float alpha = s == tk::ButtonStatus::Pressed ? 0.32f : s == tk::ButtonStatus::Hovered ? 0.24f : 0.14f;
            b.background = pal.accent.with_alpha(alpha);
            b.text_color = pal.accent;
            b.border = tk::Border::rounded(7).with(pal.accent.with_alpha(0.42f), 1);
            b.shadow = tk::Shadow{pal.accent.with_alpha(0.2f), {0, 0}, 8};
            return b;
          });
  tk::Element tip =
      tk::container(
          tk::text(T(app.ui_language, K::RequiredUpdateAvailableClick)).size(10).line_height(1.3f).color(p.muted))
          .max_width(220);
  return tk::tooltip(button, tip, tk::TooltipPosition::Top).padding(5).style([pal = p](const tk::Theme&) {
    tk::BoxStyle s;
    s.background = pal.hover;
    s.border = tk::Border::rounded(ui::kPanelRadius).with(pal.border, 1);
    return s;
  });
}

tk::Element rail_footer(const RootViewInput& app, const RailPlan& plan, const ui::Palette& p) {
  tk::BoxStyle circle;
  circle.background = p.hover;
  circle.border = tk::Border::rounded(12).with(p.border, 1);
  tk::Element avatar = tk::container(tk::text(plan.account.initial).size(10).line_height(1.3f).color(p.accent))
                           .width(Length::fixed(24))
                           .height(Length::fixed(24))
                           .center()
                           .style(circle);
  tk::Element texts = tk::column({tk::text(model::ellipsize_to_width(plan.account.name, plan.cut_width, 12))
                                      .size(12)
                                      .line_height(1.3f)
                                      .color(p.text)
                                      .wrapping(tk::Wrapping::None),
                                  tk::text(model::ellipsize_to_width(plan.second_line, plan.cut_width, 10.5f))
                                      .size(10.5f)
                                      .line_height(1.3f)
                                      .color(p.faint)
                                      .wrapping(tk::Wrapping::None)})
                          .spacing(1);
  tk::Element card = tk::mouse_area(tk::row({avatar, texts}).spacing(8).align_items(Align::Centre))
                         .on_press(M(msg::RelayPanelToggle()));
  tk::Flex row = tk::row().spacing(8).align_items(Align::Centre).width(Length::fill());
  row.push(card);
  row.push(tk::horizontal_space());
  if (plan.update_button) row.push(required_update_button(app, p));
  row.push(ui::icon_button(p, ui::icon(ui::IconKind::Sliders, 15, p.muted), M(msg::SettingsOpen())));
  return tk::container(row).width(Length::fill()).padding(tk::Padding(10, 2, 2, 2));
}

}  // namespace

RailPlan rail_plan(const RootViewInput& app) {
  const ui::UiLanguage language = app.ui_language;
  RailPlan plan;
  const float width = app.prefs.sidebar_width;
  plan.version_on_title = width >= 288.0f;
  plan.link = relay_badge_status(app);
  const auto& m = app.session_model;
  plan.apps_badge = apps_badge_count(app);
  plan.apps_active = overlay_is<overlay::AppsLauncher>(app.overlay) || apps_page_open(app.root);
  plan.account = account_badge_text(app);
  if (plan.account.signed_in && plan.account.roles) {
    plan.second_line = *plan.account.roles;
  } else if (plan.account.signed_in) {
    static constexpr ui::UiTextKey kWords[] = {K::SignedOut, K::Connecting, K::Online, K::FailedInline,
                                               K::DisconnectedShared};
    plan.second_line = fmt::format("{} · {}", T(language, K::MobileAccessInline), T(language, kWords[plan.link]));
  } else {
    const auto preset = views::current_permission_mode(app.root);
    plan.second_line =
        fmt::format("{} · {}", preset ? views::permission_label(language, *preset) : T(language, K::DefaultPermissions),
                    T(language, m.connection != model::Connection::Connected ? K::DisconnectedWindow
                                : m.host_not_answering                       ? K::NotAnswering
                                                                             : K::Connected));
  }
  plan.update_button = required_update_notice(app.root);
  plan.cut_width = std::max(60.0f, width - (plan.update_button ? 116.0f : 82.0f));
  return plan;
}

tk::Element view_left_rail(const RootViewInput& app) {
  const auto& p = ui::palette_for(app.appearance == 1);
  const RailPlan plan = rail_plan(app);
  const float width = app.prefs.sidebar_width;
  tk::Flex col = tk::column()
                     .width(Length::fixed(width))
                     .height(Length::fill())
                     .padding(tk::Padding(12, 8, 8, 8))
                     .align_items(Align::Start);
  col.push(rail_header(app, plan, p));
  // In files mode the project tree takes the place of the session list and its two buttons.
  if (auto tree = first_placed_view(app, ViewPlace::RailSection)) {
    col.push(tk::container(std::move(*tree)).width(Length::fill()).height(Length::fill()));
  } else {
    col.push(new_session_button(app));
    col.push(tk::space(Length::fill(), Length::fixed(10)));
    col.push(apps_button(app, plan, p));
    col.push(tk::container(view_sidebar(app.root)).width(Length::fill()).height(Length::fill()));
  }
  col.push(rail_footer(app, plan, p));
  tk::BoxStyle s;
  s.background = rail_background(p);
  return tk::container(col).width(Length::fixed(width)).height(Length::fill()).style(s);
}

tk::Element rail_resize_handle(const RootViewInput& app) {
  const auto& p = ui::palette_for(app.appearance == 1);
  const tk::Color line = app.window.sidebar_drag             ? p.accent
                         : app.window.sidebar_splitter_hover ? p.accent.with_alpha(ui::kSplitterAlpha)
                                                             : p.border.with_alpha(ui::kSplitterAlpha);
  tk::Element strip =
      tk::container(ui::divider_v(line)).width(Length::fixed(7)).height(Length::fill()).align_x(Align::Centre);
  return tk::mouse_area(strip)
      .on_press(M(msg::SidebarSplitterPress()))
      .on_release(M(msg::PointerReleasedAfterDrag()))
      .on_enter(M(msg::SidebarSplitterHover(true)))
      .on_exit(M(msg::SidebarSplitterHover(false)))
      .cursor(tk::CursorShape::ResizeHorizontal);
}

}  // namespace veknative::app
