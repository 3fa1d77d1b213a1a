// The view entry with its frame timing, and the App's subscription set.
#include "app/app.hpp"
#include "app/window/state.hpp"
#include "app/core/event_filters.hpp"
#include "app/core/message_payloads.hpp"
#include "app/relay/update.hpp"
#include "toolkit/runtime.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app {

// The GUI toolkit runs the App as a program: update, view, subscription and theme.
static_assert(toolkit::Application<App>);

toolkit::Element App::view() const {
  if (!window.view_flags.frame_log_enabled || !window.view_flags.frame_stats) {
    return root_view ? root_view(*this) : toolkit::Element();
  }
  const auto start = services.clock->now();
  toolkit::Element tree = root_view ? root_view(*this) : toolkit::Element();
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(services.clock->now() - start);
  auto& stats = *window.view_flags.frame_stats;
  ++stats.frames;
  stats.view_total += elapsed;
  stats.view_worst = std::max(stats.view_worst, elapsed);
  frame_log_report(stats, services.clock->now(), *services.frame_log);
  return tree;
}

// The toolkit's own widgets (text inputs, buttons without a style of their own) then take their
// colours from the same palette as the views.
toolkit::Theme App::theme() const { return ui::app_theme(appearance); }

toolkit::Subscription App::subscription() const {
  std::vector<toolkit::Subscription> subs;
  subs.push_back(toolkit::Subscription::every(std::chrono::milliseconds(33), toolkit::Msg(msg::Tick())));
  // The pairing code is renewed once it expires, also while the window is idle.
  if (relay.pairing_service)
    subs.push_back(toolkit::Subscription::every(std::chrono::seconds(1), toolkit::Msg(msg::PairingTick())));
  subs.push_back(toolkit::Subscription::listen(
      [](const toolkit::Event& event, toolkit::Status status, int) -> std::optional<toolkit::Msg> {
        if (auto m = filter_window_event(event, status)) return toolkit::Msg(std::move(*m));
        return std::nullopt;
      }));
  // The relay: its status while a connection exists, a connect's outcome while one runs.
  if (relay_panel::relay_connection(relay))
    subs.push_back(toolkit::Subscription::every(std::chrono::milliseconds(500), toolkit::Msg(msg::RelayStatusTick())));
  if (relay_panel::connect_pending(relay))
    subs.push_back(toolkit::Subscription::every(std::chrono::milliseconds(250), toolkit::Msg(msg::PlatformSignInTick())));
  subs.push_back(toolkit::Subscription::resizes(
      [](int, toolkit::Size size) -> toolkit::Msg { return msg::WindowResized(size); }));
  return toolkit::Subscription::batch(std::move(subs));
}

}  // namespace veknative::app
