// The LAN pairing request card: the phone that asks to pair, the time left, the verification code
// both screens show, and Deny or Allow.
#include <fmt/format.h>

#include "app/relay/state.hpp"
#include "app/relay/views.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/relay/messages.hpp"
#include "app/core/window_messages.hpp"
#include "app/kit/view_parts.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/texts.hpp"

namespace veknative::app::relay_panel {

namespace tk = toolkit;
using tk::Align;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

std::optional<tk::Element> view_pairing_request_card(const RelaySlice& relay, const ViewFacts& app,
                                                     const tk::Element& base) {
  if (!relay.pairing_service) return std::nullopt;
  const PairingSnapshot snap = pairing_snapshot(relay.pairing_service);
  if (!snap.pending_request) return std::nullopt;
  const auto& r = *snap.pending_request;
  const auto& p = ui::palette_for(app.appearance == 1);
  const ui::UiLanguage language = app.ui_language;
  tk::Element header =
      tk::row(
          {ui::icon(ui::IconKind::Phone, 16, p.accent),
           tk::text(root::T(language, text_key::ConnectionRequest))
               .size(14)
               .font(tk::Font::named("Inter", 600))
               .color(p.text),
           tk::horizontal_space(),
           tk::text(fmt::format("{} {}", ui::ui_text(language, text_key::ExpiresIn), pairing_countdown(r.remaining)))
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
  tk::Element code =
      tk::container(
          tk::column({tk::text(root::T(language, text_key::VerificationCode)).size(9.5f).color(p.faint),
                      root::vspace(4), tk::text(r.verification_code).size(24).font(tk::Font::mono()).color(p.text)}))
          .width(Length::fill())
          .padding(tk::Padding(10, 12))
          .style(code_style);
  tk::Element buttons = tk::row({tk::horizontal_space(),
                                 ui::text_button(p, root::T(language, text_key::Deny), false,
                                                 root::M(msg::PairingRequestDeny(r.request_id))),
                                 ui::text_button_wide(p, root::T(language, text_key::Allow), false,
                                                      root::M(msg::PairingRequestApprove(r.request_id)))})
                            .spacing(8)
                            .align_items(Align::Centre)
                            .width(Length::fill());
  tk::Element column =
      tk::column({header, root::vspace(10), ui::divider_h(p), root::vspace(12),
                  root::wrapped_text(fmt::format("{} ({}) {}", r.device_name, r.platform,
                                                 ui::ui_text(language, text_key::WantsConnectComputer)),
                                     12, p.muted),
                  root::vspace(14), code, root::vspace(8),
                  root::wrapped_text(root::T(language, text_key::YourPhoneShowsSame), 9.5f, p.faint), root::vspace(16),
                  buttons})
          .width(Length::fill());
  return root::modal_layer(base, ui::kDialogScrimAlpha, msg::BackdropPressed(), root::dialog_card(p, column, 400),
                           ui::kModalMargin, true);
}

}  // namespace veknative::app::relay_panel
