// The link's frame coding, routes and back-off. The traffic itself is covered by
// link_tunnel_test.py against the fake relay.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>

#include "relay/link.hpp"
#include "relay/link_agent.hpp"
#include "support.hpp"

using namespace veknative::relay;
using nlohmann::json;

TEST(LinkFrames, HelloDataFramesAndChannelIds) {
  LinkAgentSetup s;
  s.host_id = "h1";
  s.token_epoch = 3;
  s.host_port = 3080;
  s.advertised_authority = "10.0.0.5:443";
  EXPECT_EQ(link_hello(s),
            R"({"capabilities":["http","ws"],"hostAuthority":"10.0.0.5:443","hostId":"h1","hostPort":3080,)"
            R"("machineId":null,"protocolVersion":1,"tokenEpoch":3,"type":"hello"})");
  EXPECT_EQ(encode_data_frame(258, 3, "AB"), std::string("\x00\x00\x01\x02\x03" "AB", 7));
  // The decoded payload is a view into the frame's bytes, which must outlive it.
  const std::string frame("\x00\x00\x01\x02\x03" "AB", 7);
  auto f = decode_data_frame(frame);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->channel, 258u);
  EXPECT_EQ(f->kind, 3);
  EXPECT_EQ(f->payload, "AB");
  EXPECT_TRUE(decode_data_frame(std::string(5, '\0'))->payload.empty());
  EXPECT_FALSE(decode_data_frame(std::string(4, '\0')));
  struct Case {
    const char* frame;
    std::optional<std::uint32_t> id;
  } cases[] = {{R"({"channelId":-1})", {}}, {R"({"channelId":1.5})", {}}, {R"({"channelId":"7"})", {}},
               {R"({})", {}},           {R"({"channelId":4294967297})", 1u}, {R"({"channelId":9})", 9u}};
  for (const auto& c : cases) EXPECT_EQ(link_channel_id(json::parse(c.frame)), c.id) << c.frame;
  EXPECT_EQ(headers_from_json(json::parse(R"({"b":"2","a":"1","n":3})")),
            (LinkHeaders{{"a", "1"}, {"b", "2"}}));
  EXPECT_TRUE(headers_from_json(json::parse("[1]")).empty());
  auto enc = encode_link_json(json{{"type", "close"}, {"channelId", 7}, {"reason", "done"}});
  EXPECT_EQ(*enc, R"({"channelId":7,"reason":"done","type":"close"})");
  auto bad = encode_link_json(json{{"message", std::string("\xff")}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().full().rfind("link protocol: encode frame: ", 0), 0u);
}

TEST(LinkRoutes, PrefixesAndCastPaths) {
  LinkAgentSetup s;
  s.host_addr = "127.0.0.1:3080";
  s.routes = {{"/c", 17882}};
  struct Case {
    const char* path;
    const char* authority;
  } cases[] = {{"/c", "127.0.0.1:17882"},   {"/c/app?x=1", "127.0.0.1:17882"}, {"/cast", "127.0.0.1:3080"},
               {"/api", "127.0.0.1:3080"},  {"", "127.0.0.1:3080"},             {"/c?x=/c/", "127.0.0.1:17882"}};
  for (const auto& c : cases) EXPECT_EQ(resolve_upstream_authority(s, c.path), c.authority) << c.path;
  s.routes = {{"/c", 1}, {"/c/", 2}};
  EXPECT_EQ(resolve_upstream_authority(s, "/c/x"), "127.0.0.1:2");
  s.routes = {{"/c/", 2}, {"/c", 1}};
  EXPECT_EQ(resolve_upstream_authority(s, "/c/x"), "127.0.0.1:2");
  s.routes = {{"/", 5}};
  EXPECT_EQ(resolve_upstream_authority(s, "/anything"), "127.0.0.1:5");
  s.host_addr = "[::1]:3080";
  EXPECT_EQ(resolve_upstream_authority(s, "/x"), "[::1]:5");
  s.host_addr = "localhost";
  EXPECT_EQ(resolve_upstream_authority(s, "/x"), "localhost:5");
  for (const char* p : {"/api/cast", "/api/cast?x=1", "/api/cast/", "/api/cast/sessions/a?b"})
    EXPECT_TRUE(is_cast_path(p)) << p;
  for (const char* p : {"/api/castle", "/api/cas", "/API/cast/"}) EXPECT_FALSE(is_cast_path(p)) << p;
}

