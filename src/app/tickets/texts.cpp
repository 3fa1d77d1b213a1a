#include "app/tickets/texts.hpp"

#include <fmt/format.h>

#include "ui/text_keys/tickets.hpp"
#include "ui/texts.hpp"

namespace veknative::app::tickets_feature {

namespace {

namespace text_key = ui::text_key;

// What an unreadable reply carries: the reason, or the service's text.
NoticeText carried_text(const tickets::TicketsError& e) {
  switch (e.unreadable) {
    case tickets::TicketsError::Unreadable::NotJson:
      return NoticeText(text_key::HTTPStatusReplyNot, {{"status", fmt::format("{}", e.status)}});
    case tickets::TicketsError::Unreadable::NoData: return NoticeText(text_key::ReplyHasNoData);
    case tickets::TicketsError::Unreadable::None: break;
  }
  return NoticeText(e.text);
}

}  // namespace

NoticeText tickets_error_notice(const tickets::TicketsError& e) {
  using K = tickets::TicketsError::Kind;
  const auto with = [](ui::UiTextKey key, NoticeText detail) {
    return NoticeText(key).with("detail", std::move(detail));
  };
  switch (e.kind) {
    case K::NotSignedIn: return NoticeText(text_key::SignInYourPlatform);
    case K::SessionExpired: return NoticeText(text_key::SessionExpiredPleaseSign);
    case K::Forbidden: return with(text_key::NotPermittedDetail, e.text);
    case K::Unavailable: return with(text_key::ServiceUnavailableDetail, e.text);
    case K::Network: return with(text_key::NetworkErrorDetail, e.text);
    case K::BadResponse: return with(text_key::BadResponseDetail, carried_text(e));
  }
  return NoticeText(e.text);
}

std::string tickets_error_text(const tickets::TicketsError& e, ui::UiLanguage language) {
  return tickets_error_notice(e).render(language);
}

}  // namespace veknative::app::tickets_feature
