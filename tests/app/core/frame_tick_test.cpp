// The tick's page loads, start-up requests, explorer reload and terminal size; the services the
// window starts; the file preview's derived content and its reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <variant>

#include "app/cast/state.hpp"
#include "app/files/messages.hpp"
#include "app/app.hpp"
#include "app/apps/state.hpp"
#include "app/files/state.hpp"
#include "app/phone_preview/state.hpp"
#include "app/relay/state.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/state.hpp"
#include "app/settings/system_shortcuts.hpp"
#include "app/terminal/state.hpp"
#include "app/tickets/state.hpp"
#include "app/transcript/state.hpp"
#include "app/self_update/state.hpp"
#include "app/core/apps_page.hpp"
#include "app/core/messages.hpp"
#include "app/relay/links.hpp"
#include "app_harness.hpp"
#include "app_operations.hpp"
#include "tickets/fake_platform.hpp"
#include "toolkit/runtime/task_impl.hpp"

namespace veknative::app {
namespace {

using testing::Harness;
using testing::HarnessOptions;
using Names = std::vector<std::string>;
namespace cmd = protocol::cmd;

struct TickedWindow {
  explicit TickedWindow(HarnessOptions o = {}) : h(std::move(o)) { h.tick(); }
  void connect() {
    h.inject(testing::connected());
    h.inject(testing::workspace_baseline({"w1"}));
    h.tick();
    h.take_commands();
  }
  Harness h;
};

TEST(TickPages, EachPageLoadsOncePerOpening) {
  struct Row {
    AppsPage page;
    bool session;
    Names sent;
  };
  std::vector<Row> rows = {{AppsPage::Overview, false, {"LoadModelCatalog"}},
                           {AppsPage::Plugins, false, {"ListPlugins", "LoadSettings"}},
                           {AppsPage::Automation, false, {"LoadScheduleCatalog"}},
                           {AppsPage::Automation, true, {"ListJobs", "ListSchedules", "LoadScheduleCatalog"}},
                           {AppsPage::GuestRoom, false, {}}};
  for (const auto& row : rows) {
    TickedWindow s;
    s.connect();
    s.h.app().sessions.auto_selected = true;
    if (row.session) s.h.app().session_model.selected_session_id = "s1";
    s.h.app().sessions.projections_session = s.h.app().session_model.selected_session_id;
    s.h.app().session_model.model_catalog = model::ModelCatalog{};
    s.h.app().apps.apps_page = row.page;
    s.h.tick();
    EXPECT_EQ(s.h.take_command_names(), row.sent) << static_cast<int>(row.page);
    EXPECT_TRUE(s.h.app().apps.apps_page_loaded);
    s.h.tick();
    EXPECT_TRUE(s.h.take_command_names().empty()) << static_cast<int>(row.page);
  }

  // Without a Host link a Host page waits and is loaded once a link is there.
  TickedWindow none(HarnessOptions{.host_link = false});
  none.h.app().apps.apps_page = AppsPage::Plugins;
  none.h.tick();
  EXPECT_FALSE(none.h.app().apps.apps_page_loaded);
}

TEST(TickPages, TheHubsLoadIsTheTicksTask) {
  struct HubRelay : RelayAccess {
    std::optional<PlatformAccess> session;
    std::optional<PlatformAccess> platform_session() override { return session; }
  };
  fake_platform::FakePlatform platform;
  auto relay = std::make_shared<HubRelay>();
  relay->session = PlatformAccess{platform.base_url() + "/", platform.token()};
  HarnessOptions o;
  o.prepare_services = [&](Harness& h) { h.relay = relay; };
  TickedWindow s(o);
  auto& a = s.h.app();
  const auto count = [&](const char* route) { return platform.requests(route).size(); };
  const std::size_t me0 = count("me"), list0 = count("tickets");
  a.apps.apps_page = AppsPage::Hub;
  a.apps.hub_tab = 2;
  auto task = s.h.dispatch(msg::Tick());
  // The tickets feature's loads: the list and the configuration centre show that they load.
  EXPECT_TRUE(a.tickets.list.loading);
  EXPECT_TRUE(a.tickets.config.loading);
  EXPECT_EQ(s.h.runner.run(task).size(), 2u);
  EXPECT_EQ(count("me"), me0 + 1);
  EXPECT_EQ(count("tickets"), list0 + 1);
  EXPECT_EQ(count("config"), 1u);
  // Loaded once: the next tick asks nobody.
  EXPECT_TRUE(s.h.runner.run(s.h.dispatch(msg::Tick())).empty());
  EXPECT_EQ(count("me"), me0 + 1);
  EXPECT_EQ(count("config"), 1u);
}

TEST(TickStartup, SettingsAndDesktopCapabilitiesOnceConnected) {
  HarnessOptions o;
  o.inputs.open_settings = true;
  TickedWindow s(o);
  s.h.tick(2);
  EXPECT_EQ(open_dialog(s.h.app().overlay), DialogKind::None);  // not connected yet
  s.h.inject(testing::connected());
  s.h.tick();
  auto names = s.h.take_command_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "LoadSettings"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "LoadDesktopCapabilities"), 1);
  EXPECT_EQ(open_dialog(s.h.app().overlay), DialogKind::Settings);
  s.h.tick(3);
  for (const auto& n : s.h.take_command_names()) {
    EXPECT_NE(n, "LoadSettings");
    EXPECT_NE(n, "LoadDesktopCapabilities");
  }
}

