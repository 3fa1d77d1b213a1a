// Mobile access with a Host given by its address, in a real window under the virtual X server
// against the fake relay: the machine has no Host checkout, so a Host launched for the relay could
// not start. The sign-in from the panel links the window's own Host: the relay registers it (with
// its token) and the panel goes online; Disconnect stops the link, Reconnect brings it online again
// with the same Host, and the window stays connected to that Host throughout.
//
//   e2e_walks relay_url_host <fake_host program> <screenshot folder>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/relay/links.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/update.hpp"
#include "app/relay/words.hpp"
#include "app/kit/view_parts.hpp"
#include "app/window/view_root.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/fake_relay.hpp"
#include "e2e/support/walks.hpp"
#include "fake_server.hpp"
#include "test_paths.hpp"

namespace relay_url_host_walk {

namespace {

using namespace veknative;
using json = nlohmann::json;
using Link = app::relay_panel::RelayLinkState;

constexpr const char* kHostToken = "window-host-token-7";

int fail(const std::string& what) { return e2e::fail("relay_url_host", what); }

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks relay_url_host <fake_host> <screenshot folder>");
  const std::filesystem::path shots = argv[2];
  std::filesystem::create_directories(shots);
  const auto root = e2e::walk_root("relay-url-host");
  std::filesystem::create_directories(root / "xdg");
  // The relay files live under the process's configuration folder; no checkout is to be found.
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("VEK_RELAY_METRICS", "off", 1);
  ::setenv("VEK_PAIRING", "0", 1);
  ::setenv("VEK_NATIVE_REPO", (root / "no-checkout").c_str(), 1);

  const auto relay_record = root / "relay-requests.jsonl";
  e2e::FakeRelay relay;
  if (const std::string failure = e2e::start_fake_relay(relay_record, relay); !failure.empty()) return fail(failure);

  e2e::WalkHost host;
  if (const std::string failure = e2e::start_walk_host("relay-url-host", argv[1], json{{"rpc", json::object()}}, host, {.token = kHostToken});
      !failure.empty())
    return fail(failure);
  auto& fake = host.fake;
  const auto& endpoint = host.endpoint;

  QGuiApplication qapp(argc, argv);
  app::AppInputs inputs;
  inputs.host_endpoint = *endpoint;
  inputs.host_given = true;  // as `--url` gives it
  inputs.window_width = 1280;
  inputs.window_height = 820;
  auto environment = e2e::isolated_environment(root);
  environment.services.relay = app::make_relay_access();
  auto [created, boot] = app::App::create(inputs, environment);
  app::App& a = *created;
  a.root_view = app::view_root;

  auto link = [&a] { return app::relay_panel::relay_link_state(a.relay); };
  auto send = [](app::Message m) { return toolkit::Task::done(app::root::M(std::move(m))); };
  std::string last_error;
  auto online = [&] {
    last_error = app::relay_panel::account_form_error_line(a.relay.account_form, ui::UiLanguage::English).value_or("");
    return link() == Link::Online && a.session_model.connection == model::Connection::Connected;
  };
  std::vector<e2e::Stage> stages = {
      {"", "the window did not connect to the Host", [&a] { return a.session_model.connection == model::Connection::Connected; },
       [&](std::string&) { return send(app::msg::RelayPanelToggle()); }},
      {"", "the panel did not fetch a captcha",
       [&a] { return std::holds_alternative<relay::captcha::Ready>(a.relay.account_form.captcha_state); },
       [](std::string&) { return e2e::sign_in_to_fake_relay(); }},
      {"relay_url_host_online.png", "the sign-in did not go online with the window's Host", online,
       [&](std::string&) { return send(app::msg::RelayDisconnect()); }},
      {"relay_url_host_stopped.png", "Disconnect did not stop the link", [&] { return link() == Link::Stopped; },
       [&](std::string&) { return send(app::msg::RelayReconnect()); }},
      {"relay_url_host_reconnected.png", "Reconnect did not go online again", online, [](std::string&) { return toolkit::Task{}; }},
  };

  toolkit::Program program = toolkit::program_of(a);
  e2e::StageWalk walk(stages, shots, std::chrono::seconds(40));
  if (const std::string failure = e2e::run_walk(program, std::move(boot), walk, {1280, 820}); !failure.empty())
    return fail(failure + (last_error.empty() ? "" : " (the panel said: " + last_error + ")"));
  const auto logins = vektest::recorded_requests(relay_record, std::string("account-login"));
  if (logins.size() != 1) return fail("the relay saw " + std::to_string(logins.size()) + " sign-ins");
  // A connect registers first without a Host, then again with the Host it linked: every Host named
  // is the window's, in both connects.
  std::size_t with_host = 0;
  for (const auto& r : vektest::recorded_requests(relay_record, std::string("register"))) {
    const json body = json::parse(r.value("body", std::string("{}")), nullptr, false);
    if (!body.contains("launchToken")) continue;
    if (body.value("launchToken", "") != kHostToken) return fail("a registration named another Host: " + r.dump());
    ++with_host;
  }
  if (with_host < 2) return fail("the relay saw the window's Host registered " + std::to_string(with_host) + " times for two connects");
  if (::kill(fake.pid, 0) != 0) return fail("the window's Host is gone");
  relay.process.reset();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  std::cout << "relay_url_host e2e: signed in and online with the window's own Host, Disconnect stopped the link, "
               "Reconnect went online again, the Host kept running\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("relay_url_host", run);

}  // namespace relay_url_host_walk
