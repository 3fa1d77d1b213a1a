// The modal layers at the head of the body's overlay list: the cast target popup, the git error and
// About dialogs, the LAN pairing request card, the queued messages restore card, and the window
// panel layers (settings with its drop-down list, the apps panel, the title-bar menus).
#include <fmt/format.h>

#include "app/apps/messages.hpp"
#include "app/apps/view.hpp"
#include "app/cast/messages.hpp"
#include "app/composer/messages.hpp"
#include "app/pickers/views.hpp"
#include "app/core/message_payloads.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/relay/messages.hpp"
#include "app/settings/messages.hpp"
#include "app/slices.hpp"
#include "app/update/messages.hpp"
#include "app/window/messages.hpp"
#include "app/window/view_root_parts.hpp"
#include "model/session_model.hpp"
#include "app/window/view_input.hpp"
#include "app/window/views.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

namespace tk = toolkit;
using root::M;
using root::T;
using tk::Align;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

namespace {

tk::BoxStyle card_style(const ui::Palette& p, bool shadow = true) {
  tk::BoxStyle s;
  s.background = p.surface;
  s.border = tk::Border::rounded(14);
  s.border.color = p.border;
  s.border.width = 1;
  if (shadow) s.shadow = tk::Shadow{tk::Color::black().with_alpha(0.45f), {0, 10}, 28};
  return s;
}

tk::Element card(const ui::Palette& p, tk::Element column, float width, bool shadow = true) {
  return tk::container(std::move(column))
      .width(Length::fixed(width))
      .padding(tk::Padding(18, 20))
      .style(card_style(p, shadow));
}

tk::Element vspace(float h) { return tk::space(Length::fixed(0), Length::fixed(h)); }

tk::Element wrapped(std::string text, float size, tk::Color c) {
  return tk::text(std::move(text)).size(size).color(c).width(Length::fill()).wrapping(tk::Wrapping::WordOrGlyph);
}

tk::Element status_chip(std::string label, tk::Color c) {
  tk::BoxStyle s;
  s.background = c.scale_alpha(0.12f);
  s.border = tk::Border::rounded(999);
  s.border.color = c.scale_alpha(0.45f);
  s.border.width = 1;
  return tk::container(tk::text(std::move(label)).size(9.5f).color(c).wrapping(tk::Wrapping::None))
      .padding(tk::Padding(2, 7))
      .style(s);
}

}  // namespace

std::string local_display_id();

// ---- cast target popup ----

namespace {

tk::Element target_row(const RootViewInput& app, const ui::Palette& p, const DisplayInfo& d, const std::string& local) {
  const bool zh = is_chinese(app.ui_language);
  const bool selected = d.id == app.cast.cast_choice->selected;
  const bool mine = d.id == local;
  tk::BoxStyle dot;
  dot.background = selected ? p.accent : p.faint;
  dot.border = tk::Border::rounded(999);
  tk::BoxStyle ring;
  ring.border = tk::Border::rounded(999);
  ring.border.color = selected ? p.accent : p.border;
  ring.border.width = 1;
  tk::Element marker = tk::container(tk::container(tk::space(Length::fixed(8), Length::fixed(8))).style(dot)).padding(4).style(ring);
  tk::Element names = tk::column({tk::text(d.name).size(13).color(d.online ? p.text : p.faint),
                                  tk::text(d.id).size(9.5f).font(tk::Font::mono()).color(p.faint)})
                          .spacing(1)
                          .width(Length::fill());
  tk::Flex chips = tk::row().spacing(6).align_items(Align::Centre);
  if (mine) chips.push(status_chip(T(zh, text_key::Computer), p.accent));
  if (d.busy) chips.push(status_chip(T(zh, text_key::Casting), p.amber));
  if (!d.online) chips.push(status_chip(T(zh, text_key::Offline), p.faint));
  UiTextKey kind_key = d.kind == "tv-main" ? text_key::TV : d.kind == "phone" ? text_key::Phone
                       : d.kind == "pad"   ? text_key::Tablet
                                           : text_key::PCWindow;
  tk::Element content = tk::row({marker, names, chips, tk::text(T(zh, kind_key)).size(10).color(p.faint)})
                            .spacing(10)
                            .align_items(Align::Centre)
                            .width(Length::fill());
  ui::Palette pal = p;
  tk::Button b = tk::button(content);
  b.width(Length::fill()).padding(tk::Padding(10, 12)).style([pal, selected](const tk::Theme&, tk::ButtonStatus s) {
    tk::ButtonStyle bs;
    bs.border = tk::Border::rounded(10);
    bs.border.width = 1;
    if (selected) {
      bs.background = pal.accent.with_alpha(0.14f);
      bs.border.color = pal.accent;
    } else {
      bs.background = s == tk::ButtonStatus::Hovered ? pal.hover : pal.sunken;
      bs.border.color = pal.divider;
    }
    bs.text_color = pal.text;
    return bs;
  });
  if (d.online) b.on_press(M(msg::CastChoicePickDisplay(d.id)));
  return b;
}

}  // namespace

