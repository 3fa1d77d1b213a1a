// The relay's files as the window changes them, over the real connector and the real files: a
// sign-in's session, the remembered settings and a sign-out are written on the relay's lane after
// the handler (never in it), the step that needs a file waits for its answer, and a file that
// cannot be written is told where the user acted, in the interface's language.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <fstream>

#include "app/relay/links.hpp"
#include "net/service_thread.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/update.hpp"
#include "app/relay/words.hpp"
#include "app/window/state.hpp"
#include "app_harness.hpp"
#include "relay/records.hpp"
#include "startup/env_guard.hpp"
#include "temp_folder.hpp"

namespace veknative::app {
namespace relay_files_test {

namespace fs = std::filesystem;
using AuthResult = Result<relay::AuthReply, relay::AccountError>;
// The relay the session names: a sign-out's revoke of it goes nowhere but this computer.
constexpr const char* kRelay = "http://127.0.0.1:9";

// The real connector's files in a configuration folder of the test's own; its connects are
// held (they would reach the network) and counted.
struct FileConnector : RelayConnector {
  std::shared_ptr<RelayConnector> files = make_relay_connector();
  std::function<RelayConnectOutcome()> outcome;  // none: the connect stays pending
  std::optional<base::Sender<RelayConnectOutcome>> pending;
  int connects = 0;
  base::Receiver<RelayConnectOutcome> connect(relay::RelayConnectRequest, std::shared_ptr<relay::ConnectProgress>,
                                              std::optional<relay::RunningHost>) override {
    ++connects;
    if (outcome) return settled_connect(outcome());
    auto [tx, rx] = base::make_channel<RelayConnectOutcome>();
    pending = std::move(tx);
    return std::move(rx);
  }
  Result<void, relay::AccountError> save_session(const std::string& base_url, const relay::AuthReply& reply,
                                                 const std::string& account) override {
    return files->save_session(base_url, reply, account);
  }
  Result<bool, std::string> sign_out() override { return files->sign_out(); }
  std::optional<std::string> remember(const relay::RelayPreferences& prefs) override { return files->remember(prefs); }
  std::optional<relay::RelayLoginState> stored_login() override { return files->stored_login(); }
  relay::RelayPreferences preferences() override { return files->preferences(); }
};

struct RelayFiles {
  vektest::TempFolder config{"vek-relay-files-"};
  vektest::EnvGuard env{{"XDG_CONFIG_HOME", config.string()}, {"HOME", config.string()}};
  testing::Harness h{testing::english()};
  std::shared_ptr<FileConnector> connector = std::make_shared<FileConnector>();
  RelayFiles() {
    h.tick();
    h.app().relay.connector = connector;
  }
  RelaySlice& relay() { return h.app().relay; }
  fs::path session_file() const { return relay::relay_session_path(); }
  fs::path prefs_file() const { return relay::relay_gui_prefs_path(); }
  // The path a file would take made a folder (with a file in it): no write or removal can take it.
  static void block(const fs::path& path) {
    fs::create_directories(path);
    std::ofstream(path / "kept") << "x";
  }
  // The message handled, then what its handler asked run as the window's loop runs it and the
  // answers handled (what those ask in turn, such as a new form's captcha from the relay, is not
  // run). The handler's own part is over before any of that runs: `between` looks at it.
  void handle(Message message, const std::function<void()>& between = [] {}) {
    toolkit::Task task = h.dispatch(std::move(message));
    between();
    for (auto& m : h.runner.run(task)) (void)h.dispatch(std::move(m));
  }
  // The sign-in form signed in: its session is to be saved next.
  void signed_in(const std::function<void()>& between = [] {}) {
    auto& form = relay().account_form;
    form.base_url = kRelay;
    form.account = "ada";
    form.password = "secret1";
    form.captcha_state = relay::captcha::Disabled{};
    (void)h.dispatch(msg::PhoneAuthSubmit());  // the sign-in request itself is not sent
    handle(msg::PhoneAuthLoginResult(AuthResult({"tok-ada", std::string("ada"), 60})), between);
  }
  std::optional<std::string> notice(ui::UiLanguage language) {
    const auto& shown = h.app().window.status_notice;
    return shown ? std::optional(shown->text.render(language)) : std::nullopt;
  }
};

// The session is in relay.json only after the handler, and the connect starts only once it is:
// a relay.json that cannot be written ends the sign-in with why, and nothing connects.
TEST(RelayFiles, ASignInConnectsOnlyOnceItsSessionIsWritten) {
  {
    RelayFiles r;
    r.signed_in([&] {
      EXPECT_FALSE(fs::exists(r.session_file()));
      EXPECT_EQ(r.relay().account_form.flow.phase, relay::AuthFlowPhase::SavingSession);
      EXPECT_EQ(r.connector->connects, 0);
    });
    auto stored = relay::load_relay_session(r.session_file());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->token, "tok-ada");
    EXPECT_EQ(r.relay().account_form.flow.phase, relay::AuthFlowPhase::Connecting);
    EXPECT_EQ(r.connector->connects, 1);
  }
  RelayFiles r;
  RelayFiles::block(r.session_file());
  r.signed_in();
  EXPECT_EQ(r.relay().account_form.flow.phase, relay::AuthFlowPhase::Failed);
  EXPECT_EQ(r.connector->connects, 0);
  const auto line = relay_panel::account_form_error_line(r.relay().account_form, ui::UiLanguage::English);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->rfind("Cannot save the session: ", 0), 0u) << *line;
  const auto chinese = relay_panel::account_form_error_line(r.relay().account_form, ui::UiLanguage::Chinese);
  ASSERT_TRUE(chinese);
  EXPECT_EQ(chinese->rfind("无法保存登录会话：", 0), 0u) << *chinese;
}

