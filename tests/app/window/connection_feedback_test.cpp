// What the window tells the user about the Host: a refused choice of model, reasoning level or
// permission shows the Host's words under the composer where it was made; a drop shows its reason
// with "reconnecting"; a refused token offers a new address and moves the window onto it.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/composer/views.hpp"
#include "app/models/state.hpp"
#include "app/pickers/state.hpp"
#include "app/window/state.hpp"
#include "app/pickers/messages.hpp"
#include "app/pickers/payloads.hpp"
#include "app/sessions/views.hpp"
#include "app/window/messages.hpp"
#include "app/git/messages.hpp"
#include "app/git/payloads.hpp"
#include "app/relay/messages.hpp"
#include "app_harness.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "view_probe.hpp"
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

// A notice belongs to the session it is about: a refusal raised in s1 is not shown in s2, comes
// back with s1, keeps the call and the code on its details line, and goes with a Host switch; an
// action's failure (a refused branch switch) and a phone's request go to the window's status line.
TEST(ConnectionFeedback, NoticesBelongToTheirSessionAndTheStatusLineShowsThem) {
  Harness h(testing::quiet_options());
  select_s1(h);
  h.inject(testing::session_list({"s1", "s2"}));
  h.tick();
  h.inject(ev::Error{"session/attachment", "attachment/missing", "no such picture"});
  h.tick();
  const auto& composer = h.app().composer;
  EXPECT_EQ(testing::worded_in(composer.prompt_notice), "Host refused: no such picture");
  EXPECT_EQ(composer.prompt_notice_details, "session/attachment [attachment/missing]");
  EXPECT_EQ(composer.prompt_notice_session, std::optional<std::string>("s1"));
  EXPECT_TRUE(dock_plan(h.app()).notice);
  model::set_selected_session(h.app().session_model, "s2");
  EXPECT_FALSE(dock_plan(h.app()).notice) << "the notice followed the user into another session";
  model::set_selected_session(h.app().session_model, "s1");
  EXPECT_TRUE(dock_plan(h.app()).notice);

  // A refused branch switch: the status line, about s1.
  GitTaskOutcome refused;
  refused.op = GitOpKind::Switch;
  refused.branch = "feature";
  refused.dir = "/repo";
  refused.error = "error: Your local changes would be overwritten by checkout";
  h.deliver(msg::GitTaskFinished(refused));
  const auto& status = h.app().window.status_notice;
  ASSERT_TRUE(status);
  EXPECT_EQ(status->text.render(ui::kEnglish), "branch switch failed: error: Your local changes would be overwritten by checkout");
  EXPECT_EQ(status->session_id, std::optional<std::string>("s1"));
  EXPECT_TRUE(status->error);
  // The dismiss button takes the notices away.
  h.deliver(msg::LinkErrorDismiss());
  EXPECT_FALSE(h.app().window.status_notice);
  EXPECT_FALSE(h.app().composer.prompt_notice);
  EXPECT_FALSE(dock_plan(h.app()).notice);

  // A phone's request that expired is the window's own notice.
  h.deliver(msg::PairingRequestApprove(std::string("gone")));
  ASSERT_TRUE(h.app().window.status_notice);
  EXPECT_FALSE(h.app().window.status_notice->session_id);
  EXPECT_EQ(h.app().window.status_notice->text.render(ui::kEnglish), "The connection request expired before it was approved.");
  EXPECT_TRUE(dock_plan(h.app()).notice);

  // A new Host: nothing of the old one's notices stays.
  h.inject(ev::Error{"session/attachment", "attachment/missing", "no such picture"});
  h.tick();
  testing::carried(h, [&](EffectSink& e) { h.app().switch_to_host(vek::wire::parse_host_url("http://127.0.0.1:9/?token=t").value(), e); });
  EXPECT_FALSE(h.app().window.status_notice);
  EXPECT_FALSE(h.app().composer.prompt_notice);
}

// A Host without thumbnails answers the picture call with an unknown method at every start: that
// Host lacks the feature, and the user, who did nothing, sees no notice. Another refusal of the
// same call is still shown.
TEST(ConnectionFeedback, AnUnknownThumbnailCallIsNoNotice) {
  const std::pair<const char*, const char*> unknown[] = {
      {"", "unknown method session/attachment"}, {"rpc/unknown-method", "no"}, {"method_not_found", ""}};
  for (const auto& [code, message] : unknown) {
    Harness h(testing::quiet_options());
    select_s1(h);
    h.inject(ev::Error{"session/attachment", code, message});
    h.tick();
    EXPECT_FALSE(h.app().composer.prompt_notice) << code << " " << message;
    EXPECT_FALSE(dock_plan(h.app()).notice) << code << " " << message;
  }
  Harness h(testing::quiet_options());
  select_s1(h);
  h.inject(ev::Error{"session/attachment", "attachment/missing", "no such picture"});
  h.tick();
  EXPECT_TRUE(h.app().composer.prompt_notice);
}

// The lines the window's status notices draw.
std::vector<std::string> drawn_notices(const App& app) {
  toolkit::DrawnTextCollector drawn;
  (void)toolkit::render_to_image(view_dock_notices(app), {900, 200}, 1, ui::app_theme(0));
  std::vector<std::string> out;
  for (const auto& l : drawn.lines()) out.push_back(l.text);
  return out;
}

