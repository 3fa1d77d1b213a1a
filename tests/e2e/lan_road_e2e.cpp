// The LAN road in a real window under the virtual X server, against the fake Host: the window
// starts the LAN gateway and LAN pairing for its Host (on loopback here, with the ports of its
// settings). A phone on the network discovers the computer, asks to connect, the window shows the
// request with its verification code, and a click on Allow pairs the phone. The phone's status
// poll then carries the gateway's address with the Host's token and its credential, and through
// that address the phone's sign-in reaches the fake Host. A second phone pairs by the code, the
// first reconnects with its credential, and once the window removes it its reconnect is refused.
// The paired phone then casts through the gateway to the window's cast server: with the session
// cookie it was given for its token, or with the token itself; nothing else makes it the owner (a
// token of the wrong length, no credential, a process on this computer). Its wrong grant codes
// lock out that phone only, not the next one behind the same gateway.
// Pictures of the request card in English and Chinese and of the window after pairing go to the
// folder.
//
//   e2e_walks lan_road <fake_host program> <screenshot folder>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QGuiApplication>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/relay/state.hpp"
#include "app/relay/messages.hpp"
#include "app/kit/layers.hpp"
#include "app/window/messages.hpp"
#include "app/window/view_root.hpp"
#include "app/window/view_root_parts.hpp"
#include "base/process.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/window_clicks.hpp"
#include "fake_server.hpp"
#include "test_paths.hpp"
#include "windowed/cast_centre.hpp"
#include "windowed/cast_pages.hpp"
#include "windowed/cast_routes.hpp"
#include "windowed/phone_services.hpp"
#include "e2e/support/walks.hpp"

