// The main window the setup screen hands a Host to: the App it builds and what it records of the
// Host, the relay start-up record it takes, and the window settings of the program.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <cstdlib>
#include <filesystem>

#include "app/relay/links.hpp"
#include "app/relay/update.hpp"
#include "app/window/state.hpp"
#include "base/process.hpp"
#include "setup/app.hpp"
#include "startup/relay_startup.hpp"
#include "temp_folder.hpp"
#include "windowed/app_window.hpp"
#include "windowed/run_app.hpp"
#include "log_capture.hpp"

namespace fs = std::filesystem;
namespace windowed = veknative::windowed;
namespace setup = veknative::setup;
namespace host = veknative::host;
using veknative::startup::CliOptions;

namespace {

QGuiApplication& gui() {
  static int argc = 1;
  static char name[] = "windowed_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

class MainWindowFactory : public ::testing::Test {
 protected:
  void SetUp() override {
    gui();
    ::setenv("LANG", "en_US.UTF-8", 1);
    (void)veknative::startup::take_relay_startup();
  }
  // The factory over a temporary configuration root and no Host client.
  setup::MainWindowFactory factory() {
    return windowed::app_window_factory([this] {
      veknative::app::AppEnvironment env;
      env.config_root = root_;
      env.preferences = veknative::base::Preferences{};
      env.queue_database = root_ / "queue.sqlite";
      env.connect_host = [](const veknative::app::HostEndpoint&) { return std::nullopt; };
      return env;
    });
  }
  setup::MainWindowRequest request(const char* url = "http://127.0.0.1:3080/?token=abc") {
    setup::MainWindowRequest r;
    r.endpoint = *vek::wire::parse_host_url(url);
    return r;
  }
  const veknative::app::App& app_of(const std::unique_ptr<setup::MainWindow>& w) {
    auto* window = dynamic_cast<windowed::AppWindow*>(w.get());
    EXPECT_NE(window, nullptr);
    return window->app();
  }
  vektest::TempFolder root_{"vek-windowed-"};
};

TEST_F(MainWindowFactory, TypedUrlWithoutRelayRecordsAUrlHostWithoutVersion) {
  auto [window, task] = factory()(request());
  const auto& app = app_of(window);
  ASSERT_TRUE(app.host_endpoint);
  EXPECT_EQ(app.host_endpoint->base, "http://127.0.0.1:3080");
  ASSERT_TRUE(app.host_runtime);
  EXPECT_EQ(app.host_runtime->source, host::HostSource::Url);
  EXPECT_FALSE(app.host_runtime->version);
  EXPECT_FALSE(app.host_runtime->commit);
  EXPECT_FALSE(app.host_runtime->path);
  EXPECT_FALSE(app.host_runtime->note);
  EXPECT_TRUE(app.root_view) << "the root view draws the window";
  EXPECT_EQ(app.ui_language, veknative::base::UiLanguage::English);
}

TEST_F(MainWindowFactory, TheWindowsLayoutQueryReachesTheAppAndIsTakenBack) {
  auto made = factory()(request());
  const veknative::app::App& app = app_of(made.first);
  EXPECT_EQ(&app.layout(), &veknative::toolkit::no_layout()) << "no runtime shows the App yet";
  setup::AppState state;
  state.window = std::move(made.first);
  setup::RootApp root(setup::RootState(std::move(state)), setup::SetupServices{});
  // What a runtime does when it is made and when it goes.
  const veknative::toolkit::Program program = root.program();
  ASSERT_TRUE(program.attach_layout);
  veknative::toolkit::FixedLayout laid;
  program.attach_layout(&laid);
  EXPECT_EQ(&app.layout(), &laid);
  program.attach_layout(nullptr);
  EXPECT_EQ(&app.layout(), &veknative::toolkit::no_layout());
}

// A message of a view part that no map above it made the App's (a drawn block's own press) is
// dropped by the window, and the App's log says so once for each type it held.
struct StrayBlockPress {};
struct OtherStrayPress {};
TEST_F(MainWindowFactory, AMessageThatIsNotTheAppsIsSaidOnceForItsType) {
  auto made = factory()(request());
  vektest::LogCapture log({"VEKNative::app"});
  for (const veknative::toolkit::Msg& m : {veknative::toolkit::Msg(StrayBlockPress{}), veknative::toolkit::Msg(StrayBlockPress{}),
                                           veknative::toolkit::Msg(OtherStrayPress{})})
    EXPECT_TRUE(made.first->update(m).empty());
  const std::string text = log.text();
  for (const char* type : {"StrayBlockPress", "OtherStrayPress"}) {
    const std::string line = std::string(type) + " is no message of the App";
    const auto first = text.find(line);
    EXPECT_NE(first, std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "said more than once: " << line << "\n" << text;
  }
}

TEST_F(MainWindowFactory, HostRecordComesFromTheLaunchElseTheRelayStartUpElseTheOptions) {
  host::HostVersionRecord relay_host{host::HostSource::Relay, "0.9.1", "abc", {}, "relay Host"};
  // A relay URL alone: source Relay, nothing else known.
  auto r = request();
  r.options.relay = "https://relay.example";
  EXPECT_EQ(app_of(factory()(r).first).host_runtime, (host::HostVersionRecord{host::HostSource::Relay, {}, {}, {}, {}}));

  // The relay start-up record is taken out of the slot, and its Host record is used.
  veknative::startup::put_relay_startup(
      veknative::startup::build_relay_gui_startup({"https://relay.example/", "ada", "", ""}, relay_host));
  auto made = factory()(request());
  const auto& app = app_of(made.first);
  EXPECT_EQ(app.host_runtime, relay_host);
  ASSERT_TRUE(app.relay.relay_startup);
  EXPECT_EQ(app.relay.relay_startup->options.relay_url, "https://relay.example");
  EXPECT_FALSE(veknative::startup::take_relay_startup()) << "the App took the record";

  // A Host the setup screen launched wins over both.
  veknative::base::ProcessSpec spec;
  spec.program = "/bin/sleep";
  spec.args = {"30"};
  spec.out = veknative::base::Stdio::Null;
  spec.err = veknative::base::Stdio::Null;
  auto child = veknative::base::Process::spawn(spec);
  ASSERT_TRUE(child);
  host::HostProcess launched(std::move(*child), {host::HostSource::Checkout, "0.5.0", "def", "/src/vek", {}});
  veknative::startup::put_relay_startup(veknative::startup::build_relay_gui_startup({}, relay_host));
  auto lr = request();
  lr.launched = &launched;
  lr.chinese = true;
  lr.trusted_host = "lan-host:3080";
  auto with_launch = factory()(lr);
  const auto& la = app_of(with_launch.first);
  ASSERT_TRUE(la.host_runtime);
  EXPECT_EQ(la.host_runtime->version, "0.5.0");
  EXPECT_EQ(la.host_runtime->source, host::HostSource::Checkout);
  EXPECT_EQ(la.relay.relay_trusted_host, "lan-host:3080");
  EXPECT_EQ(la.ui_language, veknative::base::UiLanguage::Chinese) << "the setup screen's language carries over";
  EXPECT_TRUE(la.translations.chinese);
  EXPECT_FALSE(la.window.window_maximized);
  auto maximized = request();
  maximized.maximized = true;
  EXPECT_TRUE(app_of(factory()(maximized).first).window.window_maximized) << "so does its maximised flag";
}

// The relay started before the window carries on as the window's relay link when the window
// works with that Host; a record for another Host is not taken over.
TEST_F(MainWindowFactory, TheRelayStartedBeforeTheWindowBecomesItsRelayLink) {
  auto worker = [this] {
    veknative::relay::RelayClientConfig config;
    config.base_url = "http://127.0.0.1:9";
    config.token_store_path = (root_ / "relay.json").string();
    auto w = veknative::relay::spawn_relay_client(config, std::nullopt);
    EXPECT_TRUE(w);
    return std::move(*w);
  };
  const auto endpoint = *vek::wire::parse_host_url("http://127.0.0.1:3080/?token=abc");
  veknative::startup::put_relay_startup(
      veknative::startup::build_relay_handoff(worker(), std::nullopt, {"https://relay.example/", " ada ", "", ""}, endpoint));
  auto made = factory()(request());
  const auto& app = app_of(made.first);
  ASSERT_TRUE(app.relay.links && app.relay.links->connection);
  const auto& c = *app.relay.links->connection;
  EXPECT_TRUE(c.worker) << "the client keeps running";
  EXPECT_EQ(c.base_url, "https://relay.example");
  EXPECT_EQ(c.endpoint.base, "http://127.0.0.1:3080");
  EXPECT_NE(veknative::app::relay_panel::relay_link_state(app.relay), veknative::app::relay_panel::RelayLinkState::SignedOut);
  EXPECT_FALSE(app.relay.relay_connecting) << "no second connect";

  veknative::startup::put_relay_startup(veknative::startup::build_relay_handoff(
      worker(), std::nullopt, {"https://relay.example", "ada", "", ""}, *vek::wire::parse_host_url("http://127.0.0.1:4999/?token=x")));
  auto other = factory()(request());
  const auto& o = app_of(other.first);
  EXPECT_FALSE(o.relay.links && o.relay.links->connection) << "a record for another Host is not the window's link";
}

TEST_F(MainWindowFactory, APendingRelayHostIsTakenOnceTheAppIsQuiet) {
  auto [window, task] = factory()(request());
  auto* w = dynamic_cast<windowed::AppWindow*>(window.get());
  ASSERT_NE(w, nullptr);
  auto& app = w->app();
  EXPECT_FALSE(w->switch_to_pending_host()) << "nothing pending";

  app.pending_relay_host = *vek::wire::parse_host_url("http://127.0.0.1:4999/?token=relay");
  vek::wire::SessionSummary running;
  running.session_id = "s1";
  running.running = true;
  app.session_model.sessions.push_back(running);
  EXPECT_FALSE(w->switch_to_pending_host()) << "a session runs";
  EXPECT_EQ(app.host_endpoint->base, "http://127.0.0.1:3080");
  ASSERT_TRUE(app.pending_relay_host);

  app.session_model.sessions.back().running = false;
  EXPECT_TRUE(w->switch_to_pending_host());
  EXPECT_FALSE(app.pending_relay_host) << "taken out";
  EXPECT_EQ(app.host_endpoint->base, "http://127.0.0.1:4999");
  EXPECT_FALSE(w->switch_to_pending_host()) << "a switch happens once";
}

TEST(ApplicationSettings, TableValuesAndAnIconThatMayNotDecode) {
  gui();
  CliOptions options;
  options.window_width = 1200;
  options.window_height = 800;
  auto s = windowed::application_settings(options);
  EXPECT_EQ(s.app_id, "VEKNative");
  EXPECT_EQ(s.default_font, "Inter");
  EXPECT_EQ(s.default_text_size, 16.0f);
  EXPECT_TRUE(s.antialiasing);
  EXPECT_EQ(s.size.width, 1200);
  EXPECT_EQ(s.size.height, 800);
  EXPECT_EQ(s.min_size.width, 960);
  EXPECT_EQ(s.min_size.height, 640);
  ASSERT_NE(s.icon.image(), nullptr) << "the compiled-in icon decodes";
  EXPECT_GE(s.icon.image()->width(), 64);

  const std::uint8_t broken[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
  auto without = windowed::application_settings(options, broken);
  EXPECT_EQ(without.icon.image(), nullptr) << "an icon that does not decode leaves the window without one";
}

}  // namespace
