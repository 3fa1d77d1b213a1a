// What the window tells the user about the Host: a refused choice of model, reasoning level or
// permission shows the Host's words under the composer where it was made; a drop shows its reason
// with "reconnecting"; a refused token offers a new address and moves the window onto it.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/models/state.hpp"
#include "app/pickers/state.hpp"
#include "app/window/state.hpp"
#include "app/core/message_payloads.hpp"
#include "app/pickers/messages.hpp"
#include "app/sessions/views.hpp"
#include "app/window/messages.hpp"
#include "app_harness.hpp"
#include "session_view_probe.hpp"

namespace veknative::app {
namespace connection_feedback_test {

using testing::Harness;
namespace cmd = protocol::cmd;
namespace ev = protocol::ev;

// A connected window with session s1 selected.
void select_s1(Harness& h) {
  h.tick();
  h.inject(testing::connected());
  h.inject(testing::session_list({"s1"}));
  h.tick();
  model::set_selected_session(h.app().session_model, "s1");
  h.take_commands();
}

TEST(ConnectionFeedback, RefusedChoicesShowTheHostsWordsUnderTheComposer) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> act;  // what the user does
    protocol::HostEvent answer;         // what the Host answers
    std::string notice;
  };
  const auto pick_permission = [](Harness& h) { h.deliver(msg::PermissionPick(std::string("auto-edit"))); };
  const auto pick_model = [](Harness& h) {
    h.deliver(msg::ModelSelect(ModelChoice{"acme", "big", std::nullopt}));
    h.app().models.pending_model_selection = vek::wire::ModelSelection{"acme", "big", std::string("high")};
  };
  const Case cases[] = {
      {"model refused", pick_model, ev::Error{"session/selectModel", "model/unknown", "no model big"},
       "Host refused session/selectModel [model/unknown]: no model big"},
      {"permission refused by the call", pick_permission, ev::Error{"commands/execute", "", "not allowed"},
       "Host refused commands/execute: not allowed"},
      {"permission answered with an error", pick_permission, ev::CommandExecuted{true, "unknown preset: auto-edit", true},
       "unknown preset: auto-edit"},
      {"an error without words", pick_permission, ev::CommandExecuted{true, std::nullopt, true}, "command failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(testing::quiet_options());
    select_s1(h);
    c.act(h);
    ASSERT_FALSE(h.take_commands().empty());
    EXPECT_FALSE(dock_plan(h.app()).notice);
    h.inject(c.answer);
    h.tick();
    EXPECT_EQ(h.app().composer.prompt_notice, c.notice);
    EXPECT_TRUE(dock_plan(h.app()).notice);
    // The picker no longer shows the refused value as on its way.
    EXPECT_FALSE(h.app().pickers.pending_permission_preset);
    EXPECT_FALSE(h.app().models.pending_model_selection);
    h.deliver(msg::LinkErrorDismiss());
    EXPECT_FALSE(dock_plan(h.app()).notice);
  }
}

TEST(ConnectionFeedback, DropsSayWhyAndARefusedTokenTakesANewAddress) {
  Harness h(testing::quiet_options());
  select_s1(h);
  App& app = h.app();
  EXPECT_FALSE(view_connection_banner(app));

  h.inject(ev::Disconnected{"GET http://127.0.0.1:4100/connect: Connection refused"});
  h.tick();
  EXPECT_EQ(session_header_plan(app).status, HostStatus::Reconnecting);
  EXPECT_EQ(app.session_model.disconnect_reason, "GET http://127.0.0.1:4100/connect: Connection refused");
  EXPECT_TRUE(view_connection_banner(app));

  h.inject(ev::Disconnected{"browser-session exchange failed: HTTP 401 Unauthorized", true});
  h.tick();
  EXPECT_EQ(session_header_plan(app).status, HostStatus::TokenRefused);
  EXPECT_TRUE(view_connection_banner(app));

  // Reconnect asks the waiting client to try the same address again.
  h.deliver(msg::HostReconnect());
  EXPECT_EQ(testing::commands_of<cmd::Reconnect>(h.take_commands()).size(), 1u);

  // A text that is no address is refused with a reason; nothing moves.
  const auto links = h.connected_bases.size();
  h.deliver(msg::HostAddressEdit(std::string("not an address")));
  h.deliver(msg::HostAddressConnect());
  EXPECT_TRUE(app.window.host_address_error);
  EXPECT_EQ(h.connected_bases.size(), links);

  // The address the Host prints now: the window moves onto it and follows s1 again there.
  h.deliver(msg::HostAddressEdit(std::string("  http://127.0.0.1:4200/?token=fresh  ")));
  EXPECT_FALSE(app.window.host_address_error);
  h.deliver(msg::HostAddressConnect());
  ASSERT_EQ(h.connected_bases.size(), links + 1);
  EXPECT_EQ(h.connected_bases.back(), "http://127.0.0.1:4200");
  EXPECT_EQ(app.session_model.connection, 0);
  EXPECT_FALSE(app.session_model.token_refused);
  EXPECT_TRUE(app.window.host_address_text.empty());
  EXPECT_EQ(app.session_model.status_line, "reconnecting…");  // on the new Host's model
  const auto follows = testing::commands_of<cmd::FollowSession>(h.take_commands());
  ASSERT_EQ(follows.size(), 1u);
  EXPECT_EQ(follows[0].session_id, "s1");

  h.inject(testing::connected());
  h.tick();
  EXPECT_FALSE(view_connection_banner(app));
}

}  // namespace connection_feedback_test
}  // namespace veknative::app