TEST(TickTerminal, SizeFollowsTheWindow) {
  struct Row {
    float width, height;
    std::uint16_t cols, rows;
  };
  for (const auto& row : std::vector<Row>{{1440, 900, 132, 35}, {600, 900, 40, 35}, {1440, 4000, 132, 80},
                                          {4000, 200, 200, 10}}) {
    TickedWindow s;
    s.h.app().session_model.selected_session_id = "s1";
    s.h.app().sessions.projections_session = "s1";
    s.h.app().terminal.terminal_id = "vtm-1";
    s.h.app().window_size = {row.width, row.height};
    s.h.tick();
    auto sizes = [&] {
      std::vector<cmd::ResizeTerminal> out;
      for (auto& c : s.h.take_commands())
        if (auto* r = std::get_if<cmd::ResizeTerminal>(&c)) out.push_back(*r);
      return out;
    };
    auto sent = sizes();
    ASSERT_EQ(sent.size(), 1u) << row.width << "x" << row.height;
    EXPECT_EQ(sent[0].cols, row.cols) << row.width;
    EXPECT_EQ(sent[0].rows, row.rows) << row.height;
    s.h.tick(2);
    EXPECT_TRUE(sizes().empty());
    // The same size is not sent again; a new size is.
    testing::carried(s.h, [&](EffectSink& e) { testing::sync_terminal_size(s.h.app(), e); });
    EXPECT_TRUE(sizes().empty());
    s.h.app().window_size = {row.width + 100, row.height};
    testing::carried(s.h, [&](EffectSink& e) { testing::sync_terminal_size(s.h.app(), e); });
    EXPECT_EQ(sizes().size(), row.cols == 200 ? 0u : 1u);
    s.h.app().terminal.terminal_id.reset();
    testing::carried(s.h, [&](EffectSink& e) { testing::sync_terminal_size(s.h.app(), e); });
    EXPECT_FALSE(s.h.app().terminal.terminal_size_sent);
  }
}

TEST(TickExplorer, ReloadListsTheRootOnceThenTheExpandedFolders) {
  TickedWindow s;
  auto& app = s.h.app();
  app.files.tree.root = "/w";
  app.files.tree.expanded = {"/w", "/w/src", "/w/docs"};
  app.files.tree.listings["/w"] = {};
  app.files.tree.listings["/w/src"] = {};
  app.files.tree.listings["/other"] = {};
  app.files.tree.error = "old";
  testing::carried(s.h, [&](EffectSink& e) { testing::reload_explorer(app, std::nullopt, e); });  // closed explorer: nothing
  EXPECT_TRUE(s.h.take_commands().empty());
  app.files.tree.scope = "s1";
  testing::carried(s.h, [&](EffectSink& e) { testing::reload_explorer(app, std::nullopt, e); });
  std::vector<std::string> listed;
  for (auto& c : s.h.take_commands())
    if (auto* l = std::get_if<cmd::ListExplorerDirectory>(&c)) {
      EXPECT_EQ(l->file_scope_id, "s1");
      listed.push_back(l->path);
    }
  EXPECT_EQ(listed, (std::vector<std::string>{"/w", "/w/docs", "/w/src"}));
  EXPECT_EQ(app.files.tree.listings.size(), 1u);
  EXPECT_FALSE(app.files.tree.error);
  EXPECT_EQ(app.files.tree.last_request, std::optional<std::string>("/w/src"));

  // A change of the files reloads the explorer when the file tree is closed.
  app.files.files_changed = true;
  s.h.deliver(msg::FilesChangedReload());
  EXPECT_EQ(s.h.take_command_names(), (Names{"ListExplorerDirectory", "ListExplorerDirectory", "ListExplorerDirectory"}));
  EXPECT_FALSE(app.files.files_changed);
}

