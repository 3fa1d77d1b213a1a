// Display power for the phone preview: the policy against the phone's requests, the request file
// and its timing (real files with set modification times), the state file the Host's bridge
// reads, the tick step and the settings toggle.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/phone_preview/state.hpp"
#include "app/phone_preview/display_power.hpp"
#include "app/phone_preview/messages.hpp"
#include "app_harness.hpp"
#include "slice_run.hpp"

namespace veknative::app {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using namespace std::chrono_literals;
using platform::DisplayMethod;
using platform::DisplayMode;
using platform::PowerReport;
using SysTime = std::chrono::system_clock::time_point;

class FakePowerCalls : public platform::PowerCalls {
 public:
  std::vector<std::uint32_t> states;
  int broadcasts = 0;
  std::intptr_t broadcast_result = 1;
  std::uint32_t set_thread_execution_state(std::uint32_t flags) override {
    states.push_back(flags);
    return platform::kEsContinuous;
  }
  std::intptr_t broadcast_monitor_off() override {
    ++broadcasts;
    return broadcast_result;
  }
};

// A fixed wall-clock instant with a fraction of a second, for exact request ages.
const SysTime kT = SysTime(std::chrono::seconds(1'750'000'000)) + 123'456'789ns;

void write_request(const fs::path& folder, const std::string& text, SysTime modified) {
  fs::create_directories(folder);
  const fs::path file = folder / "display.json";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  fs::last_write_time(file, std::chrono::file_clock::from_sys(modified));
}

struct DisplayFixture {
  DisplayFixture() : h(options()), app(h.app()), calls(std::make_shared<FakePowerCalls>()) {
    platform::power_request_flags() = {};
    app.preview.power_calls = calls;
    folder = *app.preview.preview_dir;
    fs::create_directories(folder);
  }
  ~DisplayFixture() { platform::power_request_flags() = {}; }
  static testing::HarnessOptions options() {
    testing::HarnessOptions o;
    o.env = {{"LANG", "en_US.UTF-8"}};
    return o;
  }
  void policy(bool phone_control, bool off, bool keep_awake, bool restore_on_leave = true) {
    app.preview.display_power = {};
    app.preview.display_config = {phone_control, off, keep_awake, restore_on_leave};
    // The stored copy starts different so that the policy is taken and applied.
    app.preview.display_power.restore_on_leave = !restore_on_leave;
    set_power_flags(app.preview, app.preview.display_config);
  }
  std::string state_file() const { return read_file(folder / "display-state.json"); }
  // The display power's step of the tick, its file writes carried out as the App does.
  bool tick() {
    EffectSink effects;
    const bool changed = display_power_tick(app.preview, h.clock->now(), effects);
    EXPECT_TRUE(testing::write_files(effects).empty()) << "the state file's write answers nothing";
    return changed;
  }
  // The state file's write as the step asks for it, carried out: none, or why it failed.
  std::optional<std::string> write_state(const fs::path& in, SysTime at) {
    const effect::WriteFile write = display_state_write(app.preview, in, at);
    EXPECT_EQ(write.path, (in / "display-state.json").string());
    EXPECT_EQ(write.how, effect::FileWriteKind::InFolder);
    return write_effect_file(write);
  }

  testing::Harness h;
  App& app;
  std::shared_ptr<FakePowerCalls> calls;
  fs::path folder;
};

TEST(DisplayPower, ThePolicyDecidesWhatAPhoneRequestDoes) {
  struct Row {
    const char* name;
    bool phone_control, off, keep_awake;
    std::optional<DisplayMode> request;
    DisplayMode applied;
    bool refused;
  };
  const std::vector<Row> rows = {
      {"phone may turn the screen off", true, false, false, DisplayMode::Off, DisplayMode::Off, false},
      {"phone may keep it on", true, false, false, DisplayMode::Awake, DisplayMode::Awake, false},
      {"phone without control is refused", false, false, false, DisplayMode::Off, DisplayMode::Leave, true},
      {"refused request follows the keep-on policy", false, false, true, DisplayMode::Off, DisplayMode::Awake, true},
      {"off policy wins over awake", true, true, false, DisplayMode::Awake, DisplayMode::Off, false},
      {"off policy wins over keep-on", true, true, true, DisplayMode::Leave, DisplayMode::Off, false},
      {"leave is never refused", false, false, false, DisplayMode::Leave, DisplayMode::Leave, false},
      {"no request keeps the screen on by policy", false, false, true, std::nullopt, DisplayMode::Awake, false},
  };
  DisplayFixture f;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    f.policy(row.phone_control, row.off, row.keep_awake);
    f.app.preview.display_power.refused = !row.refused;
    apply_display_request(f.app.preview, row.request, f.h.clock->now());
    EXPECT_EQ(f.app.preview.display_power.applied_mode, row.applied);
    EXPECT_EQ(f.app.preview.display_power.refused, row.refused);
    EXPECT_EQ(f.app.preview.display_power.keep_awake, row.keep_awake && !row.off);
    EXPECT_EQ(f.app.preview.display_power.last_check, f.h.clock->now());
  }
}

TEST(DisplayPower, ThePolicyAppliesOnlyWhenItChanged) {
  DisplayFixture f;
  auto& s = f.app.preview.display_power;
  // Started from the settings' defaults: the same policy applies nothing.
  EXPECT_FALSE(set_power_flags(f.app.preview, DisplayConfig{}));
  EXPECT_FALSE(s.last_report);
  EXPECT_TRUE(set_power_flags(f.app.preview, DisplayConfig{false, false, true, true}));
  EXPECT_EQ(s.last_report, (PowerReport{"ES_DISPLAY_REQUIRED", false, DisplayMode::Awake,
                                        DisplayMethod::WindowsExecutionState}));
  // keep_awake under off counts as false: flipping it changes nothing.
  EXPECT_TRUE(set_power_flags(f.app.preview, DisplayConfig{false, true, false, true}));
  EXPECT_FALSE(set_power_flags(f.app.preview, DisplayConfig{false, true, true, true}));
  EXPECT_EQ(s.applied_mode, DisplayMode::Off);
  EXPECT_FALSE(s.keep_awake);
  // A changed flag that yields the same report reports no change.
  EXPECT_TRUE(set_power_flags(f.app.preview, DisplayConfig{true, true, false, true}));  // "unchanged" is new
  EXPECT_FALSE(set_power_flags(f.app.preview, DisplayConfig{true, true, false, false}));
  EXPECT_FALSE(s.restore_on_leave);
  EXPECT_EQ(f.calls->broadcasts, 1);
}

TEST(DisplayPower, ReadingTheRequestFile) {
  struct Row {
    const char* text;
    DisplayMode state;
    std::uint64_t seq;
  };
  const std::vector<Row> rows = {
      {R"({"state":"AWAKE","seq":3,"at":1})", DisplayMode::Awake, 3},
      {R"({"state":"Off","seq":18446744073709551615})", DisplayMode::Off, 18446744073709551615ull},
      {R"({"state":"leave","seq":5})", DisplayMode::Leave, 5},
      {R"({"state":"sleep","seq":2})", DisplayMode::Leave, 2},
      {R"({"state":"off","seq":-1})", DisplayMode::Off, 0},
      {R"({"state":"off","seq":1.5})", DisplayMode::Off, 0},
      {R"({"state":"off","seq":"7"})", DisplayMode::Off, 0},
      {R"({"state":true,"seq":4})", DisplayMode::Leave, 4},
      {R"({"state":"off","seq":2)", DisplayMode::Leave, 0},
      {R"(["off",2])", DisplayMode::Leave, 0},
      {"", DisplayMode::Leave, 0},
  };
  testing::TempRoot root;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    write_request(root.path(), row.text, kT);
    const auto request = read_display_request(root.path(), kT + 2s);
    EXPECT_EQ(request.state, row.state);
    EXPECT_EQ(request.seq, row.seq);
    EXPECT_EQ(request.age, std::optional<std::chrono::nanoseconds>(2s));
  }
  // A modification time in the future gives no age; no file gives no age and "leave".
  EXPECT_FALSE(read_display_request(root.path(), kT - 1ns).age);
  fs::remove(root.path() / "display.json");
  const auto none = read_display_request(root.path(), kT);
  EXPECT_FALSE(none.age);
  EXPECT_EQ(none.state, DisplayMode::Leave);
  EXPECT_EQ(none.seq, 0u);
}

TEST(DisplayPower, ARequestCountsForThirtySecondsInclusive) {
  DisplayFixture f;
  f.policy(true, false, false);
  const auto now = f.h.clock->now();
  write_request(f.folder, R"({"state":"awake","seq":9})", kT);
  EXPECT_TRUE(poll_display_request(f.app.preview, f.folder, now, kT + 30s));
  EXPECT_EQ(f.app.preview.display_power.applied_mode, DisplayMode::Awake);
  EXPECT_EQ(f.app.preview.display_power.seq, 9u);

  // One nanosecond older is no request (its seq is still taken).
  f.policy(true, false, false);
  write_request(f.folder, R"({"state":"awake","seq":10})", kT + 1s);
  EXPECT_FALSE(poll_display_request(f.app.preview, f.folder, now, kT + 31s + 1ns));
  EXPECT_EQ(f.app.preview.display_power.applied_mode, DisplayMode::Leave);
  EXPECT_EQ(f.app.preview.display_power.seq, 10u);

  // With the real clock: written 31 s ago is stale, 29 s ago is fresh.
  f.policy(true, false, false);
  write_request(f.folder, R"({"state":"off","seq":11})", std::chrono::system_clock::now() - 31s);
  poll_display_request(f.app.preview, f.folder, now);
  EXPECT_EQ(f.app.preview.display_power.applied_mode, DisplayMode::Leave);
  write_request(f.folder, R"({"state":"off","seq":12})", std::chrono::system_clock::now() - 29s);
  EXPECT_TRUE(poll_display_request(f.app.preview, f.folder, now + 1s));
  EXPECT_EQ(f.app.preview.display_power.applied_mode, DisplayMode::Off);
}

TEST(DisplayPower, AScreenTurnedOffEndsWhenTheRequestExpires) {
  DisplayFixture f;
  f.policy(true, false, false);
  const auto t0 = f.h.clock->now();
  write_request(f.folder, R"({"state":"off","seq":1})", kT);
  EXPECT_TRUE(poll_display_request(f.app.preview, f.folder, t0, kT + 1s));
  EXPECT_EQ(f.app.preview.display_power.last_report->detail, "SC_MONITORPOWER = POWER_OFF");
  // Re-checks of the unchanged file are at least 5 s apart.
  EXPECT_FALSE(poll_display_request(f.app.preview, f.folder, t0 + 4s, kT + 40s));
  EXPECT_FALSE(poll_display_request(f.app.preview, f.folder, t0 + 5s, kT + 20s));  // still fresh
  EXPECT_EQ(f.app.preview.display_power.last_check, t0 + 5s);
  EXPECT_FALSE(poll_display_request(f.app.preview, f.folder, t0 + 9s, kT + 40s));
  EXPECT_EQ(f.app.preview.display_power.applied_mode, DisplayMode::Off);
  const auto calls_before = f.calls->states.size();
  EXPECT_TRUE(poll_display_request(f.app.preview, f.folder, t0 + 10s, kT + 40s));
  EXPECT_EQ(f.app.preview.display_power.last_report,
            (PowerReport{"released", false, DisplayMode::Leave, DisplayMethod::Noop}));
  EXPECT_FALSE(f.app.preview.display_power.screen_off);
  EXPECT_EQ(f.calls->states.size(), calls_before);  // the monitor is not woken
  // Not "off" any more: the unchanged file is not read again.
  EXPECT_FALSE(poll_display_request(f.app.preview, f.folder, t0 + 60s, kT + 90s));
}

TEST(DisplayPower, ADeletedRequestFileAppliesNoRequestOnce) {
  DisplayFixture f;
  f.app.preview.display_power.phone_control = true;
  const auto t0 = f.h.clock->now();
  EXPECT_FALSE(poll_display_request(f.app.preview, f.folder, t0, kT));  // never seen: nothing
  EXPECT_FALSE(f.app.preview.display_power.last_report);
  write_request(f.folder, R"({"state":"awake","seq":1})", kT);
  EXPECT_TRUE(poll_display_request(f.app.preview, f.folder, t0, kT + 1s));
  EXPECT_FALSE(poll_display_request(f.app.preview, f.folder, t0 + 1s, kT + 2s));
  fs::remove(f.folder / "display.json");
  EXPECT_TRUE(poll_display_request(f.app.preview, f.folder, t0 + 2s, kT + 3s));
  EXPECT_EQ(f.app.preview.display_power.last_report->detail, "released");
  EXPECT_FALSE(f.app.preview.display_power.request_stamp);
  EXPECT_FALSE(poll_display_request(f.app.preview, f.folder, t0 + 3s, kT + 4s));
  EXPECT_EQ(f.calls->states, (std::vector<std::uint32_t>{platform::kEsContinuous | platform::kEsSystemRequired |
                                                             platform::kEsDisplayRequired,
                                                         platform::kEsContinuous}));
}

TEST(DisplayPower, TheStateFileIsWrittenOnlyForAChangedReport) {
  DisplayFixture f;
  f.app.preview.display_config = {true, false, false, true};
  f.app.preview.display_power.phone_control = true;
  auto seq_in_file = [&] { return nlohmann::json::parse(f.state_file()).at("seq").get<std::uint64_t>(); };
  auto request = [&](int seq, std::chrono::seconds ago) {
    write_request(f.folder, R"({"state":"off","seq":)" + std::to_string(seq) + "}",
                  std::chrono::system_clock::now() - ago);
  };
  request(1, 3s);
  f.tick();
  EXPECT_EQ(seq_in_file(), 1u);
  EXPECT_EQ(nlohmann::json::parse(f.state_file()).at("detail"), "SC_MONITORPOWER = POWER_OFF");
  // The first repeat reports "unchanged", which differs from the last report.
  request(2, 2s);
  f.h.clock->advance(1s);
  f.tick();
  EXPECT_EQ(seq_in_file(), 2u);
  EXPECT_EQ(nlohmann::json::parse(f.state_file()).at("detail"), "unchanged");
  // A further repeat gives the same report: the file keeps the previous seq.
  request(3, 1s);
  f.h.clock->advance(1s);
  f.tick();
  EXPECT_EQ(f.app.preview.display_power.seq, 3u);
  EXPECT_EQ(seq_in_file(), 2u);
  // Less than a second after the last step nothing is looked at.
  write_request(f.folder, R"({"state":"awake","seq":4})", std::chrono::system_clock::now());
  f.h.clock->advance(999ms);
  f.tick();
  EXPECT_EQ(f.app.preview.display_power.seq, 3u);
  // The periodic tick leaves it to the preview's own tick.
  f.h.clock->advance(1ms);
  f.h.tick(2);
  EXPECT_EQ(f.app.preview.display_power.seq, 3u);
  f.h.deliver(msg::PreviewTick());
  EXPECT_EQ(seq_in_file(), 4u);
  EXPECT_EQ(f.app.preview.display_power.applied_mode, DisplayMode::Awake);
  EXPECT_FALSE(fs::exists(f.folder / "display-state.json.tmp"));
}

TEST(DisplayPower, TheStateFileHoldsTheExactReport) {
  DisplayFixture f;
  const SysTime at = SysTime(std::chrono::milliseconds(1'700'000'000'123)) + 999us;
  ASSERT_FALSE(f.write_state(f.folder, at));
  EXPECT_EQ(f.state_file(),
            R"({"applied":false,"backend":"SetThreadExecutionState / SC_MONITORPOWER","detail":"no request yet",)"
            R"("method":"idle","policy":{"keepAwake":false,"off":false,"phoneControl":false,"restoreOnLeave":true},)"
            R"("refused":false,"seq":0,"state":"leave","supported":true,"updatedAt":1700000000123,"woken":false})");

  // Screen off by policy, settings asking to keep it on too, and a refused phone request.
  set_power_flags(f.app.preview, DisplayConfig{false, true, true, false});
  f.app.preview.display_power.seq = 7;
  apply_display_request(f.app.preview, DisplayMode::Awake, f.h.clock->now());
  ASSERT_FALSE(f.write_state(f.folder, at));
  EXPECT_EQ(f.state_file(),
            R"({"applied":true,"backend":"SetThreadExecutionState / SC_MONITORPOWER","detail":"unchanged",)"
            R"("method":"noop","policy":{"keepAwake":false,"off":true,"phoneControl":false,"restoreOnLeave":false},)"
            R"("refused":true,"seq":7,"state":"off","supported":true,"updatedAt":1700000000123,"woken":false})");

  // A failed call is not applied; a clock before 1970 writes 0.
  f.calls->broadcast_result = 0;
  f.app.preview.display_power.screen_off = false;
  apply_display_request(f.app.preview, std::nullopt, f.h.clock->now());
  ASSERT_FALSE(f.write_state(f.folder, SysTime(-5s)));
  const auto json = nlohmann::json::parse(f.state_file());
  EXPECT_EQ(json.at("applied"), false);
  EXPECT_EQ(json.at("method"), "failed");
  EXPECT_EQ(json.at("detail"), "WM_SYSCOMMAND/SC_MONITORPOWER broadcast failed (0)");
  EXPECT_EQ(json.at("updatedAt"), 0);

  // A folder that is not there: the error text comes back and nothing is written.
  const auto error = f.write_state(f.folder / "missing", at);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find((f.folder / "missing" / "display-state.json").string()), std::string::npos) << *error;
  EXPECT_FALSE(fs::exists(f.folder / "missing"));
}

