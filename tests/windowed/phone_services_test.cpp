// When the window offers its Host to phones through the LAN gateway.
#include "windowed/phone_services.hpp"

#include <map>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace veknative::windowed
