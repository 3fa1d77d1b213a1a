// The desk's pairing messages against a scripted pairing service: what each asks of the service
// and what the status line says, in both languages.
#include "app/relay/pairing_update.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/relay/messages.hpp"
#include "app/relay/update.hpp"
#include "slice_run.hpp"

namespace veknative::app::relay_panel {
namespace {

struct ScriptedPairing : PairingService {
  bool answer = true;
  std::vector<std::string> calls;
  PairingSnapshot snapshot() const override { return {}; }
  bool approve(const std::string& id) override {
    calls.push_back("approve " + id);
    return answer;
  }
  bool deny(const std::string& id) override {
    calls.push_back("deny " + id);
    return answer;
  }
  bool remove_device(const std::string& id) override {
    calls.push_back("remove " + id);
    return answer;
  }
  void refresh_code() override { calls.push_back("refresh"); }
  void renew_code() override { calls.push_back("renew"); }
  void restart() override { calls.push_back("restart"); }
};

// A service whose state the test sets.
struct StatePairing : PairingService {
  PairingSnapshot state;
  PairingSnapshot snapshot() const override { return state; }
  bool approve(const std::string&) override { return false; }
  bool deny(const std::string&) override { return false; }
};

// The paired phones' file changes asked run as their lane runs them, after the handler, and their
// answers are handled in turn.
void settle(testing::SliceRun<RelaySlice>& run) {
  for (std::size_t i = 0; i < run.effects.effects().size(); ++i) {
    const auto* asked = std::get_if<effect::StoreWrite>(&run.effects.effects()[i]);
    if (!asked) continue;
    effect::StoreWrite write = *asked;
    Message answer = write.answer(write.write());
    run.run(answer.kind() == kind::PairingTick ? pairing_tick : pairing_answered, answer);
  }
}

// The status line as the effects leave it.
std::optional<std::string> told(const testing::SliceRun<RelaySlice>& run) {
  const NoticeText* line = run.effects.last_status();
  return line ? std::optional(line->render(run.facts.language)) : std::nullopt;
}

std::size_t effects_but_writes(const EffectSink& effects) {
  return static_cast<std::size_t>(std::count_if(effects.effects().begin(), effects.effects().end(), [](const Effect& e) {
    return !std::holds_alternative<effect::StoreWrite>(e);
  }));
}

TEST(PairingMessages, CallTheServiceAndReportTheOutcome) {
  using Handler = toolkit::Task (*)(RelaySlice&, Context&, Message&);
  struct Case {
    const char* name;
    Handler handler;
    Message message;
    bool service, answer;
    ui::UiLanguage language;
    std::vector<std::string> calls;
    std::optional<std::string> status;
  };
  const std::vector<Case> cases = {
      {"approve", pairing_request_approve, msg::PairingRequestApprove("r1"), true, true, ui::UiLanguage::English, {"approve r1"},
       "Connection request approved; the phone is connecting."},
      {"approve refused", pairing_request_approve, msg::PairingRequestApprove("r1"), true, false, ui::UiLanguage::English, {"approve r1"},
       "The connection request expired before it was approved."},
      {"approve without a service", pairing_request_approve, msg::PairingRequestApprove("r1"), false, true, ui::UiLanguage::Chinese, {},
       "连接请求已失效，未能允许。"},
      {"deny", pairing_request_deny, msg::PairingRequestDeny("r2"), true, true, ui::UiLanguage::Chinese, {"deny r2"}, "已拒绝连接请求。"},
      {"deny refused", pairing_request_deny, msg::PairingRequestDeny("r2"), true, false, ui::UiLanguage::English, {"deny r2"}, std::nullopt},
      {"remove", pairing_device_remove, msg::PairingDeviceRemove("p1"), true, true, ui::UiLanguage::English, {"remove p1"}, std::nullopt},
      {"remove refused", pairing_device_remove, msg::PairingDeviceRemove("p1"), true, false, ui::UiLanguage::English, {"remove p1"},
       "The paired device was already removed."},
      {"remove without a service", pairing_device_remove, msg::PairingDeviceRemove("p1"), false, false, ui::UiLanguage::English, {},
       std::nullopt},
      {"tick", pairing_tick, msg::PairingTick(), true, true, ui::UiLanguage::English, {"refresh"}, std::nullopt},
      {"new code", pairing_code_renew, msg::PairingCodeRenew(), true, true, ui::UiLanguage::English, {"renew"}, std::nullopt},
      {"new code without a service", pairing_code_renew, msg::PairingCodeRenew(), false, true, ui::UiLanguage::English, {}, std::nullopt},
      // Started again on the pairing lane, then read again.
      {"try again", pairing_restart, msg::PairingRestart(), true, true, ui::UiLanguage::English, {"restart", "refresh"}, std::nullopt},
      {"try again without a service", pairing_restart, msg::PairingRestart(), false, true, ui::UiLanguage::English, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SliceRun<RelaySlice> run;
    auto service = std::make_shared<ScriptedPairing>();
    service->answer = c.answer;
    if (c.service) run.state.pairing_service = service;
    run.facts.language = c.language;
    run.run(c.handler, c.message);
    settle(run);
    EXPECT_EQ(service->calls, c.calls);
    EXPECT_EQ(told(run), c.status);
    EXPECT_EQ(effects_but_writes(run.effects), c.status ? 1u : 0u);
  }
}

// The pairing tick (also what a phone's request wakes) draws again only when the LAN section
// would show something else: a pending request, or a change of what the section lists or says.
TEST(PairingMessages, TheTickDrawsOnlyWhatChanged) {
  testing::SliceRun<RelaySlice> run;
  auto service = std::make_shared<StatePairing>();
  service->state.running = service->state.lan_available = true;
  service->state.code = "123456";
  run.state.pairing_service = service;
  struct Step {
    const char* name;
    std::function<void(PairingSnapshot&)> change;
    bool draws;
  };
  const std::vector<Step> steps = {
      {"the first look", [](PairingSnapshot&) {}, true},
      {"nothing new", [](PairingSnapshot&) {}, false},
      {"only the countdown moved", [](PairingSnapshot& s) { s.code_time_left = std::chrono::milliseconds(90'000); }, false},
      {"a phone paired", [](PairingSnapshot& s) { s.paired_devices.push_back({"p1", "Phone", "ios", 10, 0}); }, true},
      {"its record not saved", [](PairingSnapshot& s) { s.failure = PairingFailure{PairingFailure::Kind::RecordNotSaved, 0, "disk full"}; }, true},
      {"the same failure", [](PairingSnapshot&) {}, false},
      {"the failure cleared", [](PairingSnapshot& s) { s.failure.reset(); }, true},
      {"a wrong code", [](PairingSnapshot& s) { s.failed_claims = 1; }, true},
      {"a request waits", [](PairingSnapshot& s) { s.pending_request = PendingPairingRequest{"r1", "d", "Phone", "ios", "000111", {}}; }, true},
      {"it counts down", [](PairingSnapshot&) {}, true},
      {"it went", [](PairingSnapshot& s) { s.pending_request.reset(); }, true},
      {"still", [](PairingSnapshot&) {}, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(service->state);
    EXPECT_EQ(run.run(pairing_tick, msg::PairingTick()).changes_view(), step.draws);
  }
}

// Allow on a request that still waits, refused because the phone's record could not be saved:
// the status line says that, not that the request expired.
TEST(PairingMessages, AnApprovalThatCouldNotBeSavedSaysSo) {
  testing::SliceRun<RelaySlice> run;
  auto service = std::make_shared<StatePairing>();
  service->state.running = true;
  service->state.pending_request = PendingPairingRequest{"r1", "d", "Phone", "ios", "000111", std::chrono::seconds(60)};
  service->state.failure = PairingFailure{PairingFailure::Kind::RecordNotSaved, 0, "No space left on device"};
  run.state.pairing_service = service;
  for (const auto& [language, line] : std::vector<std::pair<ui::UiLanguage, std::string>>{
           {ui::UiLanguage::English, "A newly paired phone could not be saved: No space left on device"},
           {ui::UiLanguage::Chinese, "新配对的手机未能保存：No space left on device"}}) {
    run.facts.language = language;
    run.effects = {};
    run.run(pairing_request_approve, msg::PairingRequestApprove("r1"));
    settle(run);
    EXPECT_EQ(told(run), line);
  }
  run.effects = {};
  run.run(pairing_request_approve, msg::PairingRequestApprove("r0"));  // another request, gone by now
  settle(run);
  EXPECT_EQ(told(run), "连接请求已失效，未能允许。");
}

// The LAN section of the status page folds and unfolds only while the page is shown and a
// pairing service exists; it joins the Tab order first, and closing the panel folds it.
TEST(PairingMessages, TheLanSectionToggle) {
  testing::SliceRun<RelaySlice> run;
  run.run(pairing_panel_toggle, msg::PairingPanelToggle());
  EXPECT_FALSE(run.state.pairing_requests_open) << "signed out: the sign-in form has no LAN section";
  run.state.relay_connecting = true;
  run.run(pairing_panel_toggle, msg::PairingPanelToggle());
  EXPECT_FALSE(run.state.pairing_requests_open) << "no pairing service";
  EXPECT_EQ(focus_order(run.state).front(), CloseButton);
  run.state.pairing_service = std::make_shared<ScriptedPairing>();
  EXPECT_EQ(focus_order(run.state).front(), PairingToggle);
  run.run(pairing_panel_toggle, msg::PairingPanelToggle());
  EXPECT_TRUE(run.state.pairing_requests_open);
  EXPECT_EQ(run.state.phone_auth_focus, std::optional<std::uint8_t>(PairingToggle));
  run.run(pairing_panel_toggle, msg::PairingPanelToggle());
  EXPECT_FALSE(run.state.pairing_requests_open);
  run.run(pairing_panel_toggle, msg::PairingPanelToggle());
  run.run(relay_panel_close, msg::RelayPanelClose());
  EXPECT_FALSE(run.state.pairing_requests_open) << "closing the panel folds the section";
}

}  // namespace
}  // namespace veknative::app::relay_panel