// A notice is worded when it is drawn: one raised in English reads in Chinese after the switch,
// on the status line too, and a Host's own words in it stay as they came.
TEST(ConnectionFeedback, AStandingNoticeReadsInTheLanguageSwitchedTo) {
  testing::offscreen_gui();
  Harness h;
  h.app().ui_language = ui_language_for(false);
  select_s1(h);
  h.deliver(msg::PairingRequestApprove(std::string("gone")));
  const std::string en = "The connection request expired before it was approved.";
  const std::string chinese = "连接请求已失效，未能允许。";
  auto drawn = drawn_notices(h.app());
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), en), drawn.end()) << ::testing::PrintToString(drawn);
  EXPECT_EQ(h.app().session_model.status_line, en);

  h.deliver(msg::LanguageToggle());
  ASSERT_TRUE(is_chinese(h.app().ui_language));
  drawn = drawn_notices(h.app());
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), chinese), drawn.end()) << ::testing::PrintToString(drawn);
  EXPECT_EQ(std::find(drawn.begin(), drawn.end(), en), drawn.end());
  EXPECT_EQ(h.app().session_model.status_line, chinese);

  // A status line the Host wrote since is the Host's: a switch back leaves it alone.
  h.app().session_model.status_line = "host says hi";
  h.deliver(msg::LanguageToggle());
  EXPECT_EQ(h.app().session_model.status_line, "host says hi");
  drawn = drawn_notices(h.app());
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), en), drawn.end()) << ::testing::PrintToString(drawn);

  // A Host's refusal keeps the Host's words in either language.
  StatusNotice refused = refusal_notice("Host refused", "job/kill", "E1", "nope", std::nullopt);
  EXPECT_EQ(refused.text.render(ui::kChinese), "Host refused: nope");
}

// A call the Host did not answer is not a refusal: the notice says how far it got, in the
// window's words in either language, and neither it nor its details line names the call, the
// address or the client's words for the failure (they are in the log).
TEST(ConnectionFeedback, ACallTheHostDidNotAnswerIsNotARefusal) {
  using protocol::RpcFailure;
  struct Case {
    const char* context;
    RpcFailure failure;
    std::string english, chinese;
  } cases[] = {
      {"session/rename", RpcFailure::AnswerLost, "The Host's answer was lost; it may have done what was asked.",
       "Host 的回复丢失了，它可能已经执行了请求。"},
      {"session/fork", RpcFailure::Unreachable, "Could not reach the Host; nothing was sent.",
       "无法连接到 Host，没有发出任何内容。"},
      {"workspace/create", RpcFailure::TimedOut, "The Host did not answer in time; it may still do what was asked.",
       "Host 没有及时回复，它可能仍会执行该请求。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.context);
    Harness h(testing::quiet_options());
    select_s1(h);
    h.inject(ev::Error{c.context, "POST http://127.0.0.1:4100/api/" + std::string(c.context), "Empty reply from server",
                       "", c.failure});
    h.tick();
    const auto& composer = h.app().composer;
    ASSERT_TRUE(composer.prompt_notice);
    EXPECT_EQ(composer.prompt_notice->render(ui::kEnglish), c.english);
    EXPECT_EQ(composer.prompt_notice->render(ui::kChinese), c.chinese);
    EXPECT_EQ(composer.prompt_notice_details, "");
  }
}

// A Host that stops answering while connected shows in the header, and shows as connected again
// once it answers; a drop says reconnecting, not "not answering".
TEST(ConnectionFeedback, AHostThatStopsAnsweringShowsInTheHeaderUntilItAnswers) {
  Harness h(testing::quiet_options());
  select_s1(h);
  App& app = h.app();
  EXPECT_EQ(session_header_plan(app).status, HostStatus::Connected);
  h.inject(ev::HostAnswering{false});
  h.tick();
  EXPECT_EQ(session_header_plan(app).status, HostStatus::NotAnswering);
  h.inject(ev::HostAnswering{true});
  h.tick();
  EXPECT_EQ(session_header_plan(app).status, HostStatus::Connected);
  h.inject(ev::HostAnswering{false});
  h.inject(ev::Disconnected{"the Host misbehaved: it sent nothing for 30000 ms"});
  h.tick();
  EXPECT_EQ(session_header_plan(app).status, HostStatus::Reconnecting);
  h.inject(testing::connected());
  h.tick();
  EXPECT_EQ(session_header_plan(app).status, HostStatus::Connected);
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
       "Host refused: no model big"},
      {"permission refused by the call", pick_permission, ev::Error{"commands/execute", "", "not allowed"},
       "Host refused: not allowed"},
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
    EXPECT_EQ(testing::worded_in(h.app().composer.prompt_notice), c.notice);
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
  ASSERT_TRUE(app.window.host_address_error);
  // Our words in the window's language, the address library's reason as it gave it.
  EXPECT_EQ(app.window.host_address_error->render(ui::UiLanguage::English).rfind("Not a Host address: invalid Host URL not an address", 0), 0u);
  EXPECT_EQ(app.window.host_address_error->render(ui::UiLanguage::Chinese).rfind("不是有效的 Host 地址：invalid Host URL not an address", 0), 0u);
  EXPECT_EQ(h.connected_bases.size(), links);

  // The address the Host prints now: the window moves onto it and follows s1 again there.
  h.deliver(msg::HostAddressEdit(std::string("  http://127.0.0.1:4200/?token=fresh  ")));
  EXPECT_FALSE(app.window.host_address_error);
  h.deliver(msg::HostAddressConnect());
  ASSERT_EQ(h.connected_bases.size(), links + 1);
  EXPECT_EQ(h.connected_bases.back(), "http://127.0.0.1:4200");
  EXPECT_EQ(app.session_model.connection, model::Connection::NotYet);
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
