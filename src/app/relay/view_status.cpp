#include <algorithm>

#include <fmt/format.h>

#include "app/relay/messages.hpp"
#include "app/relay/update.hpp"
#include "app/relay/views.hpp"
#include "app/relay/words.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/pictures.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/texts.hpp"
#include "ui/text_keys/relay.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/settings.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/unplaced.hpp"

#include "app/relay/view_parts.hpp"

// The status page of a signed-in relay link: the relay box, the last error, the window's hint,
// the LAN pairing block, and Disconnect or Reconnect.

namespace veknative::app::relay_panel::parts {

namespace text_key = ui::text_key;
using tk::Align;
using tk::Length;

namespace {

tk::Element detail_row(const ui::Palette& p, std::string label, std::string value, bool mono, tk::Color c) {
  auto v = tk::text(std::move(value))
               .size(10.5f)
               .line_height(1.3f)
               .color(c)
               .width(Length::fill())
               .wrapping(tk::Wrapping::WordOrGlyph);
  if (mono) v.font(tk::Font::mono());
  return tk::row({tk::container(tk::text(std::move(label)).size(10).line_height(1.3f).color(p.faint))
                      .width(Length::fixed(76)),
                  v})
      .spacing(8)
      .width(Length::fill());
}

}  // namespace

std::string_view status_line(RelayLinkState link, ui::UiLanguage language) {
  switch (link) {
    case RelayLinkState::Connecting: return ui::ui_text(language, ui::text_key::EstablishingRelayLinkPhone);
    case RelayLinkState::Online: return ui::ui_text(language, ui::text_key::ComputerDiscoverableSignIn);
    case RelayLinkState::Failed: return ui::ui_text(language, ui::text_key::RelayLinkFailedRetry);
    default: return ui::ui_text(language, ui::text_key::RelayDisconnectedManuallyReconnect);
  }
}

StatusRows status_rows(const RelaySlice& s, ui::UiLanguage language) {
  StatusRows out;
  const RelaySummary sum = relay_summary(s, language, relay::unix_now());
  out.rows.emplace_back(std::string(ui::ui_text(language, ui::text_key::Account)),
                        sum.account.empty() ? "—" : sum.account);
  out.rows.emplace_back(
      std::string(ui::ui_text(language, ui::text_key::HostID)),
      sum.host_id.value_or(std::string(ui::ui_text(language, ui::text_key::AssignedAfterRelayRegisters))));
  out.last_error = sum.last_error;
  if (!relay_connection(s)) return out;
  if (sum.slug) out.rows.emplace_back(std::string(ui::ui_text(language, ui::text_key::SlugRelay)), *sum.slug);
  if (sum.trusted_host)
    out.rows.emplace_back(std::string(ui::ui_text(language, ui::text_key::TrustedHost)), *sum.trusted_host);
  out.rows.emplace_back(std::string(ui::ui_text(language, ui::text_key::Heartbeat)), sum.heartbeat_line);
  out.note = sum.window_hint;
  return out;
}

// The LAN pairing section of the status page: its header with the state badge, and while unfolded

namespace {

// the code with its countdown and the paired phones (or why phones cannot pair).
struct LanBadge {
  ui::UiTextKey text;
  tk::Color c;
};

LanBadge lan_badge(const PairingSnapshot& snap, const ui::Palette& p) {
  if (!snap.running) return {ui::text_key::Unavailable, p.red};
  if (!snap.lan_available) return {ui::text_key::LoopbackOnly, p.amber};
  return {ui::text_key::EnabledRelay, p.green};
}

// Why the service does not listen, worded from its failure; a service that names none shows its
// own text, or "unknown error".
std::string lan_unavailable_text(const PairingSnapshot& snap, ui::UiLanguage language) {
  std::string why = snap.failure      ? pairing_failure_words(*snap.failure, language)
                    : snap.last_error ? *snap.last_error
                                      : std::string(ui::ui_text(language, ui::text_key::UnknownError));
  return std::string(ui::ui_text(language, ui::text_key::LANPairingUnavailable)) + " " + why;
}

// A failure of the running service: a newly paired phone that could not be saved, named in
// Chinese in either language.
std::optional<std::string> lan_running_failure(const PairingSnapshot& snap, ui::UiLanguage language) {
  if (!snap.failure || snap.failure->kind != PairingFailure::Kind::RecordNotSaved) return std::nullopt;
  return kept_in(ui::UiLanguage::Chinese,
                 NoticeText(ui::text_key::CannotSavePairingRecord, {{"reason", snap.failure->reason}}))
      .render(language);
}

// A port failure is tried again when the user asks, once the port is free.
bool lan_retry_offered(const PairingSnapshot& snap) {
  return !snap.running && snap.failure && snap.failure->kind != PairingFailure::Kind::RecordNotSaved;
}

std::string seen_text(const PairedPhone& d, ui::UiLanguage language) {
  if (d.last_seen_at == 0) return std::string(ui::ui_text(language, ui::text_key::NeverReconnected));
  return std::string(ui::ui_text(language, ui::text_key::SeenRelay)) + " " +
         ui::relative_time(static_cast<double>(d.last_seen_at) * 1000.0, language);
}

tk::Element paired_row(const ui::Palette& p, const PairedPhone& d, ui::UiLanguage language) {
  auto remove = tk::button(tk::container(tk::text(std::string(ui::ui_text(language, ui::text_key::Remove)))
                                             .size(9)
                                             .color(p.faint)
                                             .wrapping(tk::Wrapping::None))
                               .height(Length::fill())
                               .align_y(Align::Centre))
                    .on_press(M(msg::PairingDeviceRemove(d.device_id)))
                    .height(Length::fixed(20))
                    .padding(tk::Padding(0, 6))
                    .style([p](const tk::Theme&, tk::ButtonStatus st) {
                      tk::ButtonStyle b;
                      b.background = st == tk::ButtonStatus::Hovered ? p.hover : tk::Color::transparent();
                      b.text_color = p.faint;
                      b.border = tk::Border::rounded(6).with(p.divider, 1);
                      return b;
                    });
  return tk::row({tk::text(d.name).size(10).line_height(1.3f).color(p.muted).wrapping(tk::Wrapping::None),
                  tk::text(d.platform + " · " + seen_text(d, language))
                      .size(9)
                      .line_height(1.3f)
                      .color(p.faint)
                      .wrapping(tk::Wrapping::None),
                  tk::horizontal_space(), remove})
      .spacing(6)
      .align_items(Align::Centre)
      .height(Length::fixed(22))
      .width(Length::fill());
}

// The wrong codes the pairing service counted, with where the latest came from.
std::string lockout_text(const PairingSnapshot& snap, ui::UiLanguage language, ui::UiTextKey key) {
  return ui::ui_text_fill(
      language, key,
      {{"count", std::to_string(snap.failed_claims)}, {"address", snap.last_failed_address.value_or("—")}});
}

// The height of the wrong-code notice above the code row, matching `lan_block`.
float lockout_height(const PairingSnapshot& snap, ui::UiLanguage language);

tk::Element lan_block(const RelaySlice& s, const PairingSnapshot& snap, ui::UiLanguage language, const ui::Palette& p) {
  const bool focused = s.phone_auth_focus == PairingToggle;
  const LanBadge badge = lan_badge(snap, p);
  auto head =
      tk::button(tk::row({ui::icon(ui::IconKind::Phone, 13, focused ? p.accent : p.muted),
                          tk::text(std::string(ui::ui_text(language, ui::text_key::LANPairing)))
                              .size(10.5f)
                              .font(tk::Font::named("Inter", 600))
                              .color(p.text)
                              .wrapping(tk::Wrapping::None),
                          tk::horizontal_space(),
                          tk::container(tk::text(std::string(ui::ui_text(language, badge.text)))
                                            .size(9)
                                            .line_height(1.3f)
                                            .color(badge.c)
                                            .wrapping(tk::Wrapping::None))
                              .padding(tk::Padding(2, 7))
                              .style(box(badge.c.scale_alpha(ui::kTintFillAlpha),
                                         badge.c.scale_alpha(ui::kTintBorderAlpha), ui::kPillRadius)),
                          ui::icon(s.pairing_requests_open ? ui::IconKind::ChevronUp : ui::IconKind::ChevronDown, 12,
                                   focused ? p.accent : p.faint)})
                     .spacing(6)
                     .align_items(Align::Centre)
                     .height(Length::fill())
                     .width(Length::fill()))
          .on_press(M(msg::PairingPanelToggle()))
          .height(Length::fixed(22))
          .padding(tk::Padding(0, 6))
          .width(Length::fill())
          .style([p, focused](const tk::Theme&, tk::ButtonStatus st) {
            return quiet_look(p, focused, st == tk::ButtonStatus::Hovered, 6, p.text);
          });
  tk::Flex col = tk::column({head}).width(Length::fill());
  if (!s.pairing_requests_open) return col;
  col.push(gap(6));
  if (!snap.running) {
    col.push(words(lan_unavailable_text(snap, language), 9.5f, p.red));
    if (lan_retry_offered(snap)) {
      col.push(gap(6));
      col.push(tk::row({tk::horizontal_space(), ui::text_button(p, std::string(ui::ui_text(language, text_key::Retry)),
                                                                false, M(msg::PairingRestart()))})
                   .width(Length::fill()));
    }
    return col;
  }
  if (!snap.lan_available) {
    col.push(words(std::string(ui::ui_text(language, ui::text_key::HostNotListeningOn)), 9.5f, p.amber));
    return col;
  }
  col.push(words(std::string(ui::ui_text(language, ui::text_key::PhoneAndComputerOn)), 9.5f, p.faint));
  col.push(gap(8));
  if (auto failed = lan_running_failure(snap, language)) {
    col.push(words(*failed, 9.5f, p.red));
    col.push(gap(8));
  }
  if (snap.code_locked) {
    // Guessed at from the network: no code pairs until the user makes a new one here.
    col.push(words(lockout_text(snap, language, text_key::PairingByCodeLocked), 9.5f, p.red));
    col.push(gap(6));
    col.push(tk::row({tk::horizontal_space(), ui::text_button(p, std::string(ui::ui_text(language, text_key::NewCode)),
                                                              false, M(msg::PairingCodeRenew()))})
                 .width(Length::fill()));
  } else if (snap.failed_claims > 0) {
    col.push(words(lockout_text(snap, language, text_key::CountWrongPairingCodes), 9.5f, p.amber));
  }
  if (snap.code_locked || snap.failed_claims > 0) col.push(gap(8));
  tk::Flex code = tk::row().spacing(8).align_items(Align::Centre).height(Length::fixed(30)).width(Length::fill());
  if (snap.code) {
    code.push(tk::text(*snap.code).size(21).font(tk::Font::mono()).color(p.text).wrapping(tk::Wrapping::None));
    code.push(tk::horizontal_space());
    code.push(
        tk::text(std::string(ui::ui_text(language, ui::text_key::ExpiresIn)) + " " + countdown(snap.code_time_left))
            .size(9.5f)
            .color(p.faint)
            .wrapping(tk::Wrapping::None));
    code.push(tk::text(std::string(ui::ui_text(language, ui::text_key::AutoRefreshes)))
                  .size(9)
                  .color(p.faint)
                  .wrapping(tk::Wrapping::None));
  } else if (!snap.code_locked) {
    code.push(tk::text(std::string(ui::ui_text(language, ui::text_key::PreparingPairingCode)))
                  .size(10)
                  .color(p.faint)
                  .wrapping(tk::Wrapping::None));
    code.push(tk::horizontal_space());
  }
  col.push(code);
  col.push(gap(10));
  col.push(tk::text(std::string(ui::ui_text(language, ui::text_key::PairedPhones)))
               .size(9.5f)
               .color(p.faint)
               .wrapping(tk::Wrapping::None));
  const auto& phones = snap.paired_devices;
  for (std::size_t i = 0; i < phones.size() && i < 3; ++i) col.push(paired_row(p, phones[i], language));
  if (phones.size() > 3)
    col.push(tk::text(fmt::format("+{}", phones.size() - 3)).size(8.5f).color(p.faint).wrapping(tk::Wrapping::None));
  if (phones.empty()) {
    col.push(gap(4));
    col.push(words(std::string(ui::ui_text(language, ui::text_key::NoPairedPhonesYet)), 9.5f, p.faint));
  }
  return col;
}

}  // namespace

tk::Element status_page(const RelaySlice& s, ui::UiLanguage language, const ui::Palette& p) {
  const auto link = relay_link_state(s);
  const auto focused = [&](std::uint8_t i) { return s.phone_auth_focus == i; };
  tk::Flex col = tk::column().width(Length::fill());
  col.push(header(p, language, link, focused(CloseButton)));
  col.push(gap(10));
  col.push(ui::divider_h(p));
  col.push(gap(10));
  col.push(words(std::string(status_line(link, language)), 10.5f, p.muted));
  col.push(gap(10));
  const StatusRows r = status_rows(s, language);
  tk::Flex rows = tk::column().spacing(6).width(Length::fill());
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    const bool mono = i == 1 || r.rows[i].first == std::string(ui::ui_text(language, ui::text_key::SlugRelay)) ||
                      r.rows[i].first == std::string(ui::ui_text(language, ui::text_key::TrustedHost));
    const bool faint = r.rows[i].first == std::string(ui::ui_text(language, ui::text_key::TrustedHost)) ||
                       r.rows[i].first == std::string(ui::ui_text(language, ui::text_key::Heartbeat));
    rows.push(detail_row(p, r.rows[i].first, r.rows[i].second, mono, faint ? p.faint : p.muted));
  }
  col.push(tk::container(rows).padding(10).width(Length::fill()).style(box(p.sunken, p.divider, 9)));
  if (r.last_error) {
    col.push(gap(10));
    col.push(error_callout(p, std::string(ui::ui_text(language, ui::text_key::LastError)) + " " + *r.last_error));
  }
  col.push(gap(10));
  col.push(ui::divider_h(p));
  col.push(gap(10));
  col.push(words(std::string(ui::ui_text(language, ui::text_key::MobileAppSignsIn)), 9.5f, p.faint));
  if (r.note) {
    col.push(gap(8));
    col.push(words(*r.note, 9.5f, p.faint));
  }
  if (s.pairing_service) {
    col.push(gap(12));
    col.push(ui::divider_h(p));
    col.push(gap(12));
    col.push(lan_block(s, pairing_snapshot(s.pairing_service), language, p));
  }
  col.push(gap(12));
  tk::Flex buttons = tk::row().spacing(8).align_items(Align::Centre).width(Length::fill());
  if (link == RelayLinkState::Failed || link == RelayLinkState::Stopped)
    buttons.push(ui::text_button_wide(p, std::string(ui::ui_text(language, ui::text_key::ReconnectShared)),
                                      focused(ReconnectButton), M(msg::RelayReconnect())));
  else if (relay_connection(s))
    buttons.push(ui::text_button(p, std::string(ui::ui_text(language, ui::text_key::DisconnectRelay)),
                                 focused(DisconnectButton), M(msg::RelayDisconnect())));
  buttons.push(tk::horizontal_space());
  buttons.push(ui::text_button(p, std::string(ui::ui_text(language, ui::text_key::Close)), focused(CloseButton),
                               M(msg::RelayPanelClose())));
  col.push(buttons);
  return col;
}

