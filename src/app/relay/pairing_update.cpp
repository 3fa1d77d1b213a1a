#include "app/relay/pairing_update.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "app/core/store_write.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/payloads.hpp"
#include "app/relay/update.hpp"
#include "app/relay/words.hpp"
#include "ui/text_keys/unplaced.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app::relay_panel {

namespace {

// The outcome of a phone's request is the window's own notice: it shows on the status line.
void tell(Context& ctx, NoticeText line, bool error) {
  ctx.effects.notice(StatusNotice{std::move(line), {}, std::nullopt, error});
}

}  // namespace

PairingHost pairing_host_of(const vek::wire::HostEndpoint& endpoint) {
  const std::string* token = vek::wire::launch_token(endpoint.auth);
  return PairingHost{endpoint.base, token ? std::optional<std::string>(*token) : std::nullopt};
}

PairingShown pairing_shown_of(PairingSnapshot snap) {
  return {snap.running,       snap.lan_available,      snap.code_locked,
          snap.failed_claims, std::move(snap.failure), std::move(snap.paired_devices)};
}

toolkit::Task pairing_tick(RelaySlice& r, Context&, Message&) {
  if (r.pairing_service) r.pairing_service->refresh_code();
  // A pending request counts down on screen every second; with none, and none shown to take
  // away, the tick changes nothing on screen unless a phone's request changed what the LAN
  // section shows (a phone paired or its record not saved).
  PairingSnapshot snap = pairing_snapshot(r.pairing_service);
  const bool pending = snap.pending_request.has_value();
  const bool shown = std::exchange(r.pairing_request_shown, pending);
  PairingShown now = pairing_shown_of(std::move(snap));
  const bool changed = now != r.pairing_shown;
  r.pairing_shown = std::move(now);
  if (pending || shown || changed) return toolkit::Task::none();
  return toolkit::Task::unchanged();
}

toolkit::Task pairing_panel_toggle(RelaySlice& r, Context&, Message&) {
  // The section belongs to the status page, which a signed-out panel does not show.
  if (relay_link_state(r) == RelayLinkState::SignedOut || !r.pairing_service) return toolkit::Task::none();
  r.pairing_requests_open = !r.pairing_requests_open;
  r.phone_auth_focus = PairingToggle;
  return toolkit::Task::none();
}

toolkit::Task pairing_code_renew(RelaySlice& r, Context&, Message&) {
  if (r.pairing_service) r.pairing_service->renew_code();
  return toolkit::Task::none();
}

// The user freed the port the service could not listen on and asks again; the page then shows the
// new service's state.
// A service started again reads (or makes) its files: on the pairing lane, the LAN section read
// again once it ran.
toolkit::Task pairing_restart(RelaySlice& r, Context& ctx, Message&) {
  if (!r.pairing_service) return toolkit::Task::none();
  ctx.effects.write_store(
      kPairingStore,
      [service = r.pairing_service] {
        service->restart();
        return std::optional<std::string>();
      },
      [](std::optional<std::string>) { return Message(msg::PairingTick()); });
  return toolkit::Task::none();
}

// The paired phones are kept in the pairing service's file: a removal and an approval change it on
// the pairing lane, and their outcome comes back as PairingAnswered.
void change_pairing(RelaySlice& r, Context& ctx, PairingAnswer::Change change, std::string id) {
  write_store_for<PairingAnswer>(
      ctx.effects, kPairingStore,
      [service = r.pairing_service, change, id]() {
        const bool done = change == PairingAnswer::Change::Remove ? service->remove_device(id) : service->approve(id);
        return PairingAnswer{change, id, done};
      },
      [](const PairingAnswer& answer) { return answer.done ? std::nullopt : std::optional<std::string>("refused"); },
      [](PairingAnswer answer) { return Message(msg::PairingAnswered(std::move(answer))); },
      [change, id](std::string) {
        return PairingAnswer{change, id, false};
      });
}

toolkit::Task pairing_device_remove(RelaySlice& r, Context& ctx, Message& m) {
  if (!r.pairing_service) return toolkit::Task::none();
  change_pairing(r, ctx, PairingAnswer::Change::Remove, m.get<kind::PairingDeviceRemove>());
  return toolkit::Task::none();
}

toolkit::Task pairing_request_approve(RelaySlice& r, Context& ctx, Message& m) {
  const std::string& id = m.get<kind::PairingRequestApprove>();
  if (r.pairing_service) {
    change_pairing(r, ctx, PairingAnswer::Change::Approve, id);
    return toolkit::Task::none();
  }
  tell(ctx, ui::text_key::ConnectionRequestExpiredBefore, true);
  return toolkit::Task::none();
}

toolkit::Task pairing_answered(RelaySlice& r, Context& ctx, Message& m) {
  const PairingAnswer& answer = m.get<kind::PairingAnswered>();
  const std::string& id = answer.id;
  if (answer.change == PairingAnswer::Change::Remove) {
    if (!answer.done) tell(ctx, ui::text_key::PairedDeviceAlreadyRemoved, true);
    return toolkit::Task::none();
  }
  if (answer.done) {
    tell(ctx, ui::text_key::ConnectionRequestApprovedPhone, false);
    return toolkit::Task::none();
  }
  // A request still waiting was not let through because the phone's record could not be saved.
  const PairingSnapshot after = pairing_snapshot(r.pairing_service);
  if (after.pending_request && after.pending_request->request_id == id && after.failure &&
      after.failure->kind == PairingFailure::Kind::RecordNotSaved)
    tell(ctx, pairing_failure_notice(*after.failure), true);
  else
    tell(ctx, ui::text_key::ConnectionRequestExpiredBefore, true);
  return toolkit::Task::none();
}

toolkit::Task pairing_request_deny(RelaySlice& r, Context& ctx, Message& m) {
  if (r.pairing_service && r.pairing_service->deny(m.get<kind::PairingRequestDeny>()))
    tell(ctx, ui::text_key::ConnectionRequestDenied, false);
  return toolkit::Task::none();
}

}  // namespace veknative::app::relay_panel