TEST(DisplayPower, TheSettingsSectionAndItsToggle) {
  testing::HarnessOptions options = DisplayFixture::options();
  options.prepare_root = [](const fs::path& root) {
    fs::create_directories(root / "pc-preview");
    std::ofstream(root / "pc-preview" / "preview.json") << R"({"enabled":true,"fps":5,"display":[true]})";
  };
  testing::Harness h(options);
  auto& a = h.app();
  auto calls = std::make_shared<FakePowerCalls>();
  a.preview.power_calls = calls;
  platform::power_request_flags() = {};
  const fs::path settings = *a.preview.preview_dir / "preview.json";
  EXPECT_EQ(a.preview.display_config, (DisplayConfig{true, false, false, true}));
  EXPECT_TRUE(a.preview.display_power.phone_control);
  EXPECT_TRUE(a.preview.display_power.restore_on_leave);

  // Screen off: saved with the other settings kept, applied, and reported to the bridge.
  h.deliver(msg::DisplayPowerToggle(0));
  // The whole record, every key in its order, the keys the file left out at their defaults.
  EXPECT_EQ(read_file(settings),
            "{\n  \"enabled\": true,\n  \"fps\": 5,\n  \"width\": 1280,\n  \"quality\": 70,\n  \"control\": false,\n"
            "  \"cdp\": null,\n  \"window\": null,\n  \"insetTop\": 0.0,\n  \"viewport\": null,\n  \"display\": {\n"
            "    \"phone_control\": true,\n    \"off\": true,\n    \"keep_awake\": false,\n    \"restore_on_leave\": true\n  }\n}");
  EXPECT_EQ(calls->broadcasts, 1);
  EXPECT_EQ(nlohmann::json::parse(read_file(*a.preview.preview_dir / "display-state.json")).at("state"), "off");
  // Keeping the screen on clears off.
  h.deliver(msg::DisplayPowerToggle(1));
  EXPECT_EQ(a.preview.display_config, (DisplayConfig{true, false, true, true}));
  EXPECT_EQ(a.preview.display_power.applied_mode, DisplayMode::Awake);
  EXPECT_EQ(read_display_config(settings), a.preview.display_config);

  // A settings file that is no JSON object is left alone: the error goes to the status line.
  std::ofstream(settings, std::ios::trunc) << "{oops";
  h.deliver(msg::DisplayPowerToggle(2));
  EXPECT_EQ(read_file(settings), "{oops");
  EXPECT_EQ(a.preview.display_config, (DisplayConfig{true, false, true, true}));
  EXPECT_NE(a.session_model.status_line.find("preview.json"), std::string::npos) << a.session_model.status_line;
  EXPECT_EQ(read_display_config(settings), DisplayConfig{});  // unreadable: the defaults
  // Nor is an object the preview does not read (a frame rate past its field): writing the
  // defaults over it would lose what it holds.
  std::ofstream(settings, std::ios::trunc) << R"({"fps":300,"cdp":"http://127.0.0.1:9222"})";
  h.deliver(msg::DisplayPowerToggle(2));
  EXPECT_EQ(read_file(settings), R"({"fps":300,"cdp":"http://127.0.0.1:9222"})");
  EXPECT_NE(a.session_model.status_line.find("preview.json"), std::string::npos) << a.session_model.status_line;
  platform::power_request_flags() = {};
}

TEST(DisplayPower, TheSettingsSectionForms) {
  testing::TempRoot root;
  const fs::path file = root.path() / "preview.json";
  const std::vector<std::pair<std::string, DisplayConfig>> rows = {
      {R"({})", {}},
      {R"({"display":{"off":true,"restore_on_leave":false,"other":1}})", {false, true, false, false}},
      {R"({"display":[false,false,true,false]})", {false, false, true, false}},
      {R"({"display":[true,1]})", {}},
      {R"({"display":{"off":"yes"}})", {}},
      {R"({"display":[true,true,true,true,true]})", {}},
      {R"(not json)", {}},
  };
  for (const auto& [text, expected] : rows) {
    SCOPED_TRACE(text);
    std::ofstream(file, std::ios::trunc) << text;
    EXPECT_EQ(read_display_config(file), expected);
  }
  EXPECT_EQ(read_display_config(root.path() / "none.json"), DisplayConfig{});
}

}  // namespace
}  // namespace veknative::app
