// When the window offers its Host to phones through the LAN gateway, and the gateway and LAN
// pairing as the window starts them, with a phone pairing and reaching the Host.
#include "windowed/phone_services.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "app/kit/layers.hpp"
#include "fake_server.hpp"
#include "host/test_support.hpp"
#include "pairing/phone.hpp"
#include "test_paths.hpp"

namespace veknative::windowed {
namespace {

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
    EnvLookup env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(lan_gateway_port_for(c.url, c.cast_mode, env, std::string("192.168.1.5")), c.port);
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
  PhoneServices services(
      [&vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
      },
      {"127.0.0.1", dir.path / "pairing.json"});
  const std::string host = "http://127.0.0.1:" + std::to_string(upstream.port());

  auto gateway = services.start_lan_gateway(host, 0);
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