namespace {

float lockout_height(const PairingSnapshot& snap, ui::UiLanguage language) {
  if (snap.code_locked)
    return text_height(lockout_text(snap, language, text_key::PairingByCodeLocked), 9.5f) + 6 + 24 + 8;
  if (snap.failed_claims > 0)
    return text_height(lockout_text(snap, language, text_key::CountWrongPairingCodes), 9.5f) + 8;
  return 0;
}

}  // namespace

float lan_block_height(const RelaySlice& s, const PairingSnapshot& snap, ui::UiLanguage language) {
  float h = 22;
  if (!s.pairing_requests_open) return h;
  h += 6;
  if (!snap.running)
    return h + text_height(lan_unavailable_text(snap, language), 9.5f) + (lan_retry_offered(snap) ? 6 + 24 : 0);
  if (!snap.lan_available)
    return h + text_height(std::string(ui::ui_text(language, ui::text_key::HostNotListeningOn)), 9.5f);
  h += text_height(std::string(ui::ui_text(language, ui::text_key::PhoneAndComputerOn)), 9.5f) + 8 + 30 + 10 + 13 +
       lockout_height(snap, language);
  if (auto failed = lan_running_failure(snap, language)) h += text_height(*failed, 9.5f) + 8;
  const auto n = snap.paired_devices.size();
  h += 22.0f * static_cast<float>(std::min<std::size_t>(n, 3));
  if (n > 3) h += 12;
  if (n == 0) h += 4 + text_height(std::string(ui::ui_text(language, ui::text_key::NoPairedPhonesYet)), 9.5f);
  return h;
}

}  // namespace veknative::app::relay_panel::parts
