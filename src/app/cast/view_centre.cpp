// The cast centre page: the remote card of the session this window casts (its page with the
// strokes, page chips, zoom, pen and curtain) and the cast centre card (the service mode chips,
// the lock-screen notice, the live sessions and the displays with their grants). The card's
// controls are disabled while no cast service can be reached.
#include "app/cast/view_centre.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "app/cast/state.hpp"
#include "app/cast/view.hpp"
#include "app/cast/view_canvas.hpp"
#include "app/kit/hub_parts.hpp"
#include "app/apps/messages.hpp"
#include "app/cast/messages.hpp"
#include "app/core/view_queries.hpp"
#include "app/kit/view_parts.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/texts.hpp"
#include "ui/text_keys/apps.hpp"
#include "ui/text_keys/cast.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"

namespace veknative::app::cast_feature {

namespace tk = toolkit;
namespace K = ui::text_key;
using tk::Align;
using tk::Element;
using tk::Length;

using hub::text_of;

namespace {

using root::T;

// A chip: muted text on the sunken surface (the hover surface under the pointer), a border and
// 8 px corners; accent while active (the mode or page in use); disabled without a message.
Element chip_button(const ui::Palette& p, std::string label, bool active, std::optional<Message> m,
                    tk::Padding padding = tk::Padding(4, 10)) {
  const bool enabled = m.has_value();
  const tk::Color ink = active ? ui::readable_text_color(p.accent, p) : enabled ? p.muted : p.faint;
  const ui::Palette pal = p;
  auto b = tk::button(text_of(std::move(label), 11, ink))
               .padding(padding)
               .style([pal, active, enabled](const tk::Theme&, tk::ButtonStatus s) {
                 tk::ButtonStyle st;
                 const bool lit = enabled && (s == tk::ButtonStatus::Hovered || s == tk::ButtonStatus::Pressed);
                 tk::Color fill = active ? pal.accent : lit ? pal.hover : pal.sunken;
                 if (!enabled) fill = fill.scale_alpha(0.6f);
                 st.background = tk::Background(fill);
                 st.border = tk::Border::rounded(ui::kControlRadius).with(active ? pal.accent : pal.border, 1);
                 return st;
               });
  if (m) b.on_press(root::M(std::move(*m)));
  return b;
}

// The card's buttons, muted labels on the control fill with a border: the secondary button
// (Refresh, the lock screen's allowance) and the compact one of the session and display rows,
// a little smaller and lit while pressed too. Without a message the label is faint and inert.
Element card_button(const ui::Palette& p, std::string label, std::optional<Message> m, bool compact) {
  const bool enabled = m.has_value();
  const ui::Palette pal = p;
  auto b = tk::button(text_of(std::move(label), compact ? 11 : 11.5f, enabled ? p.muted : p.faint))
               .padding(compact ? tk::Padding(4, 10) : tk::Padding(5, 10))
               .style([pal, enabled, compact](const tk::Theme&, tk::ButtonStatus s) {
                 tk::ButtonStyle st;
                 const bool lit =
                     enabled && (s == tk::ButtonStatus::Hovered || (compact && s == tk::ButtonStatus::Pressed));
                 st.background = tk::Background(lit ? pal.hover : pal.sunken);
                 st.border = tk::Border::rounded(ui::kControlRadius).with(pal.border, 1);
                 return st;
               });
  if (m) b.on_press(root::M(std::move(*m)));
  return b;
}
Element secondary_button(const ui::Palette& p, std::string label, std::optional<Message> m) {
  return card_button(p, std::move(label), std::move(m), false);
}
Element compact_button(const ui::Palette& p, std::string label, std::optional<Message> m) {
  return card_button(p, std::move(label), std::move(m), true);
}

template <typename Make>
std::optional<Message> when(bool available, Make make) {
  if (!available) return std::nullopt;
  return make();
}

}  // namespace

std::string remaining_time_text(std::uint64_t expires_at, std::uint64_t now) {
  constexpr ui::UiLanguage language = kFixedChinese;
  const TimeLeft left = time_left(expires_at, now);
  if (left.unit == TimeLeft::Unit::Expired) return T(language, K::Expired);
  return ui::ui_text_fill(language, left.unit == TimeLeft::Unit::Seconds ? K::CountSLeft : K::CountMinLeft,
                          {{"count", std::to_string(left.count)}});
}

std::optional<std::string> lock_notice_text(std::uint64_t pending, std::uint64_t accept_until, std::uint64_t now,
                                            bool& button) {
  constexpr ui::UiLanguage language = kFixedChinese;
  button = false;
  if (accept_until > now)
    return ui::ui_text_fill(language, K::CastsPastLockScreen,
                            {{"count", std::to_string(minutes_up(accept_until - now))}});
  if (pending == 0) return std::nullopt;
  button = true;
  return ui::ui_text_fill(language, K::CountCastsHeldBack, {{"count", std::to_string(pending)}});
}

namespace {

Element remote_card(const CastRemoteView& r, const ui::Palette& p, ui::UiLanguage language) {
  tk::Flex col = tk::column().spacing(10).width(Length::fill());
  const std::string page_text = ui::ui_text_fill(
      language, K::PagePagePages, {{"page", std::to_string(r.page)}, {"pages", std::to_string(r.pages)}});
  col.push(tk::row({ui::icon(ui::IconKind::Monitor, 14, p.accent), text_of(T(language, K::CastRemote), 13, p.text),
                    text_of(page_text, 11, p.faint), tk::horizontal_space(),
                    chip_button(p, T(language, K::Curtain), r.curtain, msg::CastRemoteCurtain()),
                    chip_button(p, T(language, K::End), false, msg::CastRemoteEnd())})
               .spacing(10)
               .align_items(Align::Centre)
               .width(Length::fill()));
  tk::BoxStyle frame;
  frame.background = p.background;
  frame.border = tk::Border::rounded(10).with(p.divider, 1);
  Element canvas = tk::canvas(std::make_shared<CastSlideCanvas>(r)).width(Length::fill()).height(Length::fill());
  col.push(tk::container(std::move(canvas)).padding(6).width(Length::fill()).height(Length::fixed(380)).style(frame));
  const long percent = std::lround(double(r.zoom) * 100);
  col.push(tk::row({chip_button(p, T(language, K::Move), !r.annotating, msg::CastRemoteAnnotate(false)),
                    chip_button(p, T(language, K::Annotate), r.annotating, msg::CastRemoteAnnotate(true)),
                    chip_button(p, T(language, K::UndoShared), false, msg::CastRemoteUndo()),
                    chip_button(p, T(language, K::Clear), false, msg::CastRemoteClear()), tk::horizontal_space(),
                    chip_button(p, T(language, K::ZoomOut), false, msg::CastRemoteZoom(r.zoom / 1.25f)),
                    text_of(fmt::format("{}%", percent), 11, p.muted),
                    chip_button(p, T(language, K::ZoomIn), false, msg::CastRemoteZoom(r.zoom * 1.25f)),
                    chip_button(p, T(language, K::ResetCast), false, msg::CastRemoteZoomReset())})
               .spacing(6)
               .align_items(Align::Centre)
               .width(Length::fill()));
  tk::Flex pages =
      tk::row({chip_button(p, "‹", false, msg::CastRemotePageStep(-1))}).spacing(4).align_items(Align::Centre);
  for (std::int32_t n = 1; n <= std::min(r.pages, 12); ++n)
    pages.push(chip_button(p, std::to_string(n), n == r.page, msg::CastRemotePage(n), tk::Padding(4, 9)));
  pages.push(chip_button(p, "›", false, msg::CastRemotePageStep(1)));
  col.push(std::move(pages));
  col.push(text_of(T(language, K::DragMoveHoldDraw), 10, p.faint));
  if (r.annotation_error) col.push(text_of(*r.annotation_error, 10.5f, p.red).wrapping(tk::Wrapping::WordOrGlyph));
  return tk::container(std::move(col))
      .padding(12)
      .width(Length::fill())
      .style(ui::panel_box(p.hover, p.divider, ui::kCardRadius));
}

}  // namespace

Element view_cast_centre(const CastCentreData& data, const CastRemoteView* remote, const ui::Palette& p,
                         ui::UiLanguage language, std::uint64_t now) {
  const bool on = data.service_available;
  tk::Flex card = tk::column().spacing(8).width(Length::fill());
  card.push(
      tk::row({text_of(T(language, K::CastCentre), 13, p.text), tk::horizontal_space(),
               secondary_button(p, T(language, K::RefreshShared), when(on, [] { return msg::CastCentreRefresh(); }))})
          .align_items(Align::Centre)
          .width(Length::fill()));
  if (!on) {
    card.push(text_of(std::string(ui::ui_text(language, ui::text_key::CastServiceNotAvailable)), 10.5f, p.amber)
                  .wrapping(tk::Wrapping::WordOrGlyph));
  }
  // Off, LAN only, Relay only, LAN + relay.
  constexpr std::pair<std::uint8_t, ui::UiTextKey> kModes[] = {
      {0, K::OffShared}, {1, K::LANOnly}, {2, K::RelayOnly}, {3, K::LANRelay}};
  tk::Flex modes = tk::row({text_of(T(language, K::CastService), 11, p.muted)}).spacing(6).align_items(Align::Centre);
  for (auto [mode, key] : kModes)
    modes.push(chip_button(p, T(language, key), data.service_mode == mode,
                           when(on, [mode = mode] { return msg::CastServiceModeSet(mode); })));
  card.push(std::move(modes));
  if (data.service_mode == 0) card.push(text_of(T(language, K::CastingOffPhonesAnd), 10, p.faint));

  bool allow_button = false;
  if (auto notice = lock_notice_text(data.locked_refusals, data.allowed_until, now, allow_button)) {
    tk::Flex row = tk::row({ui::icon(ui::IconKind::Info, 13, p.accent), text_of(std::move(*notice), 11, p.text)})
                       .spacing(8)
                       .align_items(Align::Centre);
    if (allow_button)
      row.push(secondary_button(p, T(kFixedChinese, K::Allow15Minutes),
                                when(on, [] { return msg::CastAllowWhileLocked(); })));
    card.push(std::move(row));
  }

  card.push(text_of(T(language, K::SessionsApps), 11, p.faint));
  if (data.sessions.empty()) card.push(text_of(T(language, K::NoLiveSessions), 11, p.faint));
  for (const auto& s : data.sessions) {
    std::string targets;
    for (const auto& t : s.targets) targets += (targets.empty() ? "" : ", ") + t;
    card.push(
        tk::row({text_of(s.deck.title, 12, p.text),
                 text_of(fmt::format("{}/{}", s.page, s.deck.pages), 11, p.faint).font(tk::Font::mono()),
                 text_of(std::move(targets), 10, p.faint),
                 text_of(ui::ui_text_fill(kFixedChinese, K::ControlledByName, {{"name", s.controller}}), 10, p.faint),
                 compact_button(p, T(language, K::End), when(on, [&s] { return msg::CastSessionEnd(s.id); }))})
            .spacing(8)
            .align_items(Align::Centre));
  }

  // Devices that asked to sign in by QR code, waiting for the owner.
  card.push(text_of(T(language, K::DeviceSignIns), 11, p.faint));
  if (data.sign_ins.empty()) card.push(text_of(T(language, K::NoDeviceWaitingSign), 11, p.faint));
  for (const auto& s : data.sign_ins) {
    card.push(
        tk::row(
            {text_of(s.name, 12, p.text), text_of(s.platform, 10, p.faint),
             text_of(ui::ui_text_fill(language, K::CodeCode, {{"code", s.user_code}}), 11, p.text)
                 .font(tk::Font::mono()),
             text_of(remaining_time_text(s.expires_at, now), 10, p.faint),
             compact_button(p, T(language, K::Approve), when(on, [&s] { return msg::CastSignInApprove(s.user_code); })),
             compact_button(p, T(language, K::Refuse), when(on, [&s] { return msg::CastSignInRefuse(s.user_code); }))})
            .spacing(8)
            .align_items(Align::Centre));
  }

  card.push(text_of(T(language, K::Displays), 11, p.faint));
  if (data.displays.empty()) card.push(text_of(T(language, K::NoDisplaysRegisteredYet), 11, p.faint));
  for (const auto& d : data.displays) {
    const std::string state = T(kFixedChinese, !d.online ? K::Offline : d.busy ? K::Casting : K::Available);
    const CastGrant* grant = nullptr;
    for (const auto& g : data.grants)
      if (g.display_id == d.id) {
        grant = &g;  // the first one counts
        break;
      }
    // A code whose guesses are spent takes no claim: the owner revokes it and opens a new grant.
    Element button =
        grant ? compact_button(p,
                               fmt::format("{} · {} · {}", grant->code,
                                           grant->code_locked ? std::string(T(language, K::CodeLockedTooMany))
                                                              : remaining_time_text(grant->expires_at, now),
                                           T(language, K::Revoke)),
                               when(on, [grant] { return msg::CastGrantRevoke(grant->id); }))
              : compact_button(p, T(language, K::Grant15Min), when(on, [&d] { return msg::CastGrantOpen(d.id); }));
    card.push(tk::row({text_of(d.name, 12, p.text), text_of(d.id, 10, p.faint).font(tk::Font::mono()),
                       text_of(state, 10, d.online ? p.accent : p.faint), std::move(button)})
                  .spacing(8)
                  .align_items(Align::Centre));
  }
  Element centre = tk::container(std::move(card))
                       .padding(12)
                       .width(Length::fill())
                       .style(ui::panel_box(p.surface, p.border, ui::kCardRadius));
  if (!remote) return centre;
  return tk::column({remote_card(*remote, p, language), std::move(centre)}).spacing(12).width(Length::fill());
}

Element view_cast_centre_page(const CastSlice& cast, const ui::Palette& p, ui::UiLanguage language, std::uint64_t now) {
  // Before the first refresh the card shows the service's defaults.
  static const CastCentreData nothing;
  return view_cast_centre(cast.cast_snapshot ? *cast.cast_snapshot : nothing,
                          cast.cast_remote ? &*cast.cast_remote : nullptr, p, language, now);
}

Element view_cast_centre_apps_page(const CastSlice& cast, const ViewFacts& facts) {
  const auto& p = ui::palette_for(facts.appearance == 1);
  const ui::UiLanguage language = facts.ui_language;
  return hub::apps_page_frame(p, language, ui::IconKind::Monitor, K::CastCentre, K::LiveSessions,
                              view_cast_centre_page(cast, p, language, unix_seconds_now(facts.root)), msg::AppsClose());
}

}  // namespace veknative::app::cast_feature