std::optional<tk::Element> view_cast_target_popup(const RootViewInput& app, const tk::Element& base) {
  if (!app.cast.cast_choice) return std::nullopt;
  const auto& p = ui::palette_for(app.appearance == 1);
  const bool zh = is_chinese(app.ui_language);
  const auto& c = *app.cast.cast_choice;
  const std::string local = local_display_id();
  std::string content_line =
      c.content.document ? ui::truncate_chars(c.content.document->title, 40)
                         : ui::ui_text_fill(zh, text_key::CastingCountPages, {{"count", std::to_string(c.content.pictures.size())}});
  tk::BoxStyle rule;
  rule.background = p.divider;
  auto divider = [&] { return tk::container(tk::space(Length::fill(), Length::fixed(1))).width(Length::fill()).height(Length::fixed(1)).style(rule); };
  tk::Flex list = tk::column().spacing(6).width(Length::fill());
  for (const auto& d : c.targets) list.push(target_row(app, p, d, local));
  ui::Palette pal = p;
  tk::Element start = tk::button(tk::text(T(zh, text_key::StartCasting)).size(11.5f).color(p.background))
                          .padding(tk::Padding(6, 14))
                          .on_press(M(msg::CastChoiceStart()))
                          .style([pal](const tk::Theme&, tk::ButtonStatus s) {
                            tk::ButtonStyle b;
                            b.background = s == tk::ButtonStatus::Hovered ? pal.accent_light : pal.accent;
                            b.text_color = pal.background;
                            b.border = tk::Border::rounded(8);
                            b.border.color = pal.accent;
                            b.border.width = 1;
                            return b;
                          });
  tk::Element buttons = tk::row({tk::horizontal_space(), ui::bordered_button(p, T(zh, text_key::Cancel), M(msg::CastChoiceCancel())), start})
                            .spacing(8)
                            .align_items(Align::Centre)
                            .width(Length::fill());
  tk::Element column = tk::column({tk::text(T(zh, text_key::WhereShouldGo)).size(16).font(tk::Font::named("Inter", 600)).color(p.text),
                                   wrapped(T(zh, text_key::PickComputersDisplayOr), 11, p.faint), tk::text(content_line).size(11).color(p.muted),
                                   divider(), list, divider(), buttons})
                           .spacing(10)
                           .width(Length::fill());
  tk::Element box = tk::container(column).width(Length::fixed(520)).padding(18).style(card_style(p, false));
  return root::modal_layer(base, 0.62f, msg::CastChoiceCancel(), box, 20, true);
}

// ---- git error and About dialogs ----

std::optional<tk::Element> view_git_error_layer(const RootViewInput& app, const tk::Element& base) {
  if (!app.git.git_failure_dialog) return std::nullopt;
  return root::modal_layer(base, 0.62f, msg::BackdropPressed(), view_git_error(app), 20, false);
}

std::optional<tk::Element> view_about_layer(const RootViewInput& app, const tk::Element& base) {
  if (!overlay_is<overlay::UpdateDialog>(app.overlay)) return std::nullopt;
  return root::modal_layer(base, 0.62f, msg::UpdateOverlayClose(), view_about_dialog(app.root), 20, true);
}

// ---- LAN pairing request card ----

std::string pairing_countdown(std::chrono::milliseconds remaining) {
  const long long s = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(remaining).count());
  return fmt::format("{:02}:{:02}", s / 60, s % 60);
}

std::optional<tk::Element> view_pairing_request_card(const RootViewInput& app, const tk::Element& base) {
  if (!app.relay.pairing_service) return std::nullopt;
  const PairingSnapshot snap = pairing_snapshot(app.relay.pairing_service);
  if (!snap.pending_request) return std::nullopt;
  const auto& r = *snap.pending_request;
  const auto& p = ui::palette_for(app.appearance == 1);
  const bool zh = is_chinese(app.ui_language);
  tk::Element header = tk::row({ui::icon(ui::IconKind::Phone, 16, p.accent),
                                tk::text(T(zh, text_key::ConnectionRequest)).size(14).font(tk::Font::named("Inter", 600)).color(p.text),
                                tk::horizontal_space(),
                                tk::text(fmt::format("{} {}", ui::ui_text(zh, text_key::ExpiresIn), pairing_countdown(r.remaining)))
                                    .size(9.5f)
                                    .color(p.faint)})
                           .spacing(8)
                           .align_items(Align::Centre)
                           .width(Length::fill());
  tk::BoxStyle code_style;
  code_style.background = p.hover;
  code_style.border = tk::Border::rounded(9);
  code_style.border.color = p.border;
  code_style.border.width = 1;
  tk::Element code = tk::container(tk::column({tk::text(T(zh, text_key::VerificationCode)).size(9.5f).color(p.faint), vspace(4),
                                               tk::text(r.verification_code).size(24).font(tk::Font::mono()).color(p.text)}))
                         .width(Length::fill())
                         .padding(tk::Padding(10, 12))
                         .style(code_style);
  tk::Element buttons = tk::row({tk::horizontal_space(), ui::text_button(p, T(zh, text_key::Deny), false, M(msg::PairingRequestDeny(r.request_id))),
                                 ui::text_button_wide(p, T(zh, text_key::Allow), false, M(msg::PairingRequestApprove(r.request_id)))})
                            .spacing(8)
                            .align_items(Align::Centre)
                            .width(Length::fill());
  tk::Element column =
      tk::column({header, vspace(10), ui::divider_h(p), vspace(12),
                  wrapped(fmt::format("{} ({}) {}", r.device_name, r.platform, ui::ui_text(zh, text_key::WantsConnectComputer)), 12, p.muted),
                  vspace(14), code, vspace(8), wrapped(T(zh, text_key::YourPhoneShowsSame), 9.5f, p.faint), vspace(16), buttons})
          .width(Length::fill());
  return root::modal_layer(base, 0.66f, msg::BackdropPressed(), card(p, column, 400), 20, true);
}

