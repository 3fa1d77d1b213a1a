// When the window offers its Host to phones through the LAN gateway, and the gateway and LAN
// pairing as the window starts them, with a phone pairing and reaching the Host.
#include "windowed/phone_services.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "app/kit/layers.hpp"
#include "app/relay/links.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/state.hpp"
#include "app/relay/views.hpp"
#include "app/view_probe.hpp"
#include "fake_server.hpp"
#include "host/test_support.hpp"
#include "pairing/phone.hpp"
#include "relay/account_form.hpp"
#include "test_paths.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/palette.hpp"

namespace veknative::windowed {
namespace {

// The window's environment as these variables.
EnvLookup env_of(const std::map<std::string, std::string>& vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
}

TEST(PhoneServices, TheGatewayPortFollowsTheHostTheCastModeAndTheSettings) {
  struct Case {
    const char* name;
    const char* url;
    std::uint8_t cast_mode;
    std::map<std::string, std::string> env;
    std::optional<std::uint16_t> port;
  };
  const std::vector<Case> cases = {
      {"loopback Host", "http://127.0.0.1:4000", 0, {}, 17880},
      {"LOCALHOST", "http://LOCALHOST:4000", 0, {}, 17880},
      {"port with a plus", "http://[::1]:4000", 0, {{"VEK_LAN_HOST_PORT", "+8080"}}, 8080},
      {"port with blanks", "http://127.1.2.3:4000", 0, {{"VEK_LAN_HOST_PORT", " 8080 "}}, 8080},
      {"port not a number", "http://127.0.0.1:4000", 0, {{"VEK_LAN_HOST_PORT", "80x"}}, 17880},
      {"port too large", "http://127.0.0.1:4000", 0, {{"VEK_LAN_HOST_PORT", "70000"}}, 17880},
      {"port 0 turns it off", "http://127.0.0.1:4000", 0, {{"VEK_LAN_HOST_PORT", "0"}}, std::nullopt},
      {"pairing off", "http://127.0.0.1:4000", 0, {{"VEK_PAIRING", " 0 "}}, std::nullopt},
      {"LAN Host cast to the relay only", "http://192.168.1.5:4000", 2, {}, std::nullopt},
      {"LAN Host cast to the LAN", "http://192.168.1.5:4000", 1, {}, 17880},
      {"LAN Host cast both ways", "http://192.168.1.5:4000", 3, {}, 17880},
      {"bound by the relay setting", "http://192.168.1.9:4000", 1, {{"VEK_RELAY_HOST_BIND", "[192.168.1.9]"}}, 17880},
      {"another computer", "http://192.168.1.9:4000", 1, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lan_gateway_port_for(c.url, c.cast_mode, env_of(c.env), std::string("192.168.1.5")), c.port);
  }
}


// The window's phone services on loopback: the gateway on the port of VEK_LAN_HOST_PORT, pairing
// on the ports of VEK_PAIRING_PORT and VEK_PAIRING_DISCOVERY_PORT read from the window's own
// environment; a phone claims the code and gets the gateway's address with the Host's token, and
// that address reaches the Host. After a Host switch a new claim carries the new token.
TEST(PhoneServices, APhonePairsAndReachesTheHostThroughTheWindowsServices) {
  vektest::TempDir dir("vek-phone-services");
  vektest::EnvGuard guard;
  guard.set("VEK_MACHINE_ID", std::nullopt);
  std::filesystem::create_directories(dir.path / "upstream");
  vektest::FakeServerProcess upstream(vektest::system_python(),
                                      {vektest::test_source_dir() + "/fakes/echo_upstream.py", "--record",
                                       (dir.path / "upstream").string()});
  const std::uint16_t gateway_port = vektest::free_loopback_port(SOCK_STREAM);
  const std::uint16_t pairing_port = vektest::free_loopback_port(SOCK_STREAM);
  const std::uint16_t discovery_port = vektest::free_loopback_port(SOCK_DGRAM);
  ASSERT_TRUE(gateway_port && pairing_port && discovery_port);
  const std::map<std::string, std::string> vars = {{"VEK_LAN_HOST_PORT", std::to_string(gateway_port)},
                                                   {"VEK_PAIRING_PORT", std::to_string(pairing_port)},
                                                   {"VEK_PAIRING_DISCOVERY_PORT", std::to_string(discovery_port)}};
  PhoneServices services(env_of(vars), {"127.0.0.1", dir.path / "pairing.json"});
  const std::string host = "http://127.0.0.1:" + std::to_string(upstream.port());

  auto gateway = services.start_lan_gateway(app::PairingHost{host, std::string("tok-1")}, 0);
  ASSERT_TRUE(gateway);
  EXPECT_EQ(gateway->port(), gateway_port);
  auto pairing = services.start_pairing(app::PairingHost{host, std::string("tok-1")}, gateway->port());
  ASSERT_TRUE(pairing);
  auto snap = pairing->snapshot();
  ASSERT_TRUE(snap.running) << snap.last_error.value_or("");
  ASSERT_TRUE(snap.code);

  vektest::Phone phone(pairing_port, "127.0.0.2");
  auto claimed = phone.post("/veknative/pair/v1/claim",
                            nlohmann::json{{"code", *snap.code}, {"device", {{"deviceId", "p1"}, {"name", "Phone"}}}});
  ASSERT_EQ(claimed["status"], 200) << claimed.dump();
  const std::string url = claimed["json"]["host"]["url"];
  EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(gateway_port) + "?token=tok-1");
  EXPECT_TRUE(std::filesystem::exists(dir.path / "pairing.json"));
  ASSERT_EQ(pairing->snapshot().paired_devices.size(), 1u);

