// The relay road in a real window under the virtual X server, against the fake relay: the rail's
// account button opens the mobile access panel, which fetches a captcha; the account, the password
// and the captcha's answer are typed as key presses into the fields and Enter sends them. The
// connect that follows launches the relay's own Host from npm, as a user without a source checkout
// has it (the fake Host behind an `npx` of the test's own), registers it and goes online; the panel's Disconnect, Reconnect and
// Sign out buttons are clicked in turn. The fake relay must see the captcha request, one sign-in
// with exactly what was typed, the registration and heartbeats, one ticket identity load per
// established connect, and the sign-out with the session's token; relay.json must hold the session
// while signed in and be gone after, with the account emptied in relay-gui.json. Pictures of the
// form in English and Chinese and of each state go to the folder.
//
//   e2e_walks relay_sign_in <fake_host program> <screenshot folder>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/window/state.hpp"
#include "app/relay/links.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/update.hpp"
#include "app/window/messages.hpp"
#include "app/window/view_root.hpp"
#include "app/window/view_root_parts.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/window_clicks.hpp"
#include "fake_server.hpp"
#include "test_paths.hpp"
#include "e2e/support/fake_relay.hpp"
#include "e2e/support/walks.hpp"

namespace relay_sign_in_walk {

namespace {

using namespace veknative;
using json = nlohmann::json;
using K = app::MessageKind;

constexpr const char* kAccount = "ada";
constexpr const char* kPassword = "pw-Typed-5150";
constexpr const char* kCaptchaAnswer = "vek42";  // the fake relay's captcha answer
constexpr const char* kRelayHostToken = "relay-host-secret-4242";

int fail(const std::string& what) { return e2e::fail("relay_sign_in", what); }

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks relay_sign_in <fake_host> <screenshot folder>");
  const std::filesystem::path shots = argv[2];
  std::filesystem::create_directories(shots);
  const auto root = e2e::walk_root("relay-sign-in");
  std::filesystem::create_directories(root / "xdg");
  // The relay files live under the process's configuration folder: a scratch one here, and no
  // Host checkout to be found for the relay's own Host.
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("VEK_RELAY_METRICS", "off", 1);
  ::setenv("VEK_RELAY_HOST_BIND", "127.0.0.1", 1);
  ::setenv("VEK_PAIRING", "0", 1);
  // The relay's Host comes from npm, as a user's does who has no source checkout: the `npx` on
  // PATH runs the fake Host (on a free port), beside a `node` new enough for it.
  e2e::write_npm_tools(root / "bin", "exec '" + std::string(argv[1]) + "' --token " + std::string(kRelayHostToken) + " \"$@\" --port 0\n");
  ::unsetenv("VEK_NATIVE_REPO");
  ::unsetenv("VEKNATIVE_REPO");
  const std::string path = (root / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  ::setenv("PATH", path.c_str(), 1);

  const auto relay_record = root / "relay-requests.jsonl";
  e2e::FakeRelay relay;
  if (const std::string failure = e2e::start_fake_relay(relay_record, relay); !failure.empty()) return fail(failure);
  const std::string relay_url = relay.url;

  e2e::WalkHost host;
  if (const std::string failure = e2e::start_walk_host("relay-sign-in", argv[1], json{{"rpc", json::object()}}, host);
      !failure.empty())
    return fail(failure);
  auto& fake = host.fake;
  const auto& endpoint = host.endpoint;

  QGuiApplication qapp(argc, argv);
  app::AppInputs inputs;
  inputs.host_endpoint = *endpoint;
  inputs.window_width = 1280;
  inputs.window_height = 820;
  auto environment = e2e::isolated_environment(root);
  environment.services.relay = app::make_relay_access();
  auto [created, boot] = app::App::create(inputs, environment);
  app::App& a = *created;
  a.root_view = app::view_root;

  // Where the controls are looked for: the rail along the left edge, and the panel above its
  // foot (looking in a smaller area keeps each click quick).
  const QRect rail(0, 40, 64, 779);
  const QRect panel(20, 120, 360, 699);
  auto is = [](K kind) { return [kind](const app::Message& m) { return m.kind() == kind; }; };
  auto captcha_ready = [&a] { return std::holds_alternative<relay::captcha::Ready>(a.relay.account_form.captcha_state); };
  auto focused = [&a](std::uint8_t field) { return a.relay.phone_auth_focus == field; };
  auto link = [&a] { return app::relay_panel::relay_link_state(a.relay); };
  const auto session_file = root / "xdg" / "veknative" / "relay.json";
  std::string stored_while_online;
  bool stored_privately = false;
  using Step = std::function<toolkit::Task(std::string&)>;
  auto keys = [](const char* text, Qt::Key finish = Qt::Key(0)) -> Step {
    return [text, finish](std::string&) {
      e2e::type_text(QString::fromUtf8(text), finish);
      return toolkit::Task{};
    };
  };
  auto message = [](app::Message m) -> Step {
    return [m = std::move(m)](std::string&) { return toolkit::Task::done(app::root::M(m)); };
  };

  std::vector<e2e::Stage> stages = {
      {"", "the window did not connect to the Host", [&a] { return a.session_model.connection == model::Connection::Connected; },
       [&a](std::string&) {
         return a.ui_language == ui::UiLanguage::Chinese ? toolkit::Task::done(app::root::M(app::msg::LanguageToggle())) : toolkit::Task{};
       }},
      // The account button sits on the folded rail: the sidebar folds first (as the View menu's
      // entry does).
      {"", "the window did not speak English", [&a] { return a.ui_language != ui::UiLanguage::Chinese; },
       message(app::msg::SidebarToggle())},
      {"", "the sidebar did not fold", [&a] { return !a.window.sidebar_visible; },
       e2e::click_on(a, is(app::kind::RelayPanelToggle), [rail] { return rail; }, "account button of the rail", 6)},
      // Opening the panel asks for a captcha and puts the focus on the account field.
      {"relay_sign_in_form_en.png", "the panel did not open with a captcha",
       [&a, captcha_ready, focused] { return app::overlay_is<app::overlay::RelayPanel>(a.overlay) && captcha_ready() && focused(app::relay_panel::AccountField); },
       message(app::msg::LanguageToggle())},
      {"relay_sign_in_form_zh.png", "the panel did not turn Chinese", [&a] { return a.ui_language == ui::UiLanguage::Chinese; },
       message(app::msg::LanguageToggle())},
      {"", "the panel did not turn English again", [&a] { return a.ui_language != ui::UiLanguage::Chinese; },
       keys(kAccount, Qt::Key_Tab)},
      {"", "the account was not typed or Tab did not reach the password",
       [&a, focused] { return a.relay.account_form.account == kAccount && focused(app::relay_panel::PasswordField); },
       keys(kPassword, Qt::Key_Tab)},
      {"", "the password was not typed or Tab did not reach the captcha",
       [&a, focused] { return a.relay.account_form.password == kPassword && focused(app::relay_panel::CaptchaField); },
       keys(kCaptchaAnswer)},
      {"relay_sign_in_typed_en.png", "the captcha's answer was not typed",
       [&a] { return a.relay.account_form.captcha_code == kCaptchaAnswer; }, keys("", Qt::Key_Return)},
      // Enter signs in, the session is stored and the connect runs on its thread: the relay's Host
      // starts, registers and the link goes online.
      {"relay_online_en.png", "the sign-in and connect did not go online",
       [link] { return link() == app::relay_panel::RelayLinkState::Online; },
       [&a, session_file, &stored_while_online, &stored_privately, panel](std::string& error) {
         stored_while_online = veknative::e2e::read_text_or_empty(session_file);
         namespace fs = std::filesystem;
         stored_privately = (fs::status(session_file).permissions() & (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none;
         return e2e::click_on(a, [](const app::Message& m) { return m.kind() == app::kind::RelayDisconnect; },
                              [panel] { return panel; }, "Disconnect button", 4)(error);
       }},
      {"relay_disconnected_en.png", "Disconnect did not stop the relay", [link] { return link() == app::relay_panel::RelayLinkState::Stopped; },
       e2e::click_on(a, is(app::kind::RelayReconnect), [panel] { return panel; }, "Reconnect button", 4)},
      {"", "Reconnect did not go online again", [link] { return link() == app::relay_panel::RelayLinkState::Online; },
       e2e::click_on(a, is(app::kind::RelaySignOut), [panel] { return panel; }, "Sign out button", 4)},
      {"relay_signed_out_en.png", "Sign out did not end the relay session",
       [link, session_file] { return link() == app::relay_panel::RelayLinkState::SignedOut && !std::filesystem::exists(session_file); },
       [](std::string&) { return toolkit::Task{}; }},
  };

  toolkit::Program program = toolkit::program_of(a);
  e2e::StageWalk walk(stages, shots, std::chrono::seconds(60));
  if (const std::string failure = e2e::run_walk(program, std::move(boot), walk, {1280, 820}); !failure.empty())
    return fail(failure);
  // What the relay saw: the captcha, one sign-in with what was typed, the Host's registration and
  // heartbeats, the ticket identity once per established connect, and the sign-out with the token.
  const auto requests = vektest::recorded_requests(relay_record);
  const auto logins = vektest::recorded_requests(relay_record, std::string("account-login"));
  if (vektest::recorded_requests(relay_record, std::string("captcha")).empty()) return fail("the relay saw no captcha request");
  if (logins.size() != 1) return fail("the relay saw " + std::to_string(logins.size()) + " sign-ins");
  const json body = json::parse(logins[0].value("body", std::string("{}")), nullptr, false);
  if (body.value("username", "") != kAccount || body.value("password", "") != kPassword ||
      body.value("captchaCode", "") != kCaptchaAnswer || body.value("captchaId", "") != "cap-1")
    return fail("the sign-in carried " + logins[0].value("body", std::string()));
  const auto registers = vektest::recorded_requests(relay_record, std::string("register"));
  if (registers.empty()) return fail("the relay's Host never registered");
  const json registered = json::parse(registers.back().value("body", std::string("{}")), nullptr, false);
  if (registered.value("launchToken", "") != kRelayHostToken) return fail("the registration carried " + registers.back().dump());
  if (vektest::recorded_requests(relay_record, std::string("heartbeat")).empty()) return fail("the relay saw no heartbeat");
  std::size_t identity_loads = 0;
  for (const auto& r : requests)
    if (r.value("path", std::string()) == "/p/vek_platform_plugin/api/me") ++identity_loads;
  if (identity_loads != 2) return fail("the ticket identity was asked " + std::to_string(identity_loads) + " times for two connects");

  // The session was stored while signed in (for the relay client and the ticket service) and is
  // gone after the sign-out, whose request carried it.
  const json session = json::parse(stored_while_online, nullptr, false);
  if (session.is_discarded() || session.value("username", "") != kAccount ||
      session.value("token", "").rfind("acct.", 0) != 0 || session.value("base_url", "") != relay_url)
    return fail("relay.json held " + stored_while_online);
  if (!stored_privately) return fail("relay.json was readable by others");
  const auto logouts = vektest::recorded_requests(relay_record, std::string("logout"));
  if (logouts.size() != 1 ||
      logouts[0]["headers"].value("Authorization", "") != "Bearer " + session.value("token", std::string()))
    return fail("the sign-out reached the relay as " + json(logouts).dump());
  if (std::filesystem::exists(root / "xdg" / "veknative" / "relay-agent.json")) return fail("relay-agent.json is still there");
  const json prefs = json::parse(veknative::e2e::read_text_or_empty(root / "xdg" / "veknative" / "relay-gui.json"), nullptr, false);
  if (!prefs.is_object() || prefs.value("account", "?") != "") return fail("relay-gui.json holds " + prefs.dump());

  json record;
  if (const std::string failure = e2e::stop_and_read_record(fake, root / "record.json", record); !failure.empty())
    return fail(failure);
  relay.process.reset();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  std::cout << "relay_sign_in e2e: the panel opened from the rail with a captcha, the typed account, password and "
               "answer signed in once, the relay's Host registered and went online, Disconnect, Reconnect and Sign out "
               "worked, and the ticket identity was loaded once per connect (" << requests.size() << " relay requests)\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("relay_sign_in", run);

}  // namespace relay_sign_in_walk
