// The relay account as the window signs it out and takes a connect's outcome: the tickets' identity
// goes or loads again by their messages, and a relay Host other than the window's becomes the
// pending Host switch.
#include "app/relay/account_update.hpp"

#include <utility>

#include "app/core/store_write.hpp"
#include "app/relay/links.hpp"
#include "app/relay/update.hpp"
#include "app/tickets/messages.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace veknative::app::relay_panel {

namespace {

auto relay_account_log() { return base::logger("VEKNative::relay::gui"); }

}  // namespace

Task relay_sign_out(AccountRoom& room, Context& context, Message&) {
  auto& s = room.relay;
  auto& links = links_of(s);
  std::optional<std::string> kept_base;
  if (links.connection) {
    kept_base = links.connection->base_url;
    relay::stop_relay_connection(*links.connection);
    // The Host the window works with keeps running; an earlier kept one ends here.
    if (links.connection->launched) links.kept_host = std::move(links.connection->launched);
    links.connection.reset();
  }
  links.sign_out_base = std::move(kept_base);
  follow_relay_public_base(s, context);
  room.pending_host.reset();
  // The stored sign-in is cleared on the relay's lane; the form starts over once it is
  // (RelaySignedOut).
  connector_of(s);
  using Out = Result<bool, std::string>;
  write_store_for<Out>(
      context.effects, kRelayStore, [port = s.connector] { return port->sign_out(); },
      [](const Out& out) { return out ? std::nullopt : std::optional(out.error()); },
      [](Out out) { return Message(msg::RelaySignedOut(std::move(out))); },
      [](std::string why) { return Out(err(std::move(why))); });
  return Task::none();
}

Task relay_signed_out(AccountRoom& room, Context& context, Message& m) {
  auto& s = room.relay;
  auto& links = links_of(s);
  const auto& out = m.get<kind::RelaySignedOut>();
  std::optional<std::string> kept_base = std::exchange(links.sign_out_base, std::nullopt);
  if (!out) {
    relay_account_log()->warn("sign out failed reason={}", base::log_escape(out.error()));
    relay::account_form_reset(s.account_form, relay::AccountNoteDetail{relay::AccountNote::SignOutFailed, out.error()});
    return Task::none();
  }
  relay_account_log()->info("sign out: account signed out");
  links.failed_connect.reset();
  links.session_stored = false;
  links.stored_account.reset();
  // The identity and the tickets go with the account; the quiet load may run again.
  context.effects.post(msg::TicketsIdentityForget());
  relay::AccountFormStart start;
  start.base_url = kept_base;
  start.prefs = connector_of(s).preferences();
  s.account_form = relay::account_form_new(start);
  s.relay_connecting = false;
  links.connect_rx.reset();
  s.captcha_image.reset();
  s.phone_auth_focus = AccountField;
  if (relay::account_form_wants_captcha(s.account_form)) request_captcha(s, context);
  return Task::none();
}

Task platform_sign_in_tick(AccountRoom& room, Context& context, Message&) {
  auto& s = room.relay;
  if (!s.links || !s.links->connect_rx) return Task::unchanged();
  auto& links = *s.links;
  RelayConnectOutcome outcome = err(relay::AccountFormMessage(std::string()));
  auto poll = links.connect_rx->poll(outcome);
  if (poll == base::Receiver<RelayConnectOutcome>::Poll::Empty) return Task::unchanged();
  links.connect_rx.reset();
  s.relay_connecting = false;
  auto& form = s.account_form;
  if (poll == base::Receiver<RelayConnectOutcome>::Poll::Closed) {
    form.error = relay::AccountNote::ConnectorStopped;
    relay::auth_flow_advance(form.flow, relay::auth_event::ConnectFailed{*form.error});
    return Task::none();
  }
  if (!outcome) {
    relay_connect_failed(s, outcome.error());
    return Task::none();
  }
  relay::RelayGuiConnection& g = *outcome;
  relay::RelayPreferences prefs{relay::normalize_base_url(g.request.url),
                                std::string(base::trim_unicode(g.request.account)),
                                g.authority.value_or(std::string(base::trim_unicode(g.request.trusted_host)))};
  // relay-gui.json is written on the relay's lane; a failure is told, and the connect holds.
  connector_of(s);
  write_store_for<TaskStatus>(
      context.effects, kRelayStore, [port = s.connector, prefs] { return port->remember(prefs); },
      [](const TaskStatus& error) { return error; },
      [](TaskStatus error) { return Message(msg::RelayRemembered(std::move(error))); },
      [](std::string why) { return TaskStatus(std::move(why)); });
  // The registered Host is the window's own only with the same address and the same authentication.
  if (!room.host || g.endpoint != *room.host) room.pending_host = g.endpoint;
  // A Host launched for the relay becomes the window's own once the window moves onto it.
  if (g.launched) links.window_host = relay::RunningHost{g.endpoint, g.authority, g.host_meta, false};
  links.connection = relay::relay_connection_from_connect(std::move(g));
  relay::account_form_connected(form);
  // A sign-in or reconnect the user asked for shows the mobile access panel where the pointer is;
  // the quiet resume of a stored session at start opens nothing.
  if (links.connect_opens_panel && !overlay_is<overlay::RelayPanel>(context.overlay)) {
    context.effects.close_popovers();
    context.overlay = overlay::RelayPanel{context.facts.cursor};
  }
  links.connect_opens_panel = false;
  context.effects.post(msg::TicketsAccountReload(room.hub_tab));
  return Task::none();
}

}  // namespace veknative::app::relay_panel
