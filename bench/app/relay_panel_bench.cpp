// The mobile access panel: its view built and laid out (the sign-in form and the status page of an
// online link), and the 500 ms relay status tick of an idle connection, which draws nothing.
#include <benchmark/benchmark.h>

#include "app/core/message_payloads.hpp"
#include "app/relay/links.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/update.hpp"
#include "app/relay/views.hpp"
#include "common/bench_gui.hpp"
#include "toolkit/runtime/runtime.hpp"

namespace {

using namespace veknative;
namespace tk = toolkit;

app::RelaySlice form_slice() {
  app::RelaySlice s;
  s.connector = app::make_null_relay_connector();
  s.account_form = relay::account_form_default();
  s.account_form.account = "ada";
  s.account_form.captcha_state = relay::captcha::Loading{};
  s.account_form.error = relay::AccountError::of(relay::AccountError::Kind::CaptchaInvalid);  // worded as it is drawn
  return s;
}

app::RelaySlice online_slice() {
  app::RelaySlice s = form_slice();
  relay::RelayConnection c;
  c.request.account = "ada";
  c.status.phase = relay::RelayPhase::Stopped;
  c.status.host_id = "host-7f3a";
  c.status.slug = "ada-laptop";
  c.status.trusted_host = "relay-data.example:443";
  c.status.last_heartbeat_unix = relay::unix_now() - 42;
  c.status.heartbeats = 17;
  c.stopped = true;
  app::relay_panel::links_of(s).connection = std::move(c);
  return s;
}

void panel(benchmark::State& state, const app::RelaySlice& s) {
  bench::gui();
  const auto& p = ui::palette_for(1);
  const tk::Limits limits{{0, 0}, {344, tk::kInfinity}};
  for (auto _ : state) {
    tk::Element e = tk::container(app::relay_panel::view_mobile_access(s, ui::UiLanguage::English, p))
                        .padding(16)
                        .width(tk::Length::fixed(344));
    benchmark::DoNotOptimize(tk::measure(e, limits));
  }
}

void BM_SignInFormViewAndLayout(benchmark::State& state) { panel(state, form_slice()); }
BENCHMARK(BM_SignInFormViewAndLayout)->Unit(benchmark::kMicrosecond);

void BM_StatusPageViewAndLayout(benchmark::State& state) { panel(state, online_slice()); }
BENCHMARK(BM_StatusPageViewAndLayout)->Unit(benchmark::kMicrosecond);

// The tick of a connection whose status did not change: no frame is drawn for it.
void BM_IdleRelayStatusTick(benchmark::State& state) {
  app::RelaySlice s = online_slice();
  app::CoreFacts facts;
  struct NoAnswers : app::Queries {
    std::optional<std::string> working_folder() const override { return std::nullopt; }
  } ask;
  app::AppServices services;
  app::OverlaySlot overlay;
  std::size_t drawn = 0;
  for (auto _ : state) {
    app::EffectSink effects;
    app::Context context{facts, ask, services, effects, overlay};
    app::Message m = app::msg::RelayStatusTick();
    drawn += app::relay_panel::relay_status_tick(s, context, m).changes_view() ? 1 : 0;
  }
  state.counters["frames_drawn"] = static_cast<double>(drawn);
}
BENCHMARK(BM_IdleRelayStatusTick);

}  // namespace