// ---- queued messages restore card ----

std::optional<tk::Element> view_queue_restore_card(const RootViewInput& app, const tk::Element& base) {
  if (!app.composer.queue_restore_offer) return std::nullopt;
  const auto& offer = *app.composer.queue_restore_offer;
  const auto& p = ui::palette_for(app.appearance == 1);
  const bool zh = is_chinese(app.ui_language);
  tk::Element header = tk::row({ui::icon(ui::IconKind::Clock, 16, p.teal),
                                tk::text(T(zh, text_key::QueueFromLastRun)).size(14).font(tk::Font::named("Inter", 600)).color(p.text),
                                tk::horizontal_space(),
                                tk::text(ui::truncate_chars(offer.session_label, 28)).size(9.5f).color(p.faint).wrapping(tk::Wrapping::None)})
                           .spacing(8)
                           .align_items(Align::Centre)
                           .width(Length::fill());
  tk::Flex rows = tk::column().spacing(6).width(Length::fill());
  tk::BoxStyle row_style;
  row_style.background = p.hover;
  row_style.border = tk::Border::rounded(8);
  row_style.border.color = p.border;
  row_style.border.width = 1;
  const std::size_t n = offer.items.size();
  for (std::size_t i = 0; i < std::min<std::size_t>(n, 4); ++i)
    rows.push(tk::container(wrapped(ui::truncate_chars(offer.items[i].text, 96), 10.5f, p.muted))
                  .width(Length::fill())
                  .padding(tk::Padding(6, 9))
                  .style(row_style));
  if (n >= 5)
    rows.push(tk::text(ui::ui_text_fill(zh, text_key::RowsQueued, {{"rows", std::to_string(n - 4)}})).size(9.5f).color(p.faint));
  tk::Element buttons = tk::row({tk::horizontal_space(), ui::text_button(p, T(zh, text_key::Discard), false, M(msg::QueueRestoreDecline())),
                                 ui::text_button_wide(p, T(zh, text_key::QueueThemAgain), false, M(msg::QueueRestoreAccept()))})
                            .spacing(8)
                            .align_items(Align::Centre)
                            .width(Length::fill());
  tk::Element column =
      tk::column({header, vspace(10), ui::divider_h(p), vspace(12),
                  wrapped(ui::ui_text_fill(zh, text_key::CountQueuedMessageS, {{"count", std::to_string(n)}}), 12, p.muted), vspace(10), rows,
                  vspace(8), wrapped(T(zh, text_key::QueueingThemAgainKeeps), 9.5f, p.faint), vspace(16), buttons})
          .width(Length::fill());
  return root::modal_layer(base, 0.66f, msg::BackdropPressed(), card(p, column, 430), 20, true);
}

// ---- window panel layers ----

std::optional<tk::Element> view_settings_layer(const RootViewInput& app, const tk::Element& base) {
  if (open_dialog(app.overlay) != 2) return std::nullopt;
  tk::Element layer = root::modal_layer(base, 0.68f, msg::BackdropPressed(), view_settings(app.root), 16, true);
  if (app.settings.settings_dropdown == 255) return layer;
  return tk::stack({layer, root::backdrop(tk::Color::transparent(), msg::SettingsDropdownClose()), view_dropdown(app.root)})
      .width(Length::fill())
      .height(Length::fill());
}

std::optional<tk::Element> view_apps_layer(const RootViewInput& app, const tk::Element& base) {
  if (!overlay_is<overlay::AppsLauncher>(app.overlay)) return std::nullopt;
  return root::modal_layer(base, 0.45f, msg::AppsLauncherToggle(), view_apps_rail(app.root), 20, true);
}

float window_menu_left(float ax, float W) {
  float limit = std::max(W - 228.0f, 8.0f);
  float x = std::min(ax - 8.0f, limit);
  return std::max(x, 8.0f);
}

std::optional<tk::Element> view_window_menu_layer(const RootViewInput& app, const tk::Element& base) {
  const auto* menu = overlay_as<overlay::TitleMenu>(app.overlay);
  if (!menu) return std::nullopt;
  return root::anchored_popover_layer(base, msg::MenuClose(), view_menu_bar(app.root),
                                      window_menu_left(menu->anchor.x, app.window_size.width), 3);
}

}  // namespace veknative::app
