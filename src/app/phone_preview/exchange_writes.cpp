// The exchange folder's writes on the phone preview's lane, and their answers.
#include "app/phone_preview/exchange_writes.hpp"

#include <memory>
#include <utility>

#include "app/core/store_write.hpp"
#include "app/phone_preview/messages.hpp"
#include "app/phone_preview/payloads.hpp"
#include "phone_preview/requests.hpp"

namespace veknative::app::phone_preview_feature {

namespace {

// The writes in the tick's order, on the lane: the choice, the list, the control grant, the web
// ticket and its expiry, and the grant withdrawn when the settings turned control off late in the
// tick. Every write is tried; the last that failed is the answer's error.
ExchangeWritten carry_out(const ExchangeWrites& w, ExchangeLane& lane) {
  namespace pp = phone_preview;
  ExchangeWritten out;
  auto keep = [&out](Status written) {
    if (!written) out.error = written.error();
  };
  const auto& state = w.state;
  if (w.chosen) keep(pp::write_target_choice(state, *w.chosen));
  if (w.listing) keep(pp::write_preview_targets(state, w.listing->windows, true, w.listing->unsupported));
  // Granted on the phone's request only while the settings allow it; withdrawn once when they stop.
  auto withdraw_when_disallowed = [&](bool allowed) {
    if (allowed || !lane.control_granted) return;
    pp::revoke_control(state);
    lane.control_granted = false;
  };
  if (w.control_allowed) {
    if (!pp::control_grant_state(state, w.now_ms) && pp::control_request_pending(state, w.wall))
      keep(pp::write_control_grant(state, w.now_ms, pp::kControlGrantLifetime));
    lane.control_granted = pp::control_grant_state(state, w.now_ms);
  }
  withdraw_when_disallowed(w.control_allowed);
  // The Host's launch token for a pending request, and no ticket left on disk once its time is over.
  if (w.on && pp::web_request_pending(state, w.wall))
    keep(pp::write_web_ticket(state, w.launch_token, w.now_ms, pp::kWebTicketLifetime));
  (void)pp::expire_web_ticket(state, w.now_ms);
  if (const auto expiry = pp::web_ticket_expiry(state); expiry && *expiry > w.now_ms)
    out.web_ticket_expires_at = w.now + std::chrono::milliseconds(*expiry - w.now_ms);
  withdraw_when_disallowed(w.control_allowed_at_end);
  out.control_granted = lane.control_granted;
  out.finished = true;
  return out;
}

}  // namespace

void ask_exchange_writes(PreviewSlice& preview, EffectSink& effects, ExchangeWrites writes) {
  const std::uint64_t seq = ++preview.exchange_writes_asked;
  write_store_for<ExchangeWritten>(
      effects, kExchangeLane,
      [writes = std::move(writes), lane = preview.exchange_lane, seq] {
        auto out = carry_out(writes, *lane);
        out.seq = seq;
        return out;
      },
      [](const ExchangeWritten& out) { return out.error; },
      [](ExchangeWritten out) { return Message(msg::PreviewExchangeWritten(std::move(out))); },
      [seq](std::string error) {
        ExchangeWritten out;
        out.seq = seq;
        out.error = std::move(error);
        return out;
      });
}

void ask_web_targets_write(const phone_preview::PreviewState& state, EffectSink& effects) {
  effects.write_store(
      kExchangeLane,
      [state]() -> std::optional<std::string> {
        if (auto written = phone_preview::write_web_targets(state); !written) return written.error();
        return std::nullopt;
      },
      [](std::optional<std::string> error) { return Message(msg::PreviewWebTargetsWritten(std::move(error))); });
}

bool phone_busy(const PreviewSlice& pv, phone_preview::WallTime wall) {
  if (!pv.exchange) return false;
  const auto& state = *pv.exchange;
  return phone_preview::phone_preview_on(state) && (phone_preview::phone_watching(state, wall) || pv.control_granted ||
                                                    pv.display_power.applied_mode == platform::DisplayMode::Off);
}

}  // namespace veknative::app::phone_preview_feature
