// The desk's pairing messages against a scripted pairing service: what each asks of the service
// and what the status line says, in both languages.
#include "app/relay/pairing_update.hpp"

#include <gtest/gtest.h>

#include "app/core/message_payloads.hpp"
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
};

TEST(PairingMessages, CallTheServiceAndReportTheOutcome) {
  using Handler = toolkit::Task (*)(RelaySlice&, Context&, Message&);
  struct Case {
    const char* name;
    Handler handler;
    Message message;
    bool service, answer;
    ui::UiLanguage zh;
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SliceRun<RelaySlice> run;
    auto service = std::make_shared<ScriptedPairing>();
    service->answer = c.answer;
    if (c.service) run.state.pairing_service = service;
    run.facts.zh = c.zh;
    run.run(c.handler, c.message);
    EXPECT_EQ(service->calls, c.calls);
    EXPECT_EQ(run.status(0), c.status);
    EXPECT_EQ(run.effects.effects().size(), c.status ? 1u : 0u);
  }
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
