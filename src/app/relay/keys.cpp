// The relay's keys: the relay panel's focus and the connection request's Escape.
#include "app/core/view_queries.hpp"
#include "app/kit/layers.hpp"
#include "app/relay/update_entries.hpp"

namespace veknative::app::relay_panel {

KeyAnswer relay_panel_key(const RelaySlice& s, const KeyPress& press, KeyContext& context) {
  if (!overlay_is<overlay::RelayPanel>(context.facts.overlay)) return KeyAnswer::not_mine();
  if (press.key.is(toolkit::NamedKey::Tab))
    return KeyAnswer::by(context, msg::PhoneAuthFocusMove((press.modifiers & toolkit::kShift) != 0));
  if (press.key.is(toolkit::NamedKey::Enter) && s.phone_auth_focus) {
    const std::uint8_t f = *s.phone_auth_focus;
    const bool text_field = (f >= 2 && f <= 6) || f == 8;
    if (!text_field) return KeyAnswer::by(context, msg::PhoneAuthActivate());
  }
  return KeyAnswer::not_mine();
}

KeyAnswer pairing_request_key(const RelaySlice& s, const KeyPress& press, KeyContext& context) {
  if (!press.key.is(toolkit::NamedKey::Escape)) return KeyAnswer::not_mine();
  if (body_dialog_shown(context.facts.root) != BodyDialog::PairingRequest) return KeyAnswer::not_mine();
  return dialog_key(context, press, std::nullopt,
                    msg::PairingRequestDeny(pairing_snapshot(s.pairing_service).pending_request->request_id));
}

}  // namespace veknative::app::relay_panel
