#include "app/tickets/texts.hpp"

#include <fmt/format.h>

#include "ui/text_keys/tickets.hpp"
#include "ui/texts.hpp"

namespace veknative::app::tickets_feature {

namespace {

namespace text_key = ui::text_key;

// What an unreadable reply carries: the reason in the interface language, or the service's text.
std::string carried_text(const tickets::TicketsError& e, ui::UiLanguage zh) {
  switch (e.unreadable) {
    case tickets::TicketsError::Unreadable::NotJson:
      return ui::ui_text_fill(zh, text_key::HTTPStatusReplyNot, {{"status", fmt::format("{}", e.status)}});
    case tickets::TicketsError::Unreadable::NoData: return ticket_text(zh, text_key::ReplyHasNoData);
    case tickets::TicketsError::Unreadable::None: break;
  }
  return e.text;
}

}  // namespace

std::string tickets_error_text(const tickets::TicketsError& e, ui::UiLanguage zh) {
  using K = tickets::TicketsError::Kind;
  const auto with = [&](ui::UiTextKey key, std::string detail) { return ui::ui_text_fill(zh, key, {{"detail", std::move(detail)}}); };
  switch (e.kind) {
    case K::NotSignedIn: return ticket_text(zh, text_key::SignInYourPlatform);
    case K::SessionExpired: return ticket_text(zh, text_key::SessionExpiredPleaseSign);
    case K::Forbidden: return with(text_key::NotPermittedDetail, e.text);
    case K::Unavailable: return with(text_key::ServiceUnavailableDetail, e.text);
    case K::Network: return with(text_key::NetworkErrorDetail, e.text);
    case K::BadResponse: return with(text_key::BadResponseDetail, carried_text(e, zh));
  }
  return e.text;
}

}  // namespace veknative::app::tickets_feature
