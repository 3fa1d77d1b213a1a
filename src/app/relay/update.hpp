// Handlers of the mobile access panel: the relay link's tick, disconnect and reconnect, the panel
// itself, and the sign-in form's edits, requests, focus and results. They change the relay record
// and put focus moves and the account requests into the sink; a connect runs on the connector's
// thread and its outcome is polled by the handler of the sign-in tick (account_update.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/state.hpp"
#include "ui/language.hpp"

#define VEK_RELAY_HANDLERS(X) \
  X(RelayStatusTick, relay_status_tick) \
  X(RelayDisconnect, relay_disconnect) \
  X(RelayReconnect, relay_reconnect) \
  X(RelayPanelToggle, relay_panel_toggle) \
  X(RelayPanelClose, relay_panel_close) \
  X(PhoneAuthModeSelected, phone_auth_mode_selected) \
  X(PhoneAuthAccountChanged, phone_auth_account_changed) \
  X(PhoneAuthPasswordChanged, phone_auth_password_changed) \
  X(PhoneAuthConfirmChanged, phone_auth_confirm_changed) \
  X(PhoneAuthInviteChanged, phone_auth_invite_changed) \
  X(PhoneAuthEmailCodeChanged, phone_auth_email_code_changed) \
  X(PhoneAuthSendEmailCode, phone_auth_send_email_code) \
  X(PhoneAuthCaptchaChanged, phone_auth_captcha_changed) \
  X(PhoneAuthNewCaptcha, phone_auth_new_captcha) \
  X(PhoneAuthSubmit, phone_auth_submit) \
  X(PhoneAuthFocusMove, phone_auth_focus_move) \
  X(PhoneAuthFocusNext, phone_auth_focus_next) \
  X(PhoneAuthActivate, phone_auth_activate) \
  X(PhoneAuthRegisterResult, phone_auth_register_result) \
  X(PhoneAuthLoginResult, phone_auth_login_result) \
  X(PhoneAuthCaptchaResult, phone_auth_captcha_result) \
  X(PhoneAuthEmailCodeResult, phone_auth_email_code_result) \
  X(PhoneAuthSessionSaved, phone_auth_session_saved) \
  X(RelayRemembered, relay_remembered)

namespace veknative::relay {
struct RelayConnectRequest;
struct RelayConnection;
}  // namespace veknative::relay

namespace veknative::app::relay_panel {

using toolkit::Task;

#define VEK_DECLARE_RELAY_HANDLER(Kind, fn) Task fn(RelaySlice& state, Context& context, Message& message);
VEK_RELAY_HANDLERS(VEK_DECLARE_RELAY_HANDLER)
#undef VEK_DECLARE_RELAY_HANDLER

// The relay link as the panel shows it.
enum class RelayLinkState : std::uint8_t { SignedOut = 0, Connecting = 1, Online = 2, Failed = 3, Stopped = 4 };
RelayLinkState relay_link_state(const RelaySlice& state);
// Whether the user counts as signed in to the platform account: the window holds a relay
// session (its connection, running or stopped).
bool relay_signed_in(const RelaySlice& state);

// The panel's controls in Tab order for the present state.
enum Focus : std::uint8_t {
  SignInTab = 0,
  RegisterTab = 1,
  AccountField = 2,
  PasswordField = 3,
  ConfirmField = 4,
  InviteField = 5,
  EmailCodeField = 6,
  SendCodeButton = 7,
  CaptchaField = 8,
  NewCaptchaButton = 9,
  SubmitButton = 10,
  CloseButton = 11,
  DisconnectButton = 12,
  ReconnectButton = 13,
  PairingToggle = 14,
};
std::vector<std::uint8_t> focus_order(const RelaySlice& state);
// The widget id of a text field, or none for a button.
std::optional<std::string> focus_widget_id(std::uint8_t focus);

// The captcha request for the form's base URL (the image shown goes, the form marks it loading).
void request_captcha(RelaySlice& state, Context& context);
// Starts the connect of the stored or just signed-in account on the connector's thread.
void start_relay_connect(RelaySlice& state, relay::RelayConnectRequest request);
// The relay's connection record, when one exists.
const relay::RelayConnection* relay_connection(const RelaySlice& state);
// The public base address under which the relay reaches this computer: while the link is online
// and the relay named one, without trailing slashes (with the data plane's scheme when the relay
// gave a bare host); none otherwise.
std::optional<std::string> relay_public_base(const RelaySlice& state);
// Keeps `relay_public_address` and the collaboration service's relay address (remote invitations)
// at that address; true when it changed.
bool follow_relay_public_base(RelaySlice& state, Context& context);
RelayConnector& connector_of(RelaySlice& state);
// A connect whose outcome has not been taken yet.
bool connect_pending(const RelaySlice& state);
RelayLinks& links_of(RelaySlice& state);
// A connect whose outcome was a failure: a session that relay.json no longer holds usable sends
// the form back to sign-in (told it expired only when one was stored); another failure shows why,
// and the link reads failed while relay.json keeps the session.
void relay_connect_failed(RelaySlice& state, const relay::AccountFormMessage& why);
// The account the status page names: the connection's, the form's, else the one relay.json names.
std::string shown_account(const RelaySlice& state);

// The form at start: the start options, then a stored login (which connects at once) or the
// remembered account. With `relay_given` the stored login is left alone.
struct RelayFormStart {
  std::optional<std::string> relay_url, account, password, invite;
  bool relay_given = false;
};
void start_account_form(RelaySlice& state, const RelayFormStart& start);

// Takes the relay that started before the window (the start-up record in the slice) as the
// window's connection when the window works with that record's Host; true when it did. The
// record's client and Host then live as long as the connection.
bool adopt_relay_startup(RelaySlice& state, const std::string& window_host_base);

}  // namespace veknative::app::relay_panel
