#include "app/relay/words.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "app/core/notice.hpp"
#include "app/kit/layers.hpp"
#include "app/relay/texts.hpp"
#include "ui/text_keys/relay.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/texts.hpp"

namespace veknative::app::relay_panel {

namespace {

namespace key = ui::text_key;
using Kind = relay::AccountError::Kind;

// By kind; the kinds whose text carries their payload hold its lead-in (Forbidden shows the
// relay's own message).
constexpr std::array<ui::UiTextKey, 32> kErrorKeys{{
    key::IncorrectAccountNameOr,
    key::RelayRejectedAccountName,
    key::RelayRejectedPasswordToo,
    key::CaptchaCodeIncorrectNew,
    key::CaptchaExpiredNewImage,
    key::PleaseEnterCaptchaCode,
    key::RelayDoesNotUse,
    key::RelayRejectedEmailAddress,
    key::EmailAlreadyHasAccount,
    key::EnterVerificationCodeSent,
    key::EmailVerificationCodeIncorrect,
    key::EmailVerificationCodeExpired,
    key::TooManyCodeRequestsRetry,
    key::RelayDoesNotSupport,
    key::RelayCouldNotDeliver,
    key::EmailDeliveryNotAvailable,
    key::RegistrationDisabledOnRelay,
    key::RelayRequiresInviteCode,
    key::InviteCodeDoesNot,
    key::InviteCodeHasExpired,
    key::InviteCodeHasBeen,
    key::InviteCodeHasAlready,
    key::InviteCodeBeingRedeemed,
    key::AccountHasNoRelay,
    key::AccountNameAlreadyTaken,
    key::RelayAuthenticationServiceTemporarily,
    key::RelayAuthenticationServiceTemporarily,  // Forbidden shows the relay's message instead
    key::TooManyAttemptsWait,
    key::NetworkError,
    key::RelayError,
    key::UnexpectedRelayResponse,
    key::CannotSaveSession,
}};
static_assert(kErrorKeys.size() == static_cast<std::size_t>(Kind::SaveFailed) + 1);

constexpr std::array<ui::UiTextKey, 14> kFormErrorKeys{{
    key::NoRelayConfiguredStart,
    key::ConfiguredRelayURLNot,
    key::OnlyHttpHttpsRelay,
    key::EnterYourAccountName,
    key::AccountNameRule,
    key::EnterYourPassword,
    key::Passwords6128Characters,
    key::TwoPasswordsDoNot,
    key::EnterEmailAddressShould,
    key::SendEmailVerificationCode,
    key::EmailCodeRule,
    key::InviteLinkOrCodeNot,
    key::EnterCharactersShownIn,
    key::CaptchaStillLoadingWait,
}};
static_assert(kFormErrorKeys.size() == static_cast<std::size_t>(relay::AccountFormError::CaptchaNotReady) + 1);

constexpr std::array<ui::UiTextKey, 8> kNoteKeys{{
    key::SignInExpiredSign,
    key::RelayDisconnectedSignIn,
    key::SignInAgainReconnect,
    key::SignInStateLost,
    key::RelayConnectorStoppedUnexpectedly,
    key::EmailChangedWhileCode,
    key::CannotStartRelayConnect,
    key::SignOutFailed,
}};
static_assert(kNoteKeys.size() == static_cast<std::size_t>(relay::AccountNote::SignOutFailed) + 1);

constexpr std::array<ui::UiTextKey, 7> kStageKeys{{
    key::NotConnected,
    key::SigningIn,
    key::Registering,
    key::StartingHostRelay,
    key::LinkingHostToken,
    key::Online,
    key::FailedInline,
}};
static_assert(kStageKeys.size() == relay::ConnectProgress::Failed + 1);

}  // namespace

std::optional<std::string> network_failure_words(std::string_view text, ui::UiLanguage language) {
  // The transport's own words for a name that did not resolve: "Could not resolve host: <name>".
  constexpr std::string_view kUnresolved = "Could not resolve host: ";
  const auto at = text.find(kUnresolved);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(at + kUnresolved.size());
  host = host.substr(0, host.find_first_of(" \t\r\n;,()"));
  if (host.empty()) return std::nullopt;
  return ui::ui_text_fill(language, key::RelayHostNotFound, {{"host", std::string(host)}});
}

std::string account_error_words(const relay::AccountError& e, ui::UiLanguage language) {
  if (e.kind == Kind::Network)
    if (auto worded = network_failure_words(e.text, language)) return *worded;
  const std::string_view lead = ui::ui_text(language, kErrorKeys[static_cast<std::size_t>(e.kind)]);
  switch (e.kind) {
    case Kind::EmailCodeRateLimited:
      if (e.retry_after) return fmt::format("{} {}s", lead, *e.retry_after);
      return std::string(ui::ui_text(language, key::TooManyCodeRequestsWait));
    case Kind::Forbidden: return e.text;
    case Kind::Http: return fmt::format("{} HTTP {}: {}", lead, e.status, e.text);
    case Kind::Network:
    case Kind::UnexpectedResponse:
    case Kind::SaveFailed: return fmt::format("{} {}", lead, e.text);
    default: return std::string(lead);
  }
}

std::string account_form_error_words(relay::AccountFormError error, ui::UiLanguage language) {
  return std::string(ui::ui_text(language, kFormErrorKeys[static_cast<std::size_t>(error)]));
}

std::string account_note_words(relay::AccountNote note, ui::UiLanguage language) {
  return std::string(ui::ui_text(language, kNoteKeys[static_cast<std::size_t>(note)]));
}

std::string connect_problem_text(relay::ConnectRequestProblem problem, ui::UiLanguage language) {
  using P = relay::ConnectRequestProblem;
  switch (problem) {
    case P::NoUrl: return std::string(ui::ui_text(language, key::EnterRelayURLExample));
    case P::InvalidUrl: return std::string(ui::ui_text(language, key::InvalidRelayURLExpected));
    case P::UnsupportedScheme: return std::string(ui::ui_text(language, key::UnsupportedRelayURLScheme));
    case P::NoAccount: return std::string(ui::ui_text(language, key::EnterNorvaleIDAccount));
    case P::LoopbackTrustedHost: return std::string(ui::ui_text(language, key::TrustedHostMustPublic));
  }
  return {};
}

std::string account_message_words(const relay::AccountFormMessage& message, ui::UiLanguage language) {
  if (const auto* e = std::get_if<relay::AccountFormError>(&message)) return account_form_error_words(*e, language);
  if (const auto* e = std::get_if<relay::AccountError>(&message)) return account_error_words(*e, language);
  if (const auto* n = std::get_if<relay::AccountNote>(&message)) return account_note_words(*n, language);
  if (const auto* p = std::get_if<relay::ConnectRequestProblem>(&message)) return connect_problem_text(*p, language);
  if (const auto* d = std::get_if<relay::AccountNoteDetail>(&message)) {
    // The store's reason reads as "could not clear the sign-in state: <reason>" after the note.
    const std::string detail = d->note == relay::AccountNote::SignOutFailed
                                   ? ui::ui_text_fill(language, key::CouldNotClearSign, {{"detail", d->detail}})
                                   : d->detail;
    return account_note_words(d->note, language) + detail;
  }
  return std::get<std::string>(message);
}

std::string connect_stage_words(std::uint8_t stage, ui::UiLanguage language) {
  return std::string(ui::ui_text(language, kStageKeys[std::min<std::size_t>(stage, kStageKeys.size() - 1)]));
}

std::optional<std::string> account_form_error_line(const relay::AccountForm& form, ui::UiLanguage language) {
  if (!form.error) return std::nullopt;
  return account_message_words(*form.error, language);
}

std::optional<std::string> relay_account_status_line(const relay::AccountForm& form, ui::UiLanguage language) {
  auto v = relay::account_form_connect_progress(form);
  if (!v) return std::nullopt;
  std::string text = connect_stage_words(v->stage, language);
  if (v->detail && !v->detail->empty()) text += ": " + *v->detail;
  return text;
}

NoticeText pairing_failure_notice(const PairingFailure& failure) {
  using K = PairingFailure::Kind;
  if (failure.kind == K::RecordNotSaved) return NoticeText(key::NewlyPairedPhoneCould, {{"reason", failure.reason}});
  // A port the service could not listen on reads in Chinese in either language.
  const ui::UiTextKey text = failure.kind == K::PairingPort ? key::CannotListenOnPairing : key::CannotListenOnDiscovery;
  return kept_in(ui::UiLanguage::Chinese,
                 NoticeText(text, {{"port", std::to_string(failure.port)}, {"reason", failure.reason}}));
}

std::string pairing_failure_words(const PairingFailure& failure, ui::UiLanguage language) {
  return pairing_failure_notice(failure).render(language);
}

}  // namespace veknative::app::relay_panel
