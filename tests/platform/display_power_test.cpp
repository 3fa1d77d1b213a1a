// Display power: the transitions of display_power_set over fake power calls, the shared request
// flags of keep-awake and display power, and the Posix calls with stand-in programs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/display_power.hpp"
#include "platform/keep_awake.hpp"
#include "temp_folder.hpp"

namespace veknative::platform {
namespace {

constexpr std::uint32_t kC = kEsContinuous;
constexpr std::uint32_t kCS = kEsContinuous | kEsSystemRequired;
constexpr std::uint32_t kCSD = kEsContinuous | kEsSystemRequired | kEsDisplayRequired;

// Records every call and answers with the results the test sets.
class FakePowerCalls : public PowerCalls {
 public:
  std::vector<std::uint32_t> states;
  std::uint32_t state_result = kC;
  int broadcasts = 0;
  std::intptr_t broadcast_result = 1;
  std::uint32_t set_thread_execution_state(std::uint32_t flags) override {
    states.push_back(flags);
    return state_result;
  }
  std::intptr_t broadcast_monitor_off() override {
    ++broadcasts;
    return broadcast_result;
  }
};

struct Transition {
  const char* name;
  bool display_required;
  bool screen_off;
  std::uint8_t mode;
  std::uint32_t state_result;
  std::intptr_t broadcast_result;
  // expected
  const char* detail;
  DisplayMethod method;
  DisplayMode reported_mode;
  bool display_required_after;
  bool screen_off_after;
  std::vector<std::uint32_t> states;
  int broadcasts;
  bool display_wish_after;
};

TEST(DisplayPower, TransitionsOfEveryMode) {
  using M = DisplayMethod;
  using D = DisplayMode;
  const std::vector<Transition> table = {
      {"leave when idle", false, false, 0, kC, 1, "unchanged", M::Noop, D::Leave, false, false, {}, 0, false},
      {"leave releases the display request", true, false, 0, kC, 1, "released", M::Noop, D::Leave, false, false,
       {kC}, 0, false},
      {"leave after off does not wake", false, true, 0, kC, 1, "released", M::Noop, D::Leave, false, false, {}, 0,
       false},
      {"awake", false, false, 1, kC, 1, "ES_DISPLAY_REQUIRED", M::WindowsExecutionState, D::Awake, true, false,
       {kCSD}, 0, true},
      {"awake after off", false, true, 1, kC, 1, "ES_DISPLAY_REQUIRED (any input also wakes the monitor)",
       M::WindowsExecutionState, D::Awake, true, false, {kCSD}, 0, true},
      {"awake when held", true, false, 1, kC, 1, "unchanged", M::Noop, D::Awake, true, false, {}, 0, true},
      {"awake refused by the system", false, true, 1, 0, 1, "SetThreadExecutionState returned 0", M::Failed,
       D::Awake, false, false, {kCSD}, 0, true},
      {"off", false, false, 2, kC, 1, "SC_MONITORPOWER = POWER_OFF", M::WindowsMonitorPower, D::Off, false, true, {},
       1, false},
      {"off releases the display request first", true, false, 2, kC, 1, "SC_MONITORPOWER = POWER_OFF",
       M::WindowsMonitorPower, D::Off, false, true, {kC}, 1, false},
      {"off when off", false, true, 2, kC, 1, "unchanged", M::Noop, D::Off, false, true, {}, 0, false},
      {"off broadcast failed", false, false, 2, kC, 0, "WM_SYSCOMMAND/SC_MONITORPOWER broadcast failed (0)",
       M::Failed, D::Off, false, true, {}, 1, false},
      {"any mode above 1 is off", false, false, 7, kC, 1, "SC_MONITORPOWER = POWER_OFF", M::WindowsMonitorPower,
       D::Off, false, true, {}, 1, false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    power_request_flags() = PowerRequestFlags{false, row.display_required};
    FakePowerCalls calls;
    calls.state_result = row.state_result;
    calls.broadcast_result = row.broadcast_result;
    bool required = row.display_required;
    bool off = row.screen_off;
    const PowerReport report = display_power_set(required, off, static_cast<DisplayMode>(row.mode), calls);
    EXPECT_EQ(report, (PowerReport{row.detail, false, row.reported_mode, row.method}));
    EXPECT_EQ(required, row.display_required_after);
    EXPECT_EQ(off, row.screen_off_after);
    EXPECT_EQ(calls.states, row.states);
    EXPECT_EQ(calls.broadcasts, row.broadcasts);
    EXPECT_EQ(power_request_flags().display_required_requested, row.display_wish_after);
  }
  power_request_flags() = {};
}

TEST(DisplayPower, NamesOfModesAndMethods) {
  EXPECT_EQ(display_mode_name(DisplayMode::Leave), "leave");
  EXPECT_EQ(display_mode_name(DisplayMode::Awake), "awake");
  EXPECT_EQ(display_mode_name(static_cast<DisplayMode>(9)), "off");
  const std::vector<const char*> names = {"macosDeclareUserActivity", "macosFadeOverlay", "macosWake",
                                          "windowsMonitorPower",      "windowsExecutionState", "linuxDpms",
                                          "linuxLockScreen",          "noop",                  "unsupported",
                                          "failed"};
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(display_method_name(static_cast<DisplayMethod>(i)), names[i]);
}

// Keep-awake and display power pass the flags of both wishes, so neither cancels the other.
TEST(DisplayPower, KeepAwakeAndDisplayShareTheExecutionState) {
  power_request_flags() = {};
  auto calls = std::make_shared<FakePowerCalls>();
  const auto t0 = std::chrono::steady_clock::time_point(std::chrono::hours(3));
  bool required = false;
  bool off = false;
  {
    KeepAwakeGuard guard(execution_state_inhibitor(calls));
    ASSERT_TRUE(guard.apply(true, t0));
    EXPECT_EQ(calls->states, std::vector<std::uint32_t>{kCS});
    display_power_set(required, off, DisplayMode::Awake, *calls);
    EXPECT_EQ(calls->states.back(), kCSD);
  }
  // Dropping the keep-awake holder keeps the display request.
  EXPECT_EQ(calls->states, (std::vector<std::uint32_t>{kCS, kCSD, kCSD}));
  EXPECT_FALSE(power_request_flags().system_required_requested);
  display_power_set(required, off, DisplayMode::Leave, *calls);
  EXPECT_EQ(calls->states.back(), kC);

  // A keep-awake release while the display is held passes the display request on; a failed
  // keep-awake request keeps its wish, which the next display release still passes.
  {
    KeepAwakeGuard guard(execution_state_inhibitor(calls));
    display_power_set(required, off, DisplayMode::Awake, *calls);
    ASSERT_TRUE(guard.apply(true, t0));
    ASSERT_TRUE(guard.apply(false, t0));
    EXPECT_EQ(calls->states.back(), kCSD);
    calls->state_result = 0;
    auto failed = guard.apply(true, t0);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->detail, "SetThreadExecutionState returned 0");
    EXPECT_EQ(failed->api, "SetThreadExecutionState");
    EXPECT_TRUE(power_request_flags().system_required_requested);
    calls->state_result = kC;
    display_power_set(required, off, DisplayMode::Leave, *calls);
    EXPECT_EQ(calls->states.back(), kCS);
  }
  power_request_flags() = {};
}

class ScratchFolder {
 public:
  const std::filesystem::path& path() const { return path_; }
  void script(const std::string& name, const std::string& body) const {
    const auto file = path_ / name;
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path_ / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  vektest::TempFolder path_{"vek-power-"};
};

TEST(DisplayPower, PosixCallsRunTheirProgramsFromTheSearchPath) {
  ScratchFolder dir;
  const std::string d = dir.path().string();
  dir.script("xset", "echo \"$@\" > '" + d + "/xset-args'");
  dir.script("systemd-inhibit", "echo \"$@\" > '" + d + "/inhibit-args'\ncat >/dev/null\necho released > '" + d +
                                    "/inhibit-released'");
  auto calls = system_power_calls(d);
  EXPECT_EQ(calls->broadcast_monitor_off(), 1);
  EXPECT_EQ(dir.read("xset-args"), "dpms force off\n");

  // The display bit holds the idle inhibitor until a call without it.
  EXPECT_NE(calls->set_thread_execution_state(kCSD), 0u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (dir.read("inhibit-args").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(dir.read("inhibit-args").find("--what=idle"), std::string::npos) << dir.read("inhibit-args");
  EXPECT_EQ(dir.read("inhibit-released"), "");
  EXPECT_NE(calls->set_thread_execution_state(kCS), 0u);
  EXPECT_EQ(dir.read("inhibit-released"), "released\n");
}

TEST(DisplayPower, PosixCallsFailWithoutTheirPrograms) {
  ScratchFolder empty;
  auto calls = system_power_calls(empty.path().string());
  EXPECT_EQ(calls->broadcast_monitor_off(), 0);
  EXPECT_EQ(calls->set_thread_execution_state(kCSD), 0u);
  EXPECT_NE(calls->set_thread_execution_state(kC), 0u);  // nothing to release

  // A monitor-off command that hangs counts as failed once its time is up.
  ScratchFolder hanging;
  hanging.script("xset", "exec sleep 30");
  EXPECT_EQ(system_power_calls(hanging.path().string())->broadcast_monitor_off(), 0);
  ScratchFolder refusing;
  refusing.script("xset", "exit 1");
  EXPECT_EQ(system_power_calls(refusing.path().string())->broadcast_monitor_off(), 0);
}

}  // namespace
}  // namespace veknative::platform