// A cast path over the link: the mode first (the window's say when it gives one, else
// VEK_CAST_SERVICE as the cast code reads it), then the control server.
TEST(LinkRoutes, CastRequestsFollowTheCastModeThenTheControlServer) {
  vektest::EnvGuard env;
  const auto control = [] { return std::optional<CastControlInfo>(CastControlInfo{4100, "tok", "key"}); };
  const auto none = [] { return std::optional<CastControlInfo>(); };
  struct Case {
    const char* name;
    std::optional<std::string> env;
    std::optional<bool> offered;  // none: no say of the window's
    bool with_control;
    CastLookupKind kind;
  } cases[] = {
      {"no mode anywhere", std::nullopt, std::nullopt, true, CastLookupKind::Found},
      {"LAN, spaced and in capitals", std::string(" LAN "), std::nullopt, true, CastLookupKind::CastDisabled},
      {"off", std::string("none"), std::nullopt, true, CastLookupKind::CastDisabled},
      {"remote", std::string("Remote"), std::nullopt, true, CastLookupKind::Found},
      {"a word of no mode", std::string("sideways"), std::nullopt, true, CastLookupKind::Found},
      {"the window says no", std::nullopt, false, true, CastLookupKind::CastDisabled},
      {"the window's say wins", std::string("off"), true, true, CastLookupKind::Found},
      {"offered, no server", std::nullopt, true, false, CastLookupKind::CastUnavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.set("VEK_CAST_SERVICE", c.env);
    CastRelayOffered offered;
    if (c.offered) offered = [v = *c.offered] { return v; };
    auto found = local_cast_target(c.with_control ? std::function<std::optional<CastControlInfo>()>(control)
                                                  : std::function<std::optional<CastControlInfo>()>(none),
                                   offered);
    EXPECT_EQ(found.kind, c.kind);
    if (c.kind == CastLookupKind::Found) {
      EXPECT_EQ(found.target.authority, "127.0.0.1:4100");
    }
  }
}

// "/c" goes to the guest server's port as collab.json sets it, not to a fixed one.
TEST(LinkRoutes, TheRoomRouteFollowsTheCollaborationPort) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("vek-link-port-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "collab.json";
  struct Case {
    const char* body;  // nullptr: no file
    std::uint16_t port;
  } cases[] = {
      {R"({"lan":{"enabled":true,"port":18990,"bind":"0.0.0.0"}})", 18990},
      {nullptr, 17882},
      {R"({"lan":{"port":0}})", 17882},
      {R"({"lan":{"port":70000}})", 17882},
      {R"({"lan":{"port":"18990"}})", 17882},
      {"{not json", 17882},
  };
  for (const auto& c : cases) {
    fs::remove(file);
    if (c.body) std::ofstream(file) << c.body;
    EXPECT_EQ(collab_guest_port(file), c.port) << (c.body ? c.body : "no file");
  }
  fs::remove_all(dir);

  RelayClientConfig config;
  config.base_url = "https://relay.example";
  RegisterReply reply;
  reply.host_id = "h1";
  reply.trusted_host = "h1.relay.example";
  reply.upstream = "127.0.0.1:3080";
  reply.link_url = "https://relay.example/hosts/h1/agent";
  AgentCredential credential;
  credential.agent_token = "tok";
  auto setup = prepare_link_agent(config, reply, std::nullopt, credential, 18990);
  ASSERT_TRUE(setup) << setup.error();
  ASSERT_TRUE(*setup);
  ASSERT_EQ((*setup)->routes.size(), 1u);
  EXPECT_EQ((*setup)->routes[0].prefix, "/c");
  EXPECT_EQ((*setup)->routes[0].port, 18990);
  setup = prepare_link_agent(config, reply, std::nullopt, credential, 0);
  ASSERT_TRUE(setup && *setup);
  EXPECT_TRUE((*setup)->routes.empty());
}

TEST(LinkAgent, BackOffDoublesToThirtyWhileConnectsFail) {
  // A loopback port with nothing listening.
  std::uint16_t port;
  {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor a(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
    port = a.local_endpoint().port();
  }
  std::mutex m;
  std::vector<int> waits;
  LinkAgentSetup s;
  s.link_url = "ws://127.0.0.1:" + std::to_string(port) + "/link/agent?hostId=h1";
  s.agent_token = "t";
  LinkAgentOptions o;
  o.timings.backoff_unit = std::chrono::milliseconds(1);
  o.on_backoff = [&](int units) {
    std::lock_guard lock(m);
    waits.push_back(units);
  };
  {
    LinkAgent agent(s, o);
    for (int i = 0; i < 400; ++i) {
      {
        std::lock_guard lock(m);
        if (waits.size() >= 8) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }  // dropping the agent ends its wait
  std::lock_guard lock(m);
  ASSERT_GE(waits.size(), 8u);
  EXPECT_EQ(std::vector<int>(waits.begin(), waits.begin() + 8), (std::vector<int>{1, 2, 4, 8, 16, 30, 30, 30}));
}
