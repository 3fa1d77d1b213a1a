// Moving the window onto the relay's Host: when the App counts as quiet, what the switch stops
// and starts, and which services follow the new Host.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/cast/messages.hpp"
#include "app/cast/state.hpp"
#include "app/pictures/state.hpp"
#include "app/relay/state.hpp"
#include "app/settings/state.hpp"
#include "app/terminal/state.hpp"
#include "app/window/messages.hpp"
#include "app/window/state.hpp"
#include "app/core/messages.hpp"
#include "app_harness.hpp"

namespace veknative::app {
namespace {

class FakeGateway : public LanGateway {
 public:
  std::uint16_t port() const override { return 17880; }
  bool set_upstream(const PairingHost& host) override {
    upstreams.push_back(host.url);
    return follows;
  }
  void stop() override { ++stops; }
  bool follows = true;
  std::vector<std::string> upstreams;
  int stops = 0;
};

class FakePairing : public PairingService {
 public:
  PairingSnapshot snapshot() const override { return {}; }
  bool approve(const std::string&) override { return false; }
  bool deny(const std::string&) override { return false; }
  void set_lan_port(std::optional<std::uint16_t> p) override { ports.push_back(p); }
  void set_host(const PairingHost& host) override { hosts.push_back(host); }
  std::vector<std::optional<std::uint16_t>> ports;
  std::vector<PairingHost> hosts;
};

class FakeWindowServices : public WindowServices {
 public:
  std::shared_ptr<FakeGateway> gateway = std::make_shared<FakeGateway>();
  std::shared_ptr<FakePairing> pairing = std::make_shared<FakePairing>();
  std::vector<std::string> gateway_starts;
  std::shared_ptr<LanGateway> start_lan_gateway(const PairingHost& host, std::uint8_t) override {
    gateway_starts.push_back(host.url);
    return gateway;
  }
  std::shared_ptr<PairingService> start_pairing(const PairingHost&, std::optional<std::uint16_t>) override {
    return pairing;
  }
};

class FakeCast : public CastCentre {
 public:
  std::vector<std::string> routes;
  std::vector<int> modes;  // the service modes switched to
  void publish_routes(const std::string& url) override { routes.push_back(url); }
  CastModeSave save_service_mode(std::uint8_t mode) override {
    modes.push_back(mode);
    return {};
  }
};

HostEndpoint endpoint(const char* url) { return *vek::wire::parse_host_url(url); }

struct Fixture {
  std::shared_ptr<FakeWindowServices> services = std::make_shared<FakeWindowServices>();
  std::shared_ptr<FakeCast> cast = std::make_shared<FakeCast>();
  std::unique_ptr<testing::Harness> h;
  explicit Fixture(std::map<std::string, std::string> env = {}) {
    testing::HarnessOptions o;
    o.env = std::move(env);
    o.env.emplace("LANG", "en_US.UTF-8");
    o.prepare_services = [this](testing::Harness& harness) {
      harness.window = services;
      harness.cast = cast;
    };
    h = std::make_unique<testing::Harness>(std::move(o));
    h->deliver(msg::Tick());
  }
};

TEST(HostSwitch, WaitsUntilNoSessionRunsAndNoReplyStreams) {
  Fixture f;
  auto& app = f.h->app();
  f.h->inject(testing::connected());
  auto list = testing::session_list({"s1", "s2"});
  std::get<protocol::ev::SessionList>(list).sessions[1].running = true;
  f.h->inject(list);
  f.h->tick();
  EXPECT_FALSE(app.quiet_for_host_switch()) << "a listed session runs";

  f.h->inject(testing::session_list({"s1", "s2"}));
  f.h->tick();
  EXPECT_TRUE(app.quiet_for_host_switch());

  model::SessionTranscript open;
  open.session_id = "s1";
  open.active_attempt = vek::wire::StreamingAttempt{};
  app.session_model.open_session = open;
  EXPECT_FALSE(app.quiet_for_host_switch()) << "the open session streams a reply";
  app.session_model.open_session->active_attempt.reset();
  EXPECT_TRUE(app.quiet_for_host_switch());
}

TEST(HostSwitch, StopsTheOldClientStartsTheNewOneAndFollowsTheSelectedSession) {
  Fixture f;
  auto& app = f.h->app();
  f.h->inject(testing::connected());
  f.h->inject(testing::session_list({"s1"}));
  f.h->tick();
  model::set_selected_session(app.session_model, "s1");
  app.window.notice_line = "old notice";
  app.pictures.loaded_attachments["a1"] = Picture{"a1", nullptr};
  app.pictures.requested_images.insert("/w/x.png");
  app.settings.local_files = 1;
  app.settings.capabilities_requested = true;
  app.terminal.terminal_id = "t1";
  (void)f.h->take_commands();

  app.switch_to_relay_host(endpoint("http://127.0.0.1:4555/?token=relay"));

  ASSERT_EQ(f.h->connected_bases.size(), 2u);
  EXPECT_EQ(f.h->connected_bases[1], "http://127.0.0.1:4555");
  ASSERT_TRUE(app.host_endpoint);
  EXPECT_EQ(app.host_endpoint->base, "http://127.0.0.1:4555");
  EXPECT_EQ(*app.host_endpoint, endpoint("http://127.0.0.1:4555/?token=relay")) << "with its token";
  // The new link starts with the session list and the follow of the remembered session.
  EXPECT_EQ(f.h->take_command_names(), (std::vector<std::string>{"ListSessions", "FollowSession"}));
  // A fresh model: nothing of the old Host is left.
  EXPECT_TRUE(app.session_model.sessions.empty());
  EXPECT_FALSE(app.session_model.selected_session_id);
  EXPECT_FALSE(app.window.notice_line);
  // Media and the desktop described by the old Host are forgotten too.
  EXPECT_TRUE(app.pictures.loaded_attachments.empty());
  EXPECT_TRUE(app.pictures.requested_images.empty());
  EXPECT_EQ(app.settings.local_files, 0);
  EXPECT_FALSE(app.settings.capabilities_requested);
  EXPECT_FALSE(app.terminal.terminal_id);
  EXPECT_EQ(app.session_model.status_line, "Moved this window onto the relay Host; phone and PC now share one Host.");
  EXPECT_EQ(f.cast->routes, (std::vector<std::string>{"http://127.0.0.1:4555"}));
}

TEST(HostSwitch, TheLanGatewayFollowsAHostOnThisComputerAndStopsForOneElsewhere) {
  struct Row {
    const char* url;
    std::map<std::string, std::string> env;
    bool gateway_follows;
    int stops;
    std::optional<std::uint16_t> announced_port;
  };
  const std::vector<Row> rows = {
      {"http://127.0.0.1:4555/?token=t", {}, true, 0, 17880},
      // A Host elsewhere: the gateway stops and pairing announces no LAN port.
      {"http://10.9.8.7:4555/?token=t", {}, false, 1, std::nullopt},
      // The address VEK_RELAY_HOST_BIND names counts as this computer, but without the cast
      // service on the LAN a non-loopback Host gets no gateway.
      {"http://10.9.8.7:4555/?token=t", {{"VEK_RELAY_HOST_BIND", " [10.9.8.7] "}}, false, 1, std::nullopt},
  };
  for (const auto& row : rows) {
    Fixture f(row.env);
    auto& app = f.h->app();
    ASSERT_TRUE(app.relay.lan_gateway) << row.url;
    app.switch_to_relay_host(endpoint(row.url));
    EXPECT_EQ(f.services->gateway->upstreams.size(), row.gateway_follows ? 1u : 0u) << row.url;
    EXPECT_EQ(f.services->gateway->stops, row.stops) << row.url;
    EXPECT_EQ(app.relay.lan_gateway != nullptr, row.gateway_follows) << row.url;
    ASSERT_FALSE(f.services->pairing->ports.empty()) << row.url;
    EXPECT_EQ(f.services->pairing->ports.back(), row.announced_port) << row.url;
    // Phones keep working after the switch: pairing hands out the new Host with its own token.
    ASSERT_FALSE(f.services->pairing->hosts.empty()) << row.url;
    EXPECT_EQ(f.services->pairing->hosts.back().url, endpoint(row.url).base) << row.url;
    EXPECT_EQ(f.services->pairing->hosts.back().token, std::optional<std::string>("t")) << row.url;
  }
}

// The pairing service starts on its lane: a switch of Host before it runs is taken up once it does,
// so phones get the new Host and no LAN port for one elsewhere.
TEST(HostSwitch, APairingServiceStillStartingTakesUpTheNewHost) {
  auto services = std::make_shared<FakeWindowServices>();
  testing::HarnessOptions o;
  o.inputs.services_after_first_frame = true;
  o.prepare_services = [&services](testing::Harness& harness) { harness.window = services; };
  testing::Harness h(o);
  auto& app = h.app();
  toolkit::Task start = h.dispatch(msg::WindowServicesDue());
  EXPECT_FALSE(app.relay.pairing_service) << "started inside the handler";
  toolkit::Task moved = app.switch_to_relay_host(endpoint("http://10.9.8.7:4555/?token=t"));
  h.run(start);
  h.run(moved);
  ASSERT_EQ(app.relay.pairing_service, services->pairing);
  ASSERT_EQ(services->pairing->hosts.size(), 1u);
  EXPECT_EQ(services->pairing->hosts[0].url, endpoint("http://10.9.8.7:4555/?token=t").base);
  EXPECT_EQ(services->pairing->ports, (std::vector<std::optional<std::uint16_t>>{std::nullopt}));
}

// The rooms a run before stored come back on the new Host on the collaboration's lane, after the
// switch's handler; a state the store did not take is told in the notice line.
TEST(HostSwitch, StoredRoomsComeBackOnTheCollaborationLane) {
  Fixture f;
  f.h->collab->resume_unsaved = "disk I/O error";
  const HostEndpoint next = endpoint("http://127.0.0.1:4555/?token=t");
  toolkit::Task task = f.h->dispatch(msg::HostSwitch(next));
  EXPECT_TRUE(f.h->collab->resumed.empty()) << "resumed inside the handler";
  f.h->run(task);
  EXPECT_EQ(f.h->collab->resumed, std::vector<std::string>{next.base});
  ASSERT_TRUE(f.h->app().window.notice_line);
  EXPECT_EQ(f.h->app().window.notice_line->render(ui::UiLanguage::English), "disk I/O error");
}

TEST(HostSwitch, WhatCountsAsThisComputer) {
  struct Row {
    const char* url;
    std::optional<std::string> bind;
    std::optional<std::string> lan;
    bool here;
  };
  for (const auto& row : std::vector<Row>{
           {"http://LOCALHOST:1/", {}, {}, true},
           {"http://127.1.2.3:1/", {}, {}, true},
           {"http://[::1]:1/", {}, {}, true},
           {"http://192.168.1.5:1/", {}, {}, false},
           {"http://192.168.1.5:1/", {}, std::string("192.168.1.5"), true},
           {"http://192.168.1.5:1/", std::string("192.168.1.5"), {}, true},
           {"http://192.168.1.5:1/", std::string("[192.168.1.5]"), {}, true},
           {"http://192.168.1.5:1/", std::string("192.168.1.6"), std::string("192.168.1.7"), false},
           {"http://[fe80::1]:1/", std::string("[FE80::1]"), {}, true},
           {"not a url", std::string("not"), {}, false},
       }) {
    EXPECT_EQ(host_is_this_machine(row.url, row.bind, row.lan), row.here) << row.url;
  }
}

// The cast centre's mode: the service switches and the page shows the new mode; a LAN mode starts
// the gateway when none runs; off or relay keeps it for a Host on this computer and stops it for
// one elsewhere; the mode it already has changes nothing.
TEST(HostSwitch, TheCastModeSwitchesTheServiceAndTheGatewayFollowsIt) {
  Fixture f;
  auto& app = f.h->app();
  app.relay.lan_gateway.reset();
  app.relay.pairing_service = f.services->pairing;
  f.h->deliver(msg::CastServiceModeSet(1));
  EXPECT_EQ(f.cast->modes, (std::vector<int>{1}));
  EXPECT_EQ(f.services->gateway_starts.size(), 2u);  // the start's and the LAN mode's
  EXPECT_TRUE(app.relay.lan_gateway);
  ASSERT_TRUE(app.cast.cast_snapshot);
  EXPECT_EQ(app.cast.cast_snapshot->service_mode, 1);
  f.h->deliver(msg::CastServiceModeSet(1));
  EXPECT_EQ(f.cast->modes, (std::vector<int>{1}));
  f.h->deliver(msg::CastServiceModeSet(2));
  EXPECT_TRUE(app.relay.lan_gateway);  // the Host is on this computer
  EXPECT_EQ(f.services->gateway->stops, 0);
  app.host_endpoint = endpoint("http://10.9.8.7:4555/?token=t");
  f.h->deliver(msg::CastServiceModeSet(3));
  f.h->deliver(msg::CastServiceModeSet(0));
  EXPECT_EQ(f.cast->modes, (std::vector<int>{1, 2, 3, 0}));
  EXPECT_FALSE(app.relay.lan_gateway);
  EXPECT_EQ(f.services->gateway->stops, 1);
  EXPECT_EQ(f.services->pairing->ports.back(), std::nullopt);
  EXPECT_EQ(app.cast.cast_snapshot->service_mode, 0);
  f.h->deliver(msg::CastServiceModeSet(9));  // no such mode
  EXPECT_EQ(f.cast->modes.size(), 4u);
}

}  // namespace
}  // namespace veknative::app