// A connect remembers its relay settings in relay-gui.json after the handler; one that cannot be
// written is told in the notice line in both languages, and the connection stands.
TEST(RelayFiles, TheRememberedSettingsAreWrittenAfterTheConnectAndAFailureIsTold) {
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "relay-gui.json is a folder" : "written");
    RelayFiles r;
    if (blocked) RelayFiles::block(r.prefs_file());
    r.connector->outcome = [&r] {
      relay::RelayClientConfig config;
      config.base_url = "https://relay.example";
      return RelayConnectOutcome(relay::RelayGuiConnection{
          std::nullopt, r.h.app().host_endpoint.value_or(vek::wire::HostEndpoint{}),
          relay::RelayConnectRequest{"https://relay.example", "ada", "", ""}, config, std::nullopt, std::nullopt,
          relay::RelayWorker(std::make_shared<relay::RelayShared>("https://relay.example", std::nullopt), nullptr),
          std::make_shared<relay::ConnectProgress>()});
    };
    relay_panel::start_relay_connect(r.relay(), {"https://relay.example", "ada", "", ""});
    r.handle(msg::PlatformSignInTick(), [&] { EXPECT_FALSE(fs::is_regular_file(r.prefs_file())); });
    EXPECT_TRUE(relay_panel::relay_connection(r.relay()));
    if (!blocked) {
      EXPECT_EQ(r.connector->preferences().account, "ada");
      EXPECT_FALSE(r.notice(ui::UiLanguage::English));
      continue;
    }
    const auto english = r.notice(ui::UiLanguage::English);
    ASSERT_TRUE(english);
    EXPECT_EQ(english->rfind("The relay settings could not be remembered: ", 0), 0u) << *english;
    const auto chinese = r.notice(ui::UiLanguage::Chinese);
    ASSERT_TRUE(chinese);
    EXPECT_EQ(chinese->rfind("无法记住中继设置：", 0), 0u) << *chinese;
  }
}

// A sign-out removes relay.json after the handler and the form starts over once it did; a
// relay.json that cannot be removed keeps the form's words of why.
TEST(RelayFiles, ASignOutClearsTheStoredSignInAfterTheHandler) {
  {
    RelayFiles r;
    r.signed_in();
    ASSERT_TRUE(fs::exists(r.session_file()));
    r.handle(msg::RelaySignOut(), [&] { EXPECT_TRUE(fs::exists(r.session_file())); });
    EXPECT_FALSE(fs::exists(r.session_file()));
    EXPECT_FALSE(relay_panel::account_form_error_line(r.relay().account_form, ui::UiLanguage::English));
  }
  RelayFiles r;
  RelayFiles::block(r.session_file());
  r.handle(msg::RelaySignOut());
  const auto line = relay_panel::account_form_error_line(r.relay().account_form, ui::UiLanguage::English);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->rfind("Sign out failed: ", 0), 0u) << *line;
}

}  // namespace relay_files_test
}  // namespace veknative::app