namespace lan_road_walk {

namespace {

using namespace veknative;
using json = nlohmann::json;
namespace K = app::kind;

constexpr const char* kHostToken = "host-lan-secret-7731";
constexpr const char* kPhoneAddress = "127.0.0.2";  // the phone, as the services see it

int fail(const std::string& what) { return e2e::fail("lan_road", what); }

// One call of the scripted phone (tests/fakes/fake_phone.py) from the phone's address; its JSON
// line, or a discarded value when it failed.
json phone(std::uint16_t port, std::vector<std::string> args, const char* from = kPhoneAddress) {
  base::ProcessSpec spec;
  spec.program = vektest::system_python();
  spec.args = {vektest::test_source_dir() + "/fakes/fake_phone.py", args.front(), "--port", std::to_string(port), "--from",
               from};
  spec.args.insert(spec.args.end(), args.begin() + 1, args.end());
  auto out = base::run_process(spec, std::chrono::seconds(20));
  if (!out || base::exit_code_of(out->status) != 0) return json(json::value_t::discarded);
  json reply = json::parse(out->out, nullptr, false);
  if (reply.is_object() && reply.contains("body") && reply["body"].is_string()) {
    json body = json::parse(reply["body"].get<std::string>(), nullptr, false);
    if (!body.is_discarded()) reply["json"] = body;
  }
  return reply;
}

json phone_post(std::uint16_t port, const std::string& path, const json& body) {
  return phone(port, {"http", "POST", path, "--body", body.dump()});
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks lan_road <fake_host> <screenshot folder>");
  const std::filesystem::path shots = argv[2];
  std::filesystem::create_directories(shots);
  const auto root = e2e::walk_root("lan-road");
  std::filesystem::create_directories(root);
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
  ::unsetenv("VEK_MACHINE_ID");

  e2e::WalkHost host;
  if (const std::string failure = e2e::start_walk_host("lan-road", argv[1], json{{"rpc", json::object()}}, host, {.token = kHostToken});
      !failure.empty())
    return fail(failure);
  auto& fake = host.fake;
  const auto& endpoint = host.endpoint;

  const std::uint16_t gateway_port = vektest::free_loopback_port(SOCK_STREAM);
  const std::uint16_t pairing_port = vektest::free_loopback_port(SOCK_STREAM);
  const std::uint16_t discovery_port = vektest::free_loopback_port(SOCK_DGRAM);
  if (!gateway_port || !pairing_port || !discovery_port) return fail("no free loopback ports");
  const std::map<std::string, std::string> settings = {{"VEK_LAN_HOST_PORT", std::to_string(gateway_port)},
                                                       {"VEK_PAIRING_PORT", std::to_string(pairing_port)},
                                                       {"VEK_PAIRING_DISCOVERY_PORT", std::to_string(discovery_port)}};

  QGuiApplication qapp(argc, argv);
  app::AppInputs inputs;
  inputs.host_endpoint = *endpoint;
  inputs.window_width = 1280;
  inputs.window_height = 820;
  auto environment = e2e::isolated_environment(root);
  // The window's cast server, published to its gateway as the program does.
  auto cast_routes = std::make_shared<windowed::CastRoutes>();
  environment.services.cast = windowed::make_cast_centre(root / "cast", windowed::headless_cast_page_renderer(),
                                                         windowed::spawn_cast_display, cast_routes);
  environment.services.window = std::make_shared<windowed::PhoneServices>(
      [&settings](const char* name) -> std::optional<std::string> {
        auto it = settings.find(name);
        return it == settings.end() ? std::nullopt : std::optional<std::string>(it->second);
      },
      windowed::PhoneServiceOptions{"127.0.0.1", root / "pairing.json", cast_routes});
  auto [created, boot] = app::App::create(inputs, environment);
  app::App& a = *created;
  a.root_view = app::view_root;

  const QRect card(400, 250, 880, 600);  // the request card in the window's middle
  auto snapshot = [&a] { return app::pairing_snapshot(a.relay.pairing_service); };
  auto message = [](app::Message m) {
    return [m = std::move(m)](std::string&) { return toolkit::Task::done(app::root::M(m)); };
  };
  auto approve = [](const app::Message& m) { return m.kind() == K::PairingRequestApprove; };

  const json device = {{"deviceId", "phone-e2e"}, {"name", "Pixel"}, {"platform", "android"}};
  std::string request_id, verify_code, host_id, secret, session_cookie;
  const std::string gateway_url = "http://127.0.0.1:" + std::to_string(gateway_port) + "?token=" + kHostToken;
  // After Allow: the poll, the sign-in through the gateway, a claim by code and a reconnect; empty,
  // or what went wrong.
  auto phone_road = [&](const std::string& rid, const std::string& code) -> std::string {
    json status = phone_post(pairing_port, "/veknative/pair/v1/request/status", {{"requestId", rid}, {"deviceId", "phone-e2e"}});
    if (!status.is_object() || status["json"].value("status", "") != "approved") return "the poll said " + status.dump();
    if (status["json"]["host"].value("url", "") != gateway_url) return "the phone was given " + status.dump();
    host_id = status["json"]["host"].value("hostId", "");
    secret = status["json"]["credential"].value("secret", "");
    if (host_id.empty() || secret.empty()) return "the phone got no host id or credential: " + status.dump();
    json signin = phone(gateway_port, {"http", "GET", std::string("/connect?token=") + kHostToken});
    if (!signin.is_object() || signin.value("status", 0) != 302) return "the sign-in through the gateway got " + signin.dump();
    for (const auto& line : signin.value("headers", json::array()))
      if (line.is_string() && line.get<std::string>().rfind("Set-Cookie: ", 0) == 0) {
        const std::string v = line.get<std::string>().substr(12);
        session_cookie = v.substr(0, v.find(';'));
      }
    if (session_cookie.empty()) return "the sign-in set no session cookie: " + signin.dump();
    json claimed = phone_post(pairing_port, "/veknative/pair/v1/claim",
                              {{"code", code}, {"device", {{"deviceId", "phone-claim"}, {"name", "Tablet"}, {"platform", "ios"}}}});
    if (!claimed.is_object() || claimed.value("status", 0) != 200 || claimed["json"]["host"].value("url", "") != gateway_url)
      return "the claim by code got " + claimed.dump();
    json back = phone_post(pairing_port, "/veknative/pair/v1/reconnect", {{"hostId", host_id}, {"deviceId", "phone-e2e"}, {"secret", secret}});
    if (!back.is_object() || back.value("status", 0) != 200 || back["json"]["host"].value("url", "") != gateway_url)
      return "the reconnect got " + back.dump();
    return {};
  };
  // The paired phone's casts through the gateway; empty, or what went wrong.
  auto phone_casts = [&]() -> std::string {
    auto cast_get = [&](std::vector<std::string> headers, const char* from) {
      std::vector<std::string> args = {"http", "GET", "/api/cast/sessions"};
      for (auto& h : headers) {
        args.push_back("--header");
        args.push_back(std::move(h));
      }
      json r = phone(gateway_port, std::move(args), from);
      return r.is_object() ? r.value("status", 0) : 0;
    };
    const std::string token = kHostToken;
    struct Case {
      const char* what;
      std::vector<std::string> headers;
      const char* from;
      int status;
    };
    const Case cases[] = {
        {"the session cookie", {"Cookie: " + session_cookie}, kPhoneAddress, 200},
        {"the token as the bearer", {"Authorization: Bearer " + token}, kPhoneAddress, 200},
        {"no credential", {}, kPhoneAddress, 401},
        {"a token one short", {"Authorization: Bearer " + token.substr(1)}, kPhoneAddress, 401},
        {"a token one long", {"Authorization: Bearer " + token + "7"}, kPhoneAddress, 401},
        {"a cookie the Host never gave", {"Cookie: vek_session=0123456789abcdef"}, kPhoneAddress, 401},
        {"a process on this computer without a credential", {}, "127.0.0.1", 401},
    };
    for (const auto& c : cases)
      if (int got = cast_get(c.headers, c.from); got != c.status)
        return fmt::format("a cast request with {} got {} (not {})", c.what, got, c.status);
    // Five wrong grant codes from the phone lock that phone out; the next phone goes on.
    json grant = phone(gateway_port, {"http", "POST", "/api/cast/grants", "--body", R"({"displayId":"tv-e2e/main"})",
                                      "--header", "Authorization: Bearer " + token});
    json opened = grant.is_object() ? json::parse(grant.value("body", ""), nullptr, false) : json();
    if (!opened.is_object() || !opened.contains("grant")) return "the phone could not open a grant: " + grant.dump();
    const std::string code = opened["grant"].value("code", "");
    const std::string wrong = code == "000000" ? "000001" : "000000";
    auto claim = [&](const std::string& c, const char* from) {
      json r = phone(gateway_port, {"http", "POST", "/api/cast/grants/claim", "--body", json{{"code", c}}.dump()}, from);
      return r.is_object() ? r.value("status", 0) : 0;
    };
    for (int i = 0; i < 5; ++i)
      if (int got = claim(wrong, kPhoneAddress); got != 404) return fmt::format("wrong code {} got {}", i + 1, got);
    if (int got = claim(code, kPhoneAddress); got != 429) return fmt::format("the locked phone's claim got {}", got);
    if (int got = claim(code, "127.0.0.3"); got != 200) return fmt::format("the next phone's claim got {}", got);
    return {};
  };
  std::vector<e2e::Stage> stages = {
      {"", "the window did not connect and start LAN pairing",
       [&a, snapshot] { return a.session_model.connection == model::Connection::Connected && a.relay.lan_gateway && snapshot().running; },
       [&](std::string& error) {
         // The phone finds the computer, then asks to connect; the window shows the request.
         json found = phone(discovery_port, {"udp", "--data", "VEKPAIR1", "--timeout", "2"});
         json info = found.is_object() && found["reply"].is_string()
                         ? json::parse(found["reply"].get<std::string>(), nullptr, false)
                         : json();
         if (!info.is_object() || info.value("pairingPort", 0) != pairing_port) {
           error = "discovery answered " + found.dump();
           return toolkit::Task{};
         }
         json r = phone_post(pairing_port, "/veknative/pair/v1/request", {{"device", device}});
         if (!r.is_object() || r.value("status", 0) != 200) {
           error = "the connection request was refused: " + r.dump();
           return toolkit::Task{};
         }
         request_id = r["json"].value("requestId", "");
         verify_code = r["json"].value("verifyCode", "");
         return a.ui_language == ui::UiLanguage::Chinese ? toolkit::Task::done(app::root::M(app::msg::LanguageToggle())) : toolkit::Task{};
       }},
      {"lan_request_en.png", "the window did not show the phone's request",
       [&a, snapshot, &verify_code] {
         auto s = snapshot();
         return a.ui_language != ui::UiLanguage::Chinese && s.pending_request && s.pending_request->verification_code == verify_code;
       },
       message(app::msg::LanguageToggle())},
      {"lan_request_zh.png", "the request card did not turn Chinese", [&a] { return a.ui_language == ui::UiLanguage::Chinese; },
       e2e::click_on(a, approve, [card] { return card; }, "Allow button of the request card", 4)},
      {"lan_paired_zh.png", "the click on Allow did not pair the phone",
       [snapshot] {
         auto s = snapshot();
         return !s.pending_request && s.paired_devices.size() == 1 && s.paired_devices[0].device_id == "phone-e2e";
       },
       [&](std::string& error) {
         error = phone_road(request_id, snapshot().code.value_or(""));
         if (error.empty()) error = phone_casts();
         return error.empty() ? toolkit::Task::done(app::root::M(app::msg::PairingDeviceRemove("phone-e2e"))) : toolkit::Task{};
       }},
      {"", "removing the phone did not forget it",
       [snapshot] {
         auto s = snapshot();
         return s.paired_devices.size() == 1 && s.paired_devices[0].device_id == "phone-claim";
       },
       [&](std::string& error) {
         json again = phone_post(pairing_port, "/veknative/pair/v1/reconnect",
                                 {{"hostId", host_id}, {"deviceId", "phone-e2e"}, {"secret", secret}});
         if (!again.is_object() || again.value("status", 0) != 401) error = "a removed phone reconnected: " + again.dump();
         return toolkit::Task{};
       }},
  };

  toolkit::Program program = toolkit::program_of(a);
  e2e::StageWalk walk(stages, shots, std::chrono::seconds(60));
  if (const std::string failure = e2e::run_walk(program, std::move(boot), walk, {1280, 820}); !failure.empty())
    return fail(failure);

  a.relay.pairing_service.reset();
  a.relay.lan_gateway.reset();
  json record;
  if (const std::string failure = e2e::stop_and_read_record(fake, root / "record.json", record); !failure.empty())
    return fail(failure);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  std::cout << "lan_road e2e: the phone discovered the computer, its request showed in the window with its code, "
               "Allow paired it, the poll gave the gateway's address with the Host's token, the sign-in through the "
               "gateway reached the fake Host, a claim by code and a reconnect worked, the phone cast with its cookie and its "
               "token and with nothing else, its wrong codes locked out only itself, and a removed phone was refused\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("lan_road", run);

}  // namespace lan_road_walk