TEST(DerivedFilePreview, BuiltOncePerSourceAndReusedAcrossTheSourceToggle) {
  TickedWindow s;
  auto& app = s.h.app();
  FilePreview p;
  p.path = "/w/README.md";
  p.text = "# A\n\ntext\n\n## B\n";
  p.kind = 0;
  app.files.file_preview = p;
  s.h.deliver(msg::FilesDerivedRefresh());
  ASSERT_TRUE(app.files.file_preview->markdown);
  EXPECT_FALSE(app.files.file_preview->content);
  const auto builds = app.transcript.derived_builds;
  app.files.file_preview->show_source = true;
  s.h.deliver(msg::FilesDerivedRefresh());
  ASSERT_TRUE(app.files.file_preview->content);
  EXPECT_EQ(app.files.file_preview->content->text(), p.text);
  EXPECT_EQ(app.transcript.derived_builds, builds + 1);
  app.files.file_preview->show_source = false;  // the parsed markdown of before is kept
  s.h.deliver(msg::FilesDerivedRefresh());
  EXPECT_EQ(app.transcript.derived_builds, builds + 1);
  app.files.file_preview->text += "more";
  s.h.deliver(msg::FilesDerivedRefresh());
  EXPECT_EQ(app.transcript.derived_builds, builds + 2);

  // The reader follows its source and closes when the source goes.
  app.files.code_view = CodeView{};
  app.files.code_view->heading = 5;
  app.files.code_view->scroll = 40.0f;
  s.h.deliver(msg::FilesDerivedRefresh());
  ASSERT_TRUE(app.files.code_view);
  EXPECT_EQ(app.files.code_view->document.headings, 2u);
  EXPECT_EQ(app.files.code_view->heading, 1u);
  EXPECT_FLOAT_EQ(app.files.code_view->scroll, 40.0f);
  EXPECT_EQ(app.files.code_view->background, (ReaderColor{61, 61, 61}));
  EXPECT_EQ(app.files.code_view->font, "Inter");
  const auto after_reader = app.transcript.derived_builds;
  s.h.deliver(msg::FilesDerivedRefresh());
  EXPECT_EQ(app.transcript.derived_builds, after_reader);
  app.files.file_preview.reset();
  s.h.deliver(msg::FilesDerivedRefresh());
  EXPECT_FALSE(app.files.code_view);
}

// Services the window starts, recorded.
struct RecordingWindowServices : WindowServices {
  struct Gateway : LanGateway {
    std::uint16_t port() const override { return 17880; }
  };
  std::vector<std::pair<std::string, std::optional<std::uint16_t>>> pairing_starts;
  std::vector<std::uint8_t> gateway_modes;
  bool gateway = true;
  std::shared_ptr<LanGateway> start_lan_gateway(const PairingHost&, std::uint8_t mode) override {
    gateway_modes.push_back(mode);
    return gateway ? std::make_shared<Gateway>() : nullptr;
  }
  std::shared_ptr<PairingService> start_pairing(const PairingHost& host, std::optional<std::uint16_t> port) override {
    pairing_starts.emplace_back(host.url, port);
    return nullptr;
  }
  std::vector<std::string> earlier_copies_on_path() override { return {"/usr/bin/VEKNative.exe"}; }
};

