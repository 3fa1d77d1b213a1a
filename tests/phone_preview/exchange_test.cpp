// The exchange folder as the Host's bridge plugin sees it: this test plays the plugin's side,
// writing its request files and reading the program's answers.
#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "phone_preview/files.hpp"
#include "base/clock.hpp"
#include "phone_preview/requests.hpp"
#include "preview_fixture.hpp"

namespace veknative::phone_preview {
namespace {

using namespace std::chrono_literals;
using vektest::ExchangeFolder;

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

struct EnvUnset {
  EnvUnset() {
    for (const char* n : {"VEK_PHONE_PREVIEW", "VEK_PREVIEW_WINDOW", "VEK_PREVIEW_CDP"}) ::unsetenv(n);
  }
  ~EnvUnset() { ::unsetenv("VEK_PHONE_PREVIEW"); }
};

TEST(PreviewExchange, PreviewOnRule) {
  EnvUnset env;
  ExchangeFolder folder;
  auto state = open_preview_state(folder.dir());
  EXPECT_FALSE(phone_preview_on(state));
  state.pairing_service_running = true;  // no settings file: pairing turns the preview on
  EXPECT_TRUE(phone_preview_on(state));
  EXPECT_FALSE(control_allowed(state));  // but never control
  folder.put("preview.json", R"({"enabled":false})");
  auto loaded = open_preview_state(folder.dir());
  loaded.pairing_service_running = true;
  EXPECT_FALSE(phone_preview_on(loaded));
  ::setenv("VEK_PHONE_PREVIEW", "", 1);
  EXPECT_TRUE(phone_preview_on(loaded));
}

TEST(PreviewExchange, PacingFollowsWatchFileAndRate) {
  EnvUnset env;
  ExchangeFolder folder;
  folder.put("preview.json", R"({"enabled":true,"fps":3})");
  const auto start = std::chrono::steady_clock::now();
  auto state = open_preview_state(folder.dir(), start);
  const auto wall = std::chrono::system_clock::now();
  EXPECT_FALSE(preview_capture_due(state, start, wall)) << "no watch.json: nobody watches";
  struct Case {
    std::chrono::milliseconds age;
    bool due;
  };
  for (const Case c : {Case{4900ms, true}, Case{5100ms, false}, Case{-3000ms, true}, Case{0ms, true}}) {
    folder.put("watch.json", R"({"at":1})");
    folder.age_file("watch.json", c.age);
    EXPECT_EQ(preview_capture_due(state, start, std::chrono::system_clock::now()), c.due) << c.age.count();
  }
  state.capture_in_flight = true;
  EXPECT_FALSE(preview_capture_due(state, start));
  state.capture_in_flight = false;
  state.capture_started_at = start;
  EXPECT_FALSE(preview_capture_due(state, start + 332ms));
  EXPECT_TRUE(preview_capture_due(state, start + 333ms));
  EXPECT_EQ(frame_interval(0), 1000ms);
  EXPECT_EQ(frame_interval(1), 1000ms);
  EXPECT_EQ(frame_interval(2), 500ms);
  EXPECT_EQ(frame_interval(30), 33ms);
  // Deleting the settings while running resets them at the next check: the preview goes off.
  std::filesystem::remove(folder.path("preview.json"));
  EXPECT_FALSE(preview_capture_due(state, start + 10s));
  EXPECT_EQ(state.config, PreviewConfig{});
}

TEST(PreviewExchange, CaptureResultsAreCounted) {
  ExchangeFolder folder;
  auto state = open_preview_state(folder.dir());
  state.capture_in_flight = true;
  record_capture_result(state, err("encode window jpeg: broken"));
  EXPECT_FALSE(state.capture_in_flight);
  EXPECT_EQ(state.last_error, "encode window jpeg: broken");
  EXPECT_EQ(state.frames_captured, 0u);
  record_capture_result(state, Status{});
  EXPECT_EQ(state.frames_captured, 1u);
  EXPECT_FALSE(state.last_error);
}

TEST(PreviewExchange, TargetsAndWebServersArePublished) {
  ExchangeFolder folder;
  auto state = open_preview_state(folder.dir());
  state.web_targets = {"http://192.168.1.5:5173", "http://devbox"};
  ScreenWindow titled{1, "xterm", "  build log  ", 10, 20, 800, 600, 0, 30, 800, 570, 0x1234, 77};
  ScreenWindow blank{2, "xclock", "   ", 0, 0, 100.4, 50, 0, 10, 0, 0, 9, 78};
  ASSERT_TRUE(write_preview_targets(state, {titled, blank}, true, std::nullopt));
  auto doc = nlohmann::json::parse(folder.read("targets.json"));
  EXPECT_EQ(doc["self"]["label"], "VEKNative");
  EXPECT_EQ(doc["selected"], nlohmann::json({{"kind", "selfApp"}}));
  EXPECT_EQ(doc["windowListSupported"], true);
  EXPECT_TRUE(doc["windowListUnsupportedKind"].is_null());
  ASSERT_EQ(doc["windows"].size(), 2u);
  EXPECT_EQ(doc["windows"][0]["label"], "xterm \u2014 build log");
  EXPECT_EQ(doc["windows"][0]["id"], 0x1234);
  EXPECT_EQ(doc["windows"][0]["height"], 570);
  EXPECT_EQ(doc["windows"][1]["label"], "xclock");
  EXPECT_EQ(doc["windows"][1]["width"], 100);  // no client size: the window's, less the top inset
  EXPECT_EQ(doc["windows"][1]["height"], 40);
  EXPECT_EQ(doc["web"][0]["label"], "Dev server :5173");
  EXPECT_EQ(doc["web"][1]["label"], "Dev server ://devbox");
  ASSERT_TRUE(write_preview_targets(state, {}, true, WindowListUnsupported{UnsupportedKind::Platform, "no X display"}));
  doc = nlohmann::json::parse(folder.read("targets.json"));
  EXPECT_EQ(doc["windowListSupported"], false);
  EXPECT_EQ(doc["windowListUnsupportedKind"], "platform");
  EXPECT_EQ(doc["windowListUnsupportedReason"], "no X display");
  ASSERT_TRUE(write_web_targets(state));
  auto web = nlohmann::json::parse(folder.read("web.json"));
  EXPECT_EQ(web["targets"][0], nlohmann::json({{"label", "Dev server :5173"}, {"url", "http://192.168.1.5:5173"},
                                               {"requiresAuth", false}, {"hot", true}}));
  EXPECT_FALSE(folder.exists("targets.tmp"));
  EXPECT_EQ(mode_of(folder.dir()), 0700u);
}

// The lists go out on every tick: one that stays the same is not written again (no new file, no
// flush), one that changed is.
TEST(PreviewExchange, AnUnchangedListIsNotWrittenAgain) {
  ExchangeFolder folder;
  auto state = open_preview_state(folder.dir());
  ScreenWindow w{1, "xterm", "log", 10, 20, 800, 600, 0, 30, 800, 570, 0x1234, 77};
  auto inode = [&](const char* name) {
    struct stat st {};
    return ::stat((folder.dir() / name).c_str(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  ASSERT_TRUE(write_preview_targets(state, {w}, true, std::nullopt));
  ASSERT_TRUE(write_web_targets(state));
  const ino_t targets = inode("targets.json"), web = inode("web.json");
  ASSERT_NE(targets, 0u);
  ASSERT_TRUE(write_preview_targets(state, {w}, true, std::nullopt));
  ASSERT_TRUE(write_web_targets(state));
  EXPECT_EQ(inode("targets.json"), targets);
  EXPECT_EQ(inode("web.json"), web);
  w.title = "log, tail";
  ASSERT_TRUE(write_preview_targets(state, {w}, true, std::nullopt));
  EXPECT_NE(inode("targets.json"), targets);
  EXPECT_EQ(nlohmann::json::parse(folder.read("targets.json"))["windows"][0]["title"], "log, tail");
}

TEST(PreviewExchange, TargetRequests) {
  ExchangeFolder folder;
  auto state = open_preview_state(folder.dir());
  EXPECT_FALSE(apply_target_request(state));
  folder.put("target-request.json", R"({"kind":"window","id":42,"label":"xterm"})");
  EXPECT_TRUE(apply_target_request(state));
  EXPECT_FALSE(folder.exists("target-request.json"));
  EXPECT_EQ(read_target_file(folder.path("target.json")), (SelectedTarget{WindowTarget{42, "xterm"}}));
  folder.put("target-request.json", R"({"kind":"window","id":42,"label":"xterm"})");
  EXPECT_FALSE(apply_target_request(state));  // the same choice: nothing changes, the file stays
  EXPECT_TRUE(folder.exists("target-request.json"));
  folder.put("target-request.json", R"({"kind":"window","id":42,"label":"xterm 2"})");
  EXPECT_TRUE(apply_target_request(state));
  EXPECT_EQ(open_preview_state(folder.dir()).selected, (SelectedTarget{WindowTarget{42, "xterm 2"}}));  // kept across restarts
  for (const char* bad : {"not json", R"({"kind":"window"})", R"({"kind":"window","id":1.5})", R"({"kind":"window","id":-1})",
                          R"({"kind":"window","id":4294967296})", R"({"kind":"tab"})", R"({"kind":"selfApp","kind":"selfApp"})"}) {
    folder.put("target-request.json", bad);
    EXPECT_FALSE(apply_target_request(state)) << bad;
  }
  folder.put("target-request.json", std::string(10 << 20, '['));  // 10 MB that is not JSON
  EXPECT_FALSE(apply_target_request(state));
  folder.put("target-request.json", R"(["selfApp"])");
  EXPECT_TRUE(apply_target_request(state));  // the next valid request is still served
  EXPECT_EQ(state.selected, (SelectedTarget{SelfAppTarget{}}));
}

// The choice taken in memory and written later: a request the phone made in between is not lost.
TEST(PreviewExchange, ATargetChoiceWrittenLaterLeavesANewerRequest) {
  ExchangeFolder folder;
  auto state = open_preview_state(folder.dir());
  folder.put("target-request.json", R"({"kind":"window","id":42,"label":"xterm"})");
  const auto chosen = take_target_request(state);
  ASSERT_EQ(chosen, (SelectedTarget{WindowTarget{42, "xterm"}}));
  EXPECT_EQ(state.selected, chosen);
  EXPECT_FALSE(folder.exists("target.json"));
  folder.put("target-request.json", R"(["selfApp"])");
  ASSERT_TRUE(write_target_choice(state, *chosen));
  EXPECT_EQ(read_target_file(folder.path("target.json")), chosen);
  EXPECT_TRUE(folder.exists("target-request.json")) << "the newer request waits for the next tick";
  EXPECT_EQ(take_target_request(state), (SelectedTarget{SelfAppTarget{}}));
}

TEST(PreviewExchange, ControlGrantOnlyWithTheSetting) {
  EnvUnset env;
  ExchangeFolder folder;
  folder.put("preview.json", R"({"enabled":true,"control":true})");
  auto state = open_preview_state(folder.dir());
  const auto wall = std::chrono::system_clock::now();
  const auto now_ms = base::unix_ms(wall);
  EXPECT_FALSE(control_request_pending(state, wall));
  folder.put("control-request.json", R"({"at":1})", 61s);
  EXPECT_FALSE(control_request_pending(state, wall));
  folder.put("control-request.json", R"({"at":1})", 59s);
  EXPECT_TRUE(control_request_pending(state, wall));
  folder.age_file("control-request.json", -5s);
  EXPECT_FALSE(control_request_pending(state, wall)) << "a request from the future is not pending";
  folder.age_file("control-request.json", 1s);
  ASSERT_TRUE(control_allowed(state));
  ASSERT_TRUE(write_control_grant(state, now_ms, kControlGrantLifetime));
  EXPECT_FALSE(folder.exists("control-request.json"));
  auto grant = nlohmann::json::parse(folder.read("control.json"));
  EXPECT_EQ(grant, nlohmann::json({{"expiresAt", now_ms + 300000}, {"granted", true}, {"since", now_ms}}));
  EXPECT_EQ(folder.read("control.json").find(' '), std::string::npos);  // compact
  EXPECT_TRUE(control_grant_state(state, now_ms + 299999));
  EXPECT_FALSE(control_grant_state(state, now_ms + 300000));
  EXPECT_TRUE(remote_control_active(state, now_ms));
  for (const char* bad : {R"({"granted":true,"expiresAt":9e18})", R"({"granted":true,"expiresAt":99999999999999.5})",
                          R"({"granted":"true","expiresAt":99999999999999})", R"({"granted":true,"expiresAt":-5})",
                          R"({"granted":true})", "{", R"({"granted":true,"expiresAt":99999999999999,"granted":true})"}) {
    folder.put("control.json", bad);
    EXPECT_FALSE(control_grant_state(state, now_ms)) << bad;
  }
  folder.put("input/0000000000000001-a.json", "{}");
  revoke_control(state);
  EXPECT_FALSE(folder.exists("control.json"));
  EXPECT_FALSE(folder.exists("input"));
  // The setting off: nothing allows control, whatever the phone asks.
  folder.put("preview.json", R"({"enabled":true,"control":false})");
  reload_preview_config(state);
  EXPECT_FALSE(control_allowed(state));
}

TEST(PreviewExchange, WebTicketsArePrivateAndExpire) {
  ExchangeFolder folder;
  auto state = open_preview_state(folder.dir());
  folder.put("web-request.json", R"({"at":1})", 2s);
  EXPECT_TRUE(web_request_pending(state, std::chrono::system_clock::now()));
  ASSERT_TRUE(write_web_ticket(state, std::string("launch-secret"), 1000, kWebTicketLifetime));
  EXPECT_FALSE(folder.exists("web-request.json"));
  EXPECT_EQ(folder.read("web-ticket.json"), R"({"expiresAt":121000,"token":"launch-secret"})");
  EXPECT_EQ(mode_of(folder.dir()), 0700u);
  EXPECT_EQ(mode_of(folder.path("web-ticket.json")), 0600u);
  EXPECT_FALSE(expire_web_ticket(state, 120999));
  EXPECT_TRUE(expire_web_ticket(state, 121000));
  EXPECT_FALSE(folder.exists("web-ticket.json"));
  folder.put("web-request.json", R"({"at":1})");
  ASSERT_TRUE(write_web_ticket(state, std::nullopt, 1000, kWebTicketLifetime));
  EXPECT_EQ(folder.read("web-ticket.json"),
            R"({"error":"no_launch_token","message":"this Host connection is not launch-token authenticated"})");
  EXPECT_FALSE(folder.exists("web-request.json"));
  EXPECT_FALSE(expire_web_ticket(state, 999999999));  // a refusal holds no secret and stays
}

TEST(PreviewExchange, InputBatchesDrainSixteenAtATime) {
  ExchangeFolder folder;
  auto state = open_preview_state(folder.dir());
  EXPECT_TRUE(read_input_events(state).empty());  // no input folder
  for (int i = 0; i < 20; ++i) {
    std::string events = R"({"events":[)";
    for (int e = 0; e < 64; ++e) events += std::string(e ? "," : "") + R"({"kind":"text","text":")" + std::to_string(i) + "\"}";
    folder.put("input/" + std::string(15 - (i >= 10), '0') + std::to_string(i) + "-abc.json", events + "]}");
  }
  folder.put("input/0000000000000000-x.JSON", R"({"events":[{"kind":"text","text":"no"}]})");
  folder.put("input/0000000000000000-y.json", "not json");
  auto first = read_input_events(state);
  ASSERT_EQ(first.size(), 15u * 64);  // the broken batch counts among the 16 files
  EXPECT_EQ(std::get<TextEvent>(first.front()).text, "0");
  EXPECT_EQ(std::get<TextEvent>(first.back()).text, "14");
  EXPECT_FALSE(folder.exists("input/0000000000000000-y.json"));
  auto second = read_input_events(state);
  EXPECT_EQ(second.size(), 5u * 64);
  EXPECT_TRUE(read_input_events(state).empty());
  EXPECT_TRUE(folder.exists("input/0000000000000000-x.JSON"));  // neither read nor deleted
}

TEST(PreviewExchange, AppInputNeedsAFrame) {
  ExchangeFolder folder;
  auto state = open_preview_state(folder.dir());
  auto none = app_input_rect(state);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no frame has been captured yet");
  state.frame_source_known = true;
  state.frame_source_width = 2000;
  state.frame_source_height = 1000;
  state.frame_source_scale = 2.0f;
  state.app_window_x = 30;
  auto rect = app_input_rect(state);
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->x, 30);
  EXPECT_EQ(rect->width, 1000);
  EXPECT_EQ(rect->height, 500);
}

TEST(PreviewExchange, SettingsLookupsTrimAndFallThrough) {
  EnvUnset env;
  ExchangeFolder folder;
  auto state = open_preview_state(folder.dir());
  state.config.window = "   ";
  ::setenv("VEK_PREVIEW_WINDOW", "  Editor ", 1);
  EXPECT_EQ(preview_window_from_env(state), "Editor");
  state.config.window = " Term ";
  EXPECT_EQ(preview_window_from_env(state), "Term");
  // An endpoint only found by probing is none of the settings: anything may listen on its port.
  state.detected_cdp_endpoint = "http://127.0.0.1:9223";
  EXPECT_EQ(preview_cdp_from_env(state), std::nullopt);
  ::setenv("VEK_PREVIEW_CDP", "http://127.0.0.1:9300", 1);
  EXPECT_EQ(preview_cdp_from_env(state), "http://127.0.0.1:9300");
  ::unsetenv("VEK_PREVIEW_WINDOW");
  ::unsetenv("VEK_PREVIEW_CDP");
}

}  // namespace
}  // namespace veknative::phone_preview
