#include "app/relay/update.hpp"

#include <algorithm>

#include "app/core/store_write.hpp"
#include "app/core/tasks.hpp"
#include "app/relay/links.hpp"
#include "app/guest_room/messages.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/payloads.hpp"
#include "app/relay/texts.hpp"
#include "base/text.hpp"

namespace veknative::app::relay_panel {

namespace {

using relay::AccountError;
using AccountTask = Result<relay::AuthReply, relay::AccountError>;

template <MessageKind K>
auto& payload(Message& m) {
  return m.get<K>();
}

bool is_text_field(std::uint8_t f) { return (f >= AccountField && f <= EmailCodeField) || f == CaptchaField; }

void focus(RelaySlice& s, Context& c, std::uint8_t f) {
  s.phone_auth_focus = f;
  if (auto id = focus_widget_id(f)) c.effects.task(toolkit::focus(*id));
}

void focus_field_of(RelaySlice& s, Context& c, const AccountError& e) {
  auto id = relay::account_error_focus(e);
  if (!id) return;
  if (*id == relay::kAccountFieldId)
    focus(s, c, AccountField);
  else if (*id == relay::kEmailCodeFieldId)
    focus(s, c, EmailCodeField);
  else
    focus(s, c, InviteField);
}

AccountError task_failure(std::string text) { return AccountError::of(AccountError::Kind::Network, std::move(text)); }

}  // namespace

void request_captcha(RelaySlice& s, Context& c) {
  s.captcha_image.reset();
  relay::account_form_captcha_loading(s.account_form);
  c.effects.task(run_blocking(
      [base = relay::account_form_base_url(s.account_form)]() -> Message {
        auto r = relay::request_captcha(base);
        return msg::PhoneAuthCaptchaResult(std::move(r));
      },
      "captcha task: {}",
      [](std::string why) {
        return Message(msg::PhoneAuthCaptchaResult(
            Result<relay::CaptchaChallenge, AccountError>(err(task_failure(std::move(why))))));
      }));
}

namespace {

void request_email_code(RelaySlice& s, Context& c, std::string address) {
  c.effects.task(run_blocking(
      [base = relay::account_form_base_url(s.account_form), address]() -> Message {
        auto r = relay::request_email_code(base, address);
        return msg::PhoneAuthEmailCodeResult(EmailCodeResult{address, std::move(r)});
      },
      "email-code task: {}",
      [address](std::string why) {
        return Message(msg::PhoneAuthEmailCodeResult(EmailCodeResult{
            address, Result<relay::EmailCodeReceipt, AccountError>(err(task_failure(std::move(why))))}));
      }));
}

// The next step of the flow for the phase it is in now.
void run_account_step(RelaySlice& s, Context& c) {
  auto& form = s.account_form;
  switch (form.flow.phase) {
    case relay::AuthFlowPhase::Registering:
      if (!form.pending) return;
      c.effects.task(run_blocking(
          [p = *form.pending]() -> Message {
            return msg::PhoneAuthRegisterResult(
                relay::register_account(p.base_url, p.account, p.password, p.invite_code, p.email_code));
          },
          "register task: {}",
          [](std::string why) { return Message(msg::PhoneAuthRegisterResult(AccountTask(err(task_failure(why))))); }));
      return;
    case relay::AuthFlowPhase::SigningIn:
      if (!form.pending) return;
      c.effects.task(run_blocking(
          [p = *form.pending]() -> Message {
            return msg::PhoneAuthLoginResult(relay::sign_in_account(p.base_url, p.account, p.password, p.captcha));
          },
          "login task: {}",
          [](std::string why) { return Message(msg::PhoneAuthLoginResult(AccountTask(err(task_failure(why))))); }));
      return;
    case relay::AuthFlowPhase::SavingSession: {
      if (!form.session_reply) {
        form.error = relay::AccountNote::SignInStateLost;
        relay::auth_flow_advance(form.flow, relay::auth_event::ConnectFailed{*form.error});
        return;
      }
      // relay.json is written on the relay's lane; the connect waits for its answer.
      using Saved = std::optional<AccountError>;
      connector_of(s);
      write_store_for<Saved>(
          c.effects, kRelayStore,
          [port = s.connector, base = relay::account_form_base_url(form), reply = *form.session_reply,
           account = form.account]() -> Saved {
            auto saved = port->save_session(base, reply, account);
            return saved ? Saved() : Saved(saved.error());
          },
          [](const Saved& saved) { return saved ? std::optional(saved->text) : std::nullopt; },
          [](Saved saved) { return Message(msg::PhoneAuthSessionSaved(std::move(saved))); },
          [](std::string why) { return Saved(AccountError::of(AccountError::Kind::SaveFailed, std::move(why))); });
      return;
    }
    case relay::AuthFlowPhase::Connecting:
      if (!form.pending) {
        form.error = relay::AccountNote::SignInStateLost;
        relay::auth_flow_advance(form.flow, relay::auth_event::ConnectFailed{*form.error});
        return;
      }
      start_relay_connect(s, {form.pending->base_url, form.pending->account, form.pending->password, ""});
      links_of(s).connect_opens_panel = true;
      return;
    default: return;
  }
}

// Stops the client of the connection and drops nothing; the status copy shows Stopped.
void stop_connection(RelaySlice& s) {
  auto& links = links_of(s);
  if (links.connection) relay::stop_relay_connection(*links.connection);
}

// Forgets the connection; the Host it launched keeps running when the window works with it.
void drop_connection(RelaySlice& s) {
  auto& links = links_of(s);
  stop_connection(s);
  if (links.connection && links.connection->launched && links.window_host &&
      links.window_host->endpoint.base == links.connection->launched->url.base)
    links.kept_host = std::move(links.connection->launched);
  links.connection.reset();
}

Task account_result_handler(RelaySlice& s, Context& c, AccountTask& result, bool registering) {
  auto& form = s.account_form;
  const auto expected = registering ? relay::AuthFlowPhase::Registering : relay::AuthFlowPhase::SigningIn;
  if (form.flow.phase != expected) return Task::none();  // out of turn: dropped
  if (result.ok()) {
    auto next = registering ? relay::account_form_registered(form, std::move(result.value()))
                            : relay::account_form_signed_in(form, std::move(result.value()));
    if (next) run_account_step(s, c);
    return Task::none();
  }
  const AccountError& e = result.error();
  if (relay::account_form_captcha_rejected(form, e)) {
    request_captcha(s, c);
    return Task::none();
  }
  if (registering) {
    relay::account_form_register_failed(form, e);
    focus_field_of(s, c, e);
  } else {
    relay::account_form_sign_in_failed(form, e);
  }
  return Task::none();
}

}  // namespace

// ---- the link ---------------------------------------------------------------------------------

RelayLinks& links_of(RelaySlice& s) {
  if (!s.links) s.links = std::make_shared<RelayLinks>();
  return *s.links;
}

RelayConnector& connector_of(RelaySlice& s) {
  if (!s.connector) s.connector = make_null_relay_connector();
  return *s.connector;
}

const relay::RelayConnection* relay_connection(const RelaySlice& s) {
  return s.links && s.links->connection ? &*s.links->connection : nullptr;
}

bool relay_signed_in(const RelaySlice& s) { return relay_connection(s) != nullptr; }

bool connect_pending(const RelaySlice& s) { return s.links && s.links->connect_rx.has_value(); }

RelayLinkState relay_link_state(const RelaySlice& s) {
  if (s.relay_connecting) return RelayLinkState::Connecting;
  const auto* c = relay_connection(s);
  if (!c) return s.links && s.links->failed_connect ? RelayLinkState::Failed : RelayLinkState::SignedOut;
  if (c->worker && !c->stopped) {
    if (c->status.phase == relay::RelayPhase::Failed) return RelayLinkState::Failed;
    if (c->status.phase == relay::RelayPhase::Online) return RelayLinkState::Online;
    return RelayLinkState::Connecting;
  }
  return c->stopped ? RelayLinkState::Stopped : RelayLinkState::Connecting;
}

namespace {

// Notes what relay.json holds as a connect starts.
void note_stored_session(RelaySlice& s) {
  auto& links = links_of(s);
  auto login = connector_of(s).stored_login();
  links.session_stored = login.has_value();
  if (login && !base::trim_unicode(login->account).empty())
    links.stored_account = std::string(base::trim_unicode(login->account));
  else
    links.stored_account.reset();
}

// The sign-in a failed connect asks for, by the note it came as (see connect_failure_message).
relay::SignInNeed sign_in_need_of(const relay::AccountFormMessage& why) {
  const auto* detail = std::get_if<relay::AccountNoteDetail>(&why);
  if (!detail) return relay::SignInNeed::no;
  if (detail->note == relay::AccountNote::SignInAgain) return relay::SignInNeed::no_session;
  if (detail->note == relay::AccountNote::SignInExpired) return relay::SignInNeed::session_rejected;
  return relay::SignInNeed::no;
}

// The form after the relay asked for a sign-in: "expired" only where a session had been stored or
// the relay rejected one; a profile that never signed in just sees the form.
void reset_for_sign_in(RelaySlice& s, relay::SignInNeed why) {
  auto& links = links_of(s);
  const bool had_session = links.session_stored || why == relay::SignInNeed::session_rejected;
  links.failed_connect.reset();
  // A connection the relay no longer signs in for ends with the form, unless it is online still.
  if (const auto& c = links.connection;
      c && !(c->worker && !c->stopped && c->status.phase == relay::RelayPhase::Online))
    drop_connection(s);
  relay::account_form_reset(
      s.account_form,
      had_session ? std::optional<relay::AccountFormMessage>(relay::AccountNote::SignInExpired) : std::nullopt);
}

}  // namespace

void relay_connect_failed(RelaySlice& s, const relay::AccountFormMessage& why) {
  // The relay client found no session it could use, or the relay kept rejecting the stored one.
  if (const relay::SignInNeed need = sign_in_need_of(why); need != relay::SignInNeed::no) {
    reset_for_sign_in(s, need);
    return;
  }
  auto& form = s.account_form;
  form.error = why;
  relay::auth_flow_advance(form.flow, relay::auth_event::ConnectFailed{why});
  note_stored_session(s);
  auto& links = links_of(s);
  if (links.session_stored) links.failed_connect = why;
}

std::string shown_account(const RelaySlice& s) {
  const auto* c = relay_connection(s);
  std::string account(base::trim_unicode(c ? c->request.account : s.account_form.account));
  if (account.empty() && s.links && s.links->stored_account) account = *s.links->stored_account;
  return account;
}

void start_relay_connect(RelaySlice& s, relay::RelayConnectRequest request) {
  auto& links = links_of(s);
  s.relay_connecting = true;
  links.failed_connect.reset();
  note_stored_session(s);
  // A connect still in flight is abandoned: its outcome is dropped when it arrives.
  ++links.connect_generation;
  links.connect_opens_panel = false;
  links.connect_rx = connector_of(s).connect(std::move(request), s.account_form.progress, links.window_host);
}

std::vector<std::uint8_t> focus_order(const RelaySlice& s) {
  std::vector<std::uint8_t> order;
  const auto link = relay_link_state(s);
  if (link != RelayLinkState::SignedOut) {
    if (s.pairing_service) order.push_back(PairingToggle);
    // The buttons the status page draws: Reconnect after a failure or a stop, Disconnect while a
    // connection exists (a first connect still running has neither).
    if (link == RelayLinkState::Failed || link == RelayLinkState::Stopped)
      order.push_back(ReconnectButton);
    else if (relay_connection(s))
      order.push_back(DisconnectButton);
    order.push_back(CloseButton);
    return order;
  }
  const auto& f = s.account_form;
  order = {SignInTab, RegisterTab, AccountField};
  if (f.register_mode) {
    order.insert(order.end(), {EmailCodeField, SendCodeButton, PasswordField, ConfirmField, InviteField});
  } else {
    order.push_back(PasswordField);
    if (!std::holds_alternative<relay::captcha::Disabled>(f.captcha_state))
      order.insert(order.end(), {CaptchaField, NewCaptchaButton});
  }
  order.insert(order.end(), {SubmitButton, CloseButton});
  return order;
}

std::optional<std::string> focus_widget_id(std::uint8_t f) {
  switch (f) {
    case AccountField: return std::string(relay::kAccountFieldId);
    case PasswordField: return std::string("phone-auth-password");
    case ConfirmField: return std::string("phone-auth-confirm");
    case InviteField: return std::string(relay::kInviteFieldId);
    case EmailCodeField: return std::string(relay::kEmailCodeFieldId);
    case CaptchaField: return std::string("phone-auth-captcha");
    default: return std::nullopt;
  }
}

void start_account_form(RelaySlice& s, const RelayFormStart& start) {
  relay::AccountFormStart in;
  in.base_url = start.relay_url;
  in.account = start.account;
  in.invite = start.invite;
  in.prefs = connector_of(s).preferences();
  s.account_form = relay::account_form_new(in);
  if (start.password) s.account_form.password = *start.password;
  if (start.relay_given) return;
  if (auto login = connector_of(s).stored_login()) {
    relay::account_form_resume(s.account_form, login->url, login->account);
    start_relay_connect(s, {login->url, login->account, "", ""});
  }
}

bool adopt_relay_startup(RelaySlice& s, const std::string& window_host_base) {
  if (!s.relay_startup || !s.relay_startup->worker || !s.relay_startup->host_url) return false;
  auto& start = *s.relay_startup;
  if (start.host_url->base != window_host_base) return false;
  relay::RelayConnectRequest request{start.options.relay_url, start.options.account, "", start.options.trusted_host};
  auto& links = links_of(s);
  links.connection = relay::relay_connection_from_boot(std::move(*start.worker), std::move(start.launched),
                                                       *start.host_url, std::move(request));
  start.worker.reset();
  start.launched.reset();
  s.relay_connecting = false;
  note_stored_session(s);
  if (base::trim_unicode(links.connection->request.account).empty() && links.stored_account)
    links.connection->request.account = *links.stored_account;
  relay::account_form_resume(s.account_form, links.connection->base_url, links.connection->request.account);
  relay::account_form_connected(s.account_form);
  return true;
}

std::optional<std::string> relay_public_base(const RelaySlice& s) {
  const auto* conn = relay_connection(s);
  if (!conn || !conn->worker || conn->stopped || conn->status.phase != relay::RelayPhase::Online) return std::nullopt;
  if (!conn->status.public_host || base::trim_unicode(*conn->status.public_host).empty()) return std::nullopt;
  std::string address = relay::normalize_base_url(*conn->status.public_host);
  // The relay may give its public host without a scheme; links need one (its data plane's).
  if (address.find("://") == std::string::npos)
    address = conn->status.data_plane_scheme.value_or("https") + "://" + address;
  return address;
}

bool follow_relay_public_base(RelaySlice& s, Context& c) {
  std::optional<std::string> address = relay_public_base(s);
  if (address == s.relay_public_address) return false;
  s.relay_public_address = address;
  // The collaboration feature hands it to its service.
  const bool present = address.has_value();
  c.effects.post(msg::CollabPanel(
      CollabPanelMsg::of(CollabPanelMsg::Kind::RelayAddress, std::move(address).value_or(""), present ? 1 : 0)));
  return true;
}

Task relay_status_tick(RelaySlice& s, Context& c, Message&) {
  auto* conn = s.links && s.links->connection ? &*s.links->connection : nullptr;
  if (!conn) return follow_relay_public_base(s, c) ? Task::none() : Task::unchanged();
  const relay::RelayStatus before = conn->status;
  relay::refresh_relay_connection(*conn);
  const bool live = conn->worker && !conn->stopped;
  bool changed = follow_relay_public_base(s, c);
  if (live && conn->status.phase == relay::RelayPhase::Failed && conn->status.sign_in != relay::SignInNeed::no) {
    const relay::SignInNeed need = conn->status.sign_in;
    s.relay_connecting = false;
    drop_connection(s);
    reset_for_sign_in(s, need);
    follow_relay_public_base(s, c);
    return Task::none();
  }
  // A tick that saw nothing new draws nothing.
  const auto& now = conn->status;
  changed = changed || now.phase != before.phase || now.heartbeats != before.heartbeats ||
            now.last_error != before.last_error || now.host_id != before.host_id ||
            now.last_heartbeat_unix != before.last_heartbeat_unix;
  return changed ? Task::none() : Task::unchanged();
}

Task relay_disconnect(RelaySlice& s, Context& c, Message&) {
  s.relay_connecting = false;
  auto* conn = s.links && s.links->connection ? &*s.links->connection : nullptr;
  if (!conn) return Task::none();
  const bool failed = conn->worker && !conn->stopped && conn->status.phase == relay::RelayPhase::Failed;
  stop_connection(s);
  if (failed) {
    drop_connection(s);
    relay::account_form_reset(s.account_form, relay::AccountNote::RelayDisconnected);
  }
  follow_relay_public_base(s, c);
  return Task::none();
}

Task relay_reconnect(RelaySlice& s, Context& c, Message&) {
  const auto link = relay_link_state(s);
  if (link == RelayLinkState::Connecting || link == RelayLinkState::Online) return Task::none();
  std::optional<std::pair<std::string, std::string>> target;
  if (auto login = connector_of(s).stored_login()) {
    target = {login->url, login->account};
  } else if (const auto* conn = relay_connection(s)) {
    target = {conn->base_url, std::string(base::trim_unicode(conn->request.account))};
  } else {
    auto prefs = connector_of(s).preferences();
    if (!base::trim_unicode(prefs.url).empty()) target = {relay::normalize_base_url(prefs.url), prefs.account};
  }
  if (!target || base::trim_unicode(target->second).empty()) {
    relay::account_form_reset(s.account_form, relay::AccountNote::SignInAgain);
    return Task::none();
  }
  drop_connection(s);
  follow_relay_public_base(s, c);
  s.account_form.base_url = target->first;
  s.account_form.account = std::string(base::trim_unicode(target->second));
  start_relay_connect(s, {target->first, s.account_form.account, "", ""});
  links_of(s).connect_opens_panel = true;
  return Task::none();
}

Task relay_panel_toggle(RelaySlice& s, Context& c, Message&) {
  s.pairing_requests_open = false;
  // The focus goes with the panel, also when another overlay took its place in the slot.
  s.phone_auth_focus.reset();
  if (close_overlay<overlay::RelayPanel>(c.overlay)) return Task::none();
  c.effects.close_popovers();
  c.overlay = overlay::RelayPanel{c.facts.cursor};
  if (relay_link_state(s) != RelayLinkState::SignedOut) return Task::none();
  focus(s, c, AccountField);
  if (relay::account_form_wants_captcha(s.account_form)) request_captcha(s, c);
  return Task::none();
}

Task relay_panel_close(RelaySlice& s, Context& c, Message&) {
  close_overlay<overlay::RelayPanel>(c.overlay);
  s.pairing_requests_open = false;
  s.phone_auth_focus.reset();
  return Task::none();
}

Task phone_auth_mode_selected(RelaySlice& s, Context& c, Message& m) {
  const bool register_mode = payload<kind::PhoneAuthModeSelected>(m);
  if (!relay::account_form_set_mode(s.account_form, register_mode)) return Task::none();
  s.phone_auth_focus = register_mode ? RegisterTab : SignInTab;
  if (relay::account_form_wants_captcha(s.account_form)) request_captcha(s, c);
  return Task::none();
}

Task phone_auth_account_changed(RelaySlice& s, Context&, Message& m) {
  relay::account_form_set_account(s.account_form, std::move(payload<kind::PhoneAuthAccountChanged>(m)));
  s.phone_auth_focus = AccountField;
  return Task::none();
}

#define VEK_RELAY_FIELD_EDIT(fn, Kind, field, index) \
  Task fn(RelaySlice& s, Context&, Message& m) { \
    s.account_form.field = std::move(payload<kind::Kind>(m)); \
    s.account_form.error.reset(); \
    s.phone_auth_focus = index; \
    return Task::none(); \
  }
VEK_RELAY_FIELD_EDIT(phone_auth_password_changed, PhoneAuthPasswordChanged, password, PasswordField)
VEK_RELAY_FIELD_EDIT(phone_auth_confirm_changed, PhoneAuthConfirmChanged, confirm, ConfirmField)
VEK_RELAY_FIELD_EDIT(phone_auth_invite_changed, PhoneAuthInviteChanged, invite, InviteField)
VEK_RELAY_FIELD_EDIT(phone_auth_email_code_changed, PhoneAuthEmailCodeChanged, email_code, EmailCodeField)
VEK_RELAY_FIELD_EDIT(phone_auth_captcha_changed, PhoneAuthCaptchaChanged, captcha_code, CaptchaField)
#undef VEK_RELAY_FIELD_EDIT

Task phone_auth_send_email_code(RelaySlice& s, Context& c, Message&) {
  auto& form = s.account_form;
  if (form.busy() || !form.register_mode) return Task::none();
  auto ask = relay::account_form_request_email_code(form, c.services.clock->now());
  switch (ask.outcome) {
    case relay::EmailCodeAsk::Outcome::Nothing: s.phone_auth_focus = SendCodeButton; break;
    case relay::EmailCodeAsk::Outcome::Invalid: focus(s, c, AccountField); break;
    case relay::EmailCodeAsk::Outcome::Request:
      s.phone_auth_focus = SendCodeButton;
      request_email_code(s, c, std::move(ask.address));
      break;
  }
  return Task::none();
}

Task phone_auth_new_captcha(RelaySlice& s, Context& c, Message&) {
  if (s.account_form.busy()) return Task::none();
  s.phone_auth_focus = NewCaptchaButton;
  request_captcha(s, c);
  return Task::none();
}

Task phone_auth_submit(RelaySlice& s, Context& c, Message&) {
  if (s.account_form.busy()) return Task::none();
  // The captcha never came: Sign in asks for it again (its failure stays shown meanwhile).
  if (!s.account_form.register_mode && std::holds_alternative<relay::captcha::Failed>(s.account_form.captcha_state)) {
    request_captcha(s, c);
    return Task::none();
  }
  if (relay::account_form_submit(s.account_form)) run_account_step(s, c);
  return Task::none();
}

namespace {

Task move_focus(RelaySlice& s, Context& c, bool backward) {
  const auto order = focus_order(s);
  if (order.empty()) return Task::none();
  std::size_t next = backward ? order.size() - 1 : 0;
  if (s.phone_auth_focus) {
    auto it = std::find(order.begin(), order.end(), *s.phone_auth_focus);
    if (it != order.end()) {
      const auto i = static_cast<std::size_t>(it - order.begin());
      next = backward ? (i + order.size() - 1) % order.size() : (i + 1) % order.size();
    }
  }
  const std::uint8_t f = order[next];
  s.phone_auth_focus = f;
  c.effects.task(toolkit::focus(focus_widget_id(f).value_or("phone-auth-focus-none")));
  return Task::none();
}

}  // namespace

Task phone_auth_focus_move(RelaySlice& s, Context& c, Message& m) {
  return move_focus(s, c, payload<kind::PhoneAuthFocusMove>(m));
}

Task phone_auth_focus_next(RelaySlice& s, Context& c, Message&) { return move_focus(s, c, false); }

Task phone_auth_activate(RelaySlice& s, Context& c, Message&) {
  if (!s.phone_auth_focus || is_text_field(*s.phone_auth_focus)) return Task::none();
  auto again = [&](Message m) { c.effects.task(deliver(std::move(m))); };
  switch (*s.phone_auth_focus) {
    case SignInTab: again(msg::PhoneAuthModeSelected(false)); break;
    case RegisterTab: again(msg::PhoneAuthModeSelected(true)); break;
    case SendCodeButton: again(msg::PhoneAuthSendEmailCode()); break;
    case NewCaptchaButton: again(msg::PhoneAuthNewCaptcha()); break;
    case SubmitButton: again(msg::PhoneAuthSubmit()); break;
    case CloseButton: again(msg::RelayPanelClose()); break;
    case DisconnectButton: again(msg::RelayDisconnect()); break;
    case ReconnectButton: again(msg::RelayReconnect()); break;
    case PairingToggle: again(msg::PairingPanelToggle()); break;
    default: break;
  }
  return Task::none();
}

Task phone_auth_session_saved(RelaySlice& s, Context& c, Message& m) {
  auto& form = s.account_form;
  if (form.flow.phase != relay::AuthFlowPhase::SavingSession) return Task::none();  // out of turn: dropped
  if (const auto& failed = m.get<kind::PhoneAuthSessionSaved>()) {
    form.error = *failed;
    relay::auth_flow_advance(form.flow, relay::auth_event::SessionSaveFailed{*failed});
    return Task::none();
  }
  relay::auth_flow_advance(form.flow, relay::auth_event::SessionSaved{});
  run_account_step(s, c);
  return Task::none();
}

Task relay_remembered(RelaySlice&, Context& c, Message& m) {
  const auto& error = m.get<kind::RelayRemembered>();
  if (!error) return Task::unchanged();
  c.effects.notice(StatusNotice{
      NoticeText(ui::text_key::RelaySettingsNotRemembered).with("reason", *error), {}, std::nullopt, true});
  return Task::none();
}

Task phone_auth_register_result(RelaySlice& s, Context& c, Message& m) {
  return account_result_handler(s, c, payload<kind::PhoneAuthRegisterResult>(m), true);
}

Task phone_auth_login_result(RelaySlice& s, Context& c, Message& m) {
  return account_result_handler(s, c, payload<kind::PhoneAuthLoginResult>(m), false);
}

Task phone_auth_captcha_result(RelaySlice& s, Context& c, Message& m) {
  auto& result = payload<kind::PhoneAuthCaptchaResult>(m);
  if (result.ok()) {
    const auto& png = result.value().png;
    auto image = toolkit::ImageHandle::from_bytes(std::vector<std::uint8_t>(png.begin(), png.end()));
    s.captcha_image = image.valid() ? std::optional(image) : std::nullopt;
    relay::account_form_captcha_loaded(s.account_form, std::move(result.value()));
  } else {
    s.captcha_image.reset();
    relay::account_form_captcha_failed(s.account_form, result.error());
  }
  return Task::none();
}

Task phone_auth_email_code_result(RelaySlice& s, Context& c, Message& m) {
  auto& r = payload<kind::PhoneAuthEmailCodeResult>(m);
  const auto now = c.services.clock->now();
  if (r.result.ok()) {
    if (relay::account_form_email_code_sent(s.account_form, r.result.value(), r.email, now))
      focus(s, c, EmailCodeField);
    else
      focus(s, c, AccountField);
  } else {
    relay::account_form_email_code_failed(s.account_form, r.result.error(), now);
    auto id = relay::account_error_focus(r.result.error());
    if (id && *id != relay::kInviteFieldId) focus_field_of(s, c, r.result.error());
  }
  return Task::none();
}

}  // namespace veknative::app::relay_panel