TEST(WindowServicesAtStart, PairingAndTheLanPort) {
  struct Row {
    std::string url;
    std::optional<std::string> pairing_env;
    bool gateway;
    bool pairing_started;
    std::optional<std::uint16_t> port;
  };
  std::vector<Row> rows = {
      {"http://127.0.0.1:4820", std::nullopt, true, true, 17880},
      {"http://LOCALHOST:4820", std::string("00"), true, true, 17880},
      {"http://[::1]:4820", std::string(" 0 "), true, false, std::nullopt},
      {"http://192.168.1.5:4820", std::string("1"), true, true, std::nullopt},  // not a loopback Host
      {"http://127.0.0.1:4820", std::nullopt, false, true, std::nullopt},
  };
  for (const auto& row : rows) {
    auto services = std::make_shared<RecordingWindowServices>();
    services->gateway = row.gateway;
    HarnessOptions o;
    o.inputs.host_endpoint.base = row.url;
    if (row.pairing_env) o.env["VEK_PAIRING"] = *row.pairing_env;
    o.prepare_services = [&](Harness& h) { h.window = services; };
    Harness h(o);
    EXPECT_EQ(services->pairing_starts.size(), row.pairing_started ? 1u : 0u) << row.url;
    if (row.pairing_started) { EXPECT_EQ(services->pairing_starts[0].second, row.port) << row.url; }
    EXPECT_EQ(h.app().relay.lan_gateway != nullptr, row.gateway);
    EXPECT_EQ(h.app().updates.earlier_copies, (std::vector<std::string>{"/usr/bin/VEKNative.exe"}));
  }
  for (auto [url, loopback] : std::vector<std::pair<const char*, bool>>{{"http://127.1.2.3:1", true},
                                                                        {"http://[::1]:1", true},
                                                                        {"http://LocalHost", true},
                                                                        {"http://192.168.1.5", false},
                                                                        {"not a url", false}}) {
    EXPECT_EQ(is_loopback_url(url), loopback) << url;
  }
}

// A window puts the LAN gateway, pairing, the preview's watch, the cast service with its first look
// at the stores and the desktop's screenshot chords (registered as the preferences give them) after
// its first frame, in the order a start without one runs them at once, and starts them once; the
// look is reported in the window's state.
TEST(WindowServicesAtStart, AfterTheFirstFrameInTheSameOrder) {
  struct Order {
    std::vector<std::string> steps;
  };
  auto order = std::make_shared<Order>();
  struct Desktop : ShortcutRegistration {
    std::shared_ptr<Order> order;
    std::optional<ShortcutEvent> try_next() override { return std::nullopt; }
    void register_chords(const std::string& a, const std::string& b) override { order->steps.push_back(a + " / " + b); }
    void unregister() override {}
    bool waiting() const override { return false; }
    void set_waker(std::function<void()>) override {}
  };
  struct Window : RecordingWindowServices {
    std::shared_ptr<Order> order;
    std::shared_ptr<ShortcutEvents> open_system_shortcuts() override {
      order->steps.push_back("chords");
      auto desktop = std::make_shared<Desktop>();
      desktop->order = order;
      return desktop;
    }
    std::shared_ptr<LanGateway> start_lan_gateway(const PairingHost& host, std::uint8_t mode) override {
      order->steps.push_back("gateway");
      return RecordingWindowServices::start_lan_gateway(host, mode);
    }
    std::shared_ptr<PairingService> start_pairing(const PairingHost& host, std::optional<std::uint16_t> port) override {
      order->steps.push_back("pairing");
      return RecordingWindowServices::start_pairing(host, port);
    }
  };
  struct Cast : CastCentre {
    std::shared_ptr<Order> order;
    std::uint8_t load_service_mode() override { return 1; }
    CastStoreWork start_service(std::uint8_t mode) override {
      order->steps.push_back("cast " + std::to_string(mode));
      return {};
    }
    void check_receiver_window() override { order->steps.push_back("look"); }
  };
  // The pairing service starts on its lane, after the handler that asked for it.
  const std::vector<std::string> all = {"gateway", "cast 1", "look", "chords", "CTRL+SHIFT+s / CTRL+SHIFT+f", "pairing"};
  for (bool after_frame : {false, true}) {
    order->steps.clear();
    auto window = std::make_shared<Window>();
    window->order = order;
    auto cast = std::make_shared<Cast>();
    cast->order = order;
    HarnessOptions o;
    o.inputs.services_after_first_frame = after_frame;
    o.prepare_services = [&](Harness& h) {
      h.window = window;
      h.cast = cast;
    };
    Harness h(o);
    if (!after_frame) {
      EXPECT_EQ(order->steps, all);
      EXPECT_TRUE(h.app().preview.exchange_watch);
      EXPECT_TRUE(h.app().cast.stores_looked_at);
      continue;
    }
    EXPECT_TRUE(order->steps.empty());
    EXPECT_FALSE(h.app().cast.stores_looked_at);
    EXPECT_FALSE(h.app().relay.lan_gateway);
    EXPECT_FALSE(h.app().preview.exchange_watch);
    EXPECT_FALSE(h.app().settings.shortcut_events);
    EXPECT_EQ(h.app().cast.cast_service_mode, 1);  // the stored mode is known from the start
    // The start task holds them for the frame, and for a while should no frame come.
    bool for_frame = false;
    for (const auto& action : h.start_task.actions())
      for_frame = for_frame || std::holds_alternative<toolkit::act::AfterFrame>(action->what);
    EXPECT_TRUE(for_frame);
    h.deliver(msg::WindowServicesDue());
    EXPECT_EQ(order->steps, all);
    EXPECT_TRUE(h.app().settings.shortcut_events);
    EXPECT_TRUE(h.app().cast.stores_looked_at);
    EXPECT_TRUE(h.app().relay.lan_gateway);
    ASSERT_EQ(window->pairing_starts.size(), 1u);
    EXPECT_EQ(window->pairing_starts[0].second, std::optional<std::uint16_t>(17880));
    EXPECT_TRUE(h.app().preview.exchange_watch);
    // The fallback after the frame starts nothing again, and the window draws nothing for it.
    EXPECT_FALSE(h.app().update(msg::WindowServicesDue()).changes_view());
    EXPECT_EQ(order->steps.size(), all.size());
  }
}

