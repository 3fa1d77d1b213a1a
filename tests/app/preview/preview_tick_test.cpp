// The phone preview's tick in a running App, against a real exchange folder written in the
// Host plugin's role: control grants only with the control setting and revoked once, the window
// list or its failure in targets.json, web tickets with the launch token and their expiry, and
// the auto-configuration's pacing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/core/message_payloads.hpp"
#include "app/preview/messages.hpp"
#include "app/preview/state.hpp"
#include "app_harness.hpp"
#include "host/test_support.hpp"

namespace veknative::app {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

class ListingPreview : public PhonePreview {
 public:
  std::optional<std::string> fail;
  int autoconfigured = 0;
  Result<std::vector<platform::ScreenWindow>> list_windows() override {
    if (fail) return err(*fail);
    platform::ScreenWindow w;
    w.id = 77;
    w.title = "Editor";
    w.app_name = "editor";
    w.width = 640;
    w.height = 480;
    return std::vector<platform::ScreenWindow>{w};
  }
  std::pair<std::vector<std::string>, std::optional<std::string>> autoconfigure() override {
    ++autoconfigured;
    return {{"http://127.0.0.1:5173"}, std::string("http://127.0.0.1:9222")};
  }
};

struct PreviewApp {
  std::shared_ptr<ListingPreview> port = std::make_shared<ListingPreview>();
  std::unique_ptr<testing::Harness> h;
  fs::path dir;

  explicit PreviewApp(const std::string& settings, std::optional<std::string> token = std::nullopt) {
    auto o = testing::english();
    if (token) o.inputs.host_endpoint.auth = vek::wire::LaunchTokenAuth{*token};
    o.prepare_root = [settings](const fs::path& root) { vektest::write_file(root / "pc-preview" / "preview.json", settings); };
    o.prepare_services = [this](testing::Harness& harness) { harness.preview = port; };
    h = std::make_unique<testing::Harness>(o);
    dir = h->root() / "pc-preview";
  }
  PreviewSlice& pv() { return h->app().preview; }
  void tick() { h->deliver(msg::PreviewTick()); }
  void settings(const std::string& text) {
    vektest::write_file(dir / "preview.json", text);
    // A later modification time than the one read at start.
    fs::last_write_time(dir / "preview.json", fs::last_write_time(dir / "preview.json") + std::chrono::seconds(2));
  }
  json read(const char* name) { return json::parse(vektest::read_text(dir / name)); }
};

TEST(PreviewTick, ControlIsGrantedOnlyWithTheSettingAndRevokedOnce) {
  PreviewApp a(R"({"enabled": true, "control": true})");
  vektest::write_file(a.dir / "control-request.json", "{}");
  a.tick();
  ASSERT_TRUE(fs::exists(a.dir / "control.json"));
  const auto grant = a.read("control.json");
  EXPECT_EQ(grant["granted"], true);
  EXPECT_EQ(grant["expiresAt"].get<std::uint64_t>() - grant["since"].get<std::uint64_t>(), 300000u);
  EXPECT_FALSE(fs::exists(a.dir / "control-request.json"));
  EXPECT_TRUE(a.pv().control_granted);

  a.settings(R"({"enabled": true, "control": false})");
  a.tick();
  EXPECT_FALSE(fs::exists(a.dir / "control.json")) << "withdrawn once control is off";
  EXPECT_FALSE(a.pv().control_granted);
  vektest::write_file(a.dir / "control-request.json", "{}");
  a.tick();
  EXPECT_FALSE(fs::exists(a.dir / "control.json")) << "no grant without the setting";
}

TEST(PreviewTick, PairingAloneNeverGrantsControl) {
  // No control setting: the default is off, whoever asks.
  PreviewApp a(R"({"enabled": true})");
  vektest::write_file(a.dir / "control-request.json", "{}");
  a.tick();
  EXPECT_FALSE(fs::exists(a.dir / "control.json"));
}

TEST(PreviewTick, TheWindowListOrItsFailureIsPublished) {
  PreviewApp a(R"({"enabled": true})");
  a.tick();
  const auto listed = vektest::read_text(a.dir / "targets.json");
  EXPECT_NE(listed.find("Editor"), std::string::npos) << listed;
  EXPECT_NE(listed.find("77"), std::string::npos) << listed;

  a.port->fail = "BadAccess";
  a.tick();
  EXPECT_EQ(vektest::read_text(a.dir / "targets.json"), listed) << "listed at most once a second";
  a.h->clock->advance(std::chrono::seconds(1));
  a.tick();
  EXPECT_EQ(a.pv().exchange->last_error, "list windows: BadAccess");
  const auto failed = vektest::read_text(a.dir / "targets.json");
  EXPECT_NE(failed.find("permission"), std::string::npos) << failed;
  EXPECT_NE(failed.find("BadAccess"), std::string::npos) << failed;
}

TEST(PreviewTick, WebTicketsCarryTheLaunchTokenAndExpire) {
  {
    PreviewApp a(R"({"enabled": true})", std::string("launch-tok-3"));
    vektest::write_file(a.dir / "web-request.json", "{}");
    a.tick();
    const auto ticket = a.read("web-ticket.json");
    EXPECT_EQ(ticket["token"], "launch-tok-3");
    EXPECT_EQ(fs::status(a.dir / "web-ticket.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(a.dir).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(a.dir / "web-request.json"));
    // A ticket whose time is over is removed, so the token does not stay on disk.
    vektest::write_file(a.dir / "web-ticket.json", R"({"token": "launch-tok-3", "expiresAt": 1000})");
    a.tick();
    EXPECT_FALSE(fs::exists(a.dir / "web-ticket.json"));
  }
  PreviewApp plain(R"({"enabled": true})");
  vektest::write_file(plain.dir / "web-request.json", "{}");
  plain.tick();
  EXPECT_EQ(plain.read("web-ticket.json")["error"], "no_launch_token");
}

TEST(PreviewTick, AutoConfigurationRunsThirtySecondsAfterItsLastAnswer) {
  PreviewApp a(R"({"enabled": true})");
  EXPECT_TRUE(a.pv().autoconfig_running) << "start-up runs the first one";
  a.tick();
  EXPECT_EQ(a.port->autoconfigured, 0) << "never two at once";
  a.h->deliver(msg::PreviewAutoConfigResult(later::PreviewAutoConfig{{"http://127.0.0.1:3000"}, std::nullopt}));
  EXPECT_FALSE(a.pv().autoconfig_running);
  EXPECT_NE(vektest::read_text(a.dir / "web.json").find("3000"), std::string::npos);
  a.h->clock->advance(std::chrono::seconds(29));
  a.tick();
  EXPECT_EQ(a.port->autoconfigured, 0);
  a.h->clock->advance(std::chrono::seconds(1));
  a.tick();
  EXPECT_EQ(a.port->autoconfigured, 1);
  EXPECT_EQ(a.pv().exchange->detected_cdp_endpoint, "http://127.0.0.1:9222");
  EXPECT_NE(vektest::read_text(a.dir / "web.json").find("5173"), std::string::npos);
}

}  // namespace
}  // namespace veknative::app