  vektest::Phone through_gateway(gateway_port, "127.0.0.2");
  auto reached = through_gateway.http("GET", "/?token=tok-1");
  EXPECT_EQ(reached["status"], 200) << reached.dump();

  // Another Host: the next phone is given its token.
  pairing->set_host(app::PairingHost{host, std::string("tok-2")});
  pairing->refresh_code();
  auto code = pairing->snapshot().code;
  ASSERT_TRUE(code);
  auto second = phone.post("/veknative/pair/v1/claim",
                           nlohmann::json{{"code", *code}, {"device", {{"deviceId", "p2"}, {"name", "Tablet"}}}});
  ASSERT_EQ(second["status"], 200) << second.dump();
  EXPECT_EQ(second["json"]["host"]["url"], "http://127.0.0.1:" + std::to_string(gateway_port) + "?token=tok-2");
  pairing.reset();
  gateway->stop();
}

// A TCP listener of the test's own on a loopback port, which the pairing service then cannot take.
class TakenPort {
 public:
  TakenPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 1) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
  }
  ~TakenPort() { free(); }
  void free() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::uint16_t port = 0;

 private:
  int fd_ = -1;
};

// The mobile access panel's status page with its LAN section unfolded over this pairing service;
// wide enough that no line wraps.
app::RelaySlice lan_page(std::shared_ptr<app::PairingService> pairing) {
  app::RelaySlice s;
  s.connector = app::make_null_relay_connector();
  s.account_form = relay::account_form_default();
  s.account_form.account = "ada";
  s.relay_connecting = true;  // signed in: the status page, which holds the LAN section
  s.pairing_service = std::move(pairing);
  s.pairing_requests_open = true;
  return s;
}

// The lines the page draws, one per line.
std::string drawn(const app::RelaySlice& s, ui::UiLanguage language) {
  app::testing::offscreen_gui();
  toolkit::DrawnTextCollector lines;
  (void)toolkit::render_to_image(app::relay_panel::view_mobile_access(s, language, ui::palette_for(1)), {1600, 900}, 1,
                                 ui::app_theme(1));
  std::string out;
  for (const auto& l : lines.lines()) out += l.text + "\n";
  return out;
}