TEST(WindowServicesAtStart, RelaySignInForm) {
  struct Connector : RelayConnector {
    std::optional<relay::RelayLoginState> login;
    relay::RelayPreferences prefs;
    int connects = 0;
    base::Receiver<RelayConnectOutcome> connect(relay::RelayConnectRequest, std::shared_ptr<relay::ConnectProgress>,
                                                std::optional<relay::RunningHost>) override {
      ++connects;
      return base::make_channel<RelayConnectOutcome>().second;
    }
    Result<void, relay::AccountError> save_session(const std::string&, const relay::AuthReply&, const std::string&) override {
      return {};
    }
    Result<bool, std::string> sign_out() override { return false; }
    std::optional<relay::RelayLoginState> stored_login() override { return login; }
    std::optional<std::string> remember(const relay::RelayPreferences&) override { return std::nullopt; }
    relay::RelayPreferences preferences() override { return prefs; }
  };
  struct Relay : RelayAccess {
    std::shared_ptr<Connector> c = std::make_shared<Connector>();
    std::shared_ptr<RelayConnector> connector() override { return c; }
  };
  struct Row {
    std::optional<relay::RelayLoginState> login;
    relay::RelayPreferences prefs;
    bool relay_given;
    std::string url, account;
    int connects;
  };
  std::vector<Row> rows = {
      {std::nullopt, {}, false, relay::kDefaultRelayUrl, "", 0},
      {std::nullopt, {"https://saved", " me ", ""}, false, "https://saved", "me", 0},
      {relay::RelayLoginState{"https://stored", "you"}, {"https://saved", "me", ""}, false, "https://stored", "you", 1},
      {relay::RelayLoginState{"https://stored", "you"}, {}, true, "https://cli", "", 0},
  };
  ::unsetenv("VEK_RELAY_URL");
  ::unsetenv("VEK_INVITE_CODE");
  for (const auto& row : rows) {
    auto relay = std::make_shared<Relay>();
    relay->c->login = row.login;
    relay->c->prefs = row.prefs;
    HarnessOptions o;
    o.inputs.relay_given = row.relay_given;
    if (row.relay_given) o.inputs.relay_url = "https://cli";
    o.prepare_services = [&](Harness& h) { h.relay = relay; };
    Harness h(o);
    EXPECT_EQ(h.app().relay.account_form.base_url, row.url);
    EXPECT_EQ(h.app().relay.account_form.account, row.account);
    EXPECT_EQ(relay->c->connects, row.connects);
  }
}

}  // namespace
}  // namespace veknative::app
