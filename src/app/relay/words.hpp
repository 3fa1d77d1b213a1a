// The relay account form's codes in the interface language: its checks' failures, the relay's
// account errors, the notes beside the flow and the connect's stages; and LAN pairing's failures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "relay/account_form.hpp"
#include "ui/language.hpp"

namespace veknative::app {
struct PairingFailure;
struct NoticeText;
}  // namespace veknative::app

namespace veknative::app::relay_panel {

std::string account_error_words(const relay::AccountError& error, ui::UiLanguage language);
// A network failure whose cause the window can say in its language (a relay name that did not
// resolve: the computer is likely offline); none for the others, which show the transport's text.
std::optional<std::string> network_failure_words(std::string_view text, ui::UiLanguage language);
std::string account_form_error_words(relay::AccountFormError error, ui::UiLanguage language);
std::string account_note_words(relay::AccountNote note, ui::UiLanguage language);
// What is wrong with a connect request, as the window says it.
std::string connect_problem_text(relay::ConnectRequestProblem problem, ui::UiLanguage language);
std::string account_message_words(const relay::AccountFormMessage& message, ui::UiLanguage language);
// "not connected", "signing in…", ... "failed".
std::string connect_stage_words(std::uint8_t stage, ui::UiLanguage language);
// The form's error line; none while it shows none.
std::optional<std::string> account_form_error_line(const relay::AccountForm& form, ui::UiLanguage language);
// The connect's status line ("starting Host…: relay-data.example:443"): only while connecting.
std::optional<std::string> relay_account_status_line(const relay::AccountForm& form, ui::UiLanguage language);

// Why LAN pairing cannot go on: the port it could not listen on, or the phone it could not save,
// with the system's reason.
NoticeText pairing_failure_notice(const PairingFailure& failure);
std::string pairing_failure_words(const PairingFailure& failure, ui::UiLanguage language);

}  // namespace veknative::app::relay_panel