// The window's pairing service on a pairing port another program holds: the LAN section says so
// with the port (in Chinese in both languages, after a label in the window's own) and offers to
// try again; once the port is free, trying again starts the service (the wake kept) and the line
// goes. A newly paired phone whose record cannot be saved shows its line while the service runs,
// until a phone pairs and is saved.
TEST(PhoneServices, ThePairingPagesFailureLinesComeAndGo) {
  vektest::TempDir dir("vek-pairing-failure");
  vektest::EnvGuard guard;
  guard.set("VEK_MACHINE_ID", std::nullopt);
  TakenPort taken;
  const std::uint16_t discovery_port = vektest::free_loopback_port(SOCK_DGRAM);
  const std::uint16_t gateway_port = vektest::free_loopback_port(SOCK_STREAM);
  ASSERT_TRUE(taken.port && discovery_port && gateway_port);
  const std::map<std::string, std::string> vars = {{"VEK_PAIRING_PORT", std::to_string(taken.port)},
                                                   {"VEK_PAIRING_DISCOVERY_PORT", std::to_string(discovery_port)}};
  PhoneServices services(env_of(vars), {"127.0.0.1", dir.path / "pairing.json"});
  auto pairing = services.start_pairing(app::PairingHost{"http://127.0.0.1:4000", std::string("tok-1")}, gateway_port);
  ASSERT_TRUE(pairing);
  std::atomic<int> wakes{0};
  pairing->set_waker([&wakes] { ++wakes; });
  ASSERT_FALSE(pairing->snapshot().running);
  const std::string port = std::to_string(taken.port);
  const app::RelaySlice page = lan_page(pairing);
  const std::string en = drawn(page, ui::UiLanguage::English), chinese = drawn(page, ui::UiLanguage::Chinese);
  // The port's failure reads in Chinese in both languages; the label before it follows the language.
  EXPECT_NE(en.find("LAN pairing unavailable: 配对端口 " + port + " 无法监听："), std::string::npos) << en;
  EXPECT_NE(chinese.find("局域网配对不可用： 配对端口 " + port + " 无法监听："), std::string::npos) << chinese;
  EXPECT_EQ(en.find("cannot listen"), std::string::npos) << en;
  const float height = app::relay_panel::mobile_access_height(page, ui::UiLanguage::English);
  app::testing::ViewProbe probe(app::relay_panel::view_mobile_access(page, ui::UiLanguage::English, ui::palette_for(1)),
                                {312, height});
  bool retry = false;
  for (float x : {270.0f, 290.0f, 305.0f})
    for (const auto& m : probe.scan(x, 0, height, 2)) retry = retry || m.kind() == app::kind::PairingRestart;
  EXPECT_TRUE(retry) << "the page offers to try again";

  // Still taken: trying again changes nothing.
  pairing->restart();
  EXPECT_FALSE(pairing->snapshot().running);
  taken.free();
  pairing->restart();
  auto snap = pairing->snapshot();
  ASSERT_TRUE(snap.running) << snap.last_error.value_or("");
  EXPECT_FALSE(snap.failure);
  ASSERT_TRUE(snap.code) << "the LAN port was kept";
  EXPECT_EQ(drawn(page, ui::UiLanguage::English).find("LAN pairing unavailable"), std::string::npos);

  // A claim whose record cannot be saved (a folder where pairing.json goes): its line, in Chinese
  // in both languages, while the service runs; the phone that then pairs clears it. Each request
  // wakes.
  std::filesystem::remove(dir.path / "pairing.json");
  std::filesystem::create_directories(dir.path / "pairing.json" / "held");
  vektest::Phone phone(taken.port, "127.0.0.2");
  const nlohmann::json claim = {{"code", *snap.code}, {"device", {{"deviceId", "p1"}, {"name", "Phone"}}}};
  const int wakes_before = wakes.load();
  EXPECT_EQ(phone.post("/veknative/pair/v1/claim", claim)["status"], 500);
  EXPECT_GT(wakes.load(), wakes_before) << "the restarted service kept the window's wake";
  ASSERT_TRUE(pairing->snapshot().failure);
  EXPECT_NE(drawn(page, ui::UiLanguage::English).find("无法保存配对信息："), std::string::npos);
  EXPECT_NE(drawn(page, ui::UiLanguage::Chinese).find("无法保存配对信息："), std::string::npos);
  std::filesystem::remove_all(dir.path / "pairing.json");
  EXPECT_EQ(phone.post("/veknative/pair/v1/claim", claim)["status"], 200);
  EXPECT_FALSE(pairing->snapshot().failure);
  EXPECT_EQ(drawn(page, ui::UiLanguage::English).find("无法保存配对信息"), std::string::npos);
  EXPECT_EQ(pairing->snapshot().paired_devices.size(), 1u);
}

// The copies the window warns of are the files named "veknative" on the environment's PATH, in its
// order; without a PATH there are none.
TEST(PhoneServices, EarlierCopiesAreTheProgramsOnTheEnvironmentsPath) {
  vektest::TempDir dir("vek-earlier-copies");
  for (const char* folder : {"a", "b", "c"}) std::filesystem::create_directories(dir.path / folder);
  for (const char* folder : {"c", "a"}) {
    std::ofstream(dir.path / folder / "veknative") << "#!/bin/sh\n";
    std::filesystem::permissions(dir.path / folder / "veknative", std::filesystem::perms::owner_all);
  }
  const std::string path = (dir.path / "c").string() + ":" + (dir.path / "b").string() + "::" + (dir.path / "a").string();
  PhoneServices services([&path](const char* name) -> std::optional<std::string> {
    return std::string(name) == "PATH" ? std::optional<std::string>(path) : std::nullopt;
  });
  EXPECT_EQ(services.earlier_copies_on_path(),
            (std::vector<std::string>{(dir.path / "c" / "veknative").string(), (dir.path / "a" / "veknative").string()}));
  PhoneServices no_path([](const char*) -> std::optional<std::string> { return std::nullopt; });
  EXPECT_TRUE(no_path.earlier_copies_on_path().empty());
}

}  // namespace
}  // namespace veknative::windowed
