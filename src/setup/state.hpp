// The windowed application's state: the setup screen shown while no Host is known, its messages
// and jobs, and the application state the screen hands a Host over to.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "host/command.hpp"
#include "host/failure.hpp"
#include "host/host_version.hpp"
#include "host/launch.hpp"
#include "host/tools.hpp"
#include "runtime/download.hpp"
#include "runtime/manifest.hpp"
#include "runtime/npm_install.hpp"
#include "setup/main_window.hpp"
#include "startup/cli.hpp"
#include "vek/wire/rpc.hpp"

namespace veknative::setup {

using Clock = std::chrono::steady_clock;

// The setup screen's messages. `text` carries the payload of UrlEdited and CopyText, `method`
// the one of ChooseMethod, `flag` the one of MaximizedChanged, `tools` the one of ToolsFound.
struct SetupMessage {
  enum class Kind : std::uint8_t {
    UrlEdited,
    Connect,
    Start,
    ChooseMethod,
    Rescan,
    ToggleUrlEntry,
    CopyText,
    LaunchTick,
    CancelLaunch,
    AutoStartTick,
    ToggleDetails,
    ToggleLanguage,
    RetryWithMirror,
    FetchAndRetry,
    OpenNodeDownload,
    PrepareRuntime,
    RuntimeTick,
    InstallHost,
    InstallTick,
    CancelInstall,
    CloseWindow,
    MinimizeWindow,
    ToggleMaximize,
    Ignored,
    MaximizedChanged,
    DragWindow,
    Nothing,
    ToolsFound,
    PressDefault,
  };
  Kind kind = Kind::Nothing;
  std::string text;
  host::LaunchMethod method = host::LaunchMethod::Checkout;
  bool flag = false;
  std::shared_ptr<const host::HostTools> tools;

  static SetupMessage of(Kind k) { return {k, {}, host::LaunchMethod::Checkout, false, nullptr}; }
  static SetupMessage url_edited(std::string t) { return {Kind::UrlEdited, std::move(t), {}, false, nullptr}; }
  static SetupMessage copy_text(std::string t) { return {Kind::CopyText, std::move(t), {}, false, nullptr}; }
  static SetupMessage choose(host::LaunchMethod m) { return {Kind::ChooseMethod, {}, m, false, nullptr}; }
  static SetupMessage maximized_changed(bool f) { return {Kind::MaximizedChanged, {}, {}, f, nullptr}; }
  static SetupMessage tools_found(host::HostTools t) {
    return {Kind::ToolsFound, {}, {}, false, std::make_shared<const host::HostTools>(std::move(t))};
  }
  friend bool operator==(const SetupMessage&, const SetupMessage&) = default;
};

// What the launch thread reports.
struct LaunchedUpdate {
  vek::wire::HostEndpoint url;
};
struct FailedUpdate {
  host::LaunchFailure failure;
};
using SetupLaunchUpdate = std::variant<host::LaunchProgress, LaunchedUpdate, FailedUpdate>;

// The queue of one job type, between its job thread and the setup screen.
template <class T>
struct JobChannel {
  using Sender = base::Sender<T>;
  using Receiver = base::Receiver<T>;
  using Poll = typename base::Receiver<T>::Poll;
  static std::pair<Sender, Receiver> make() { return base::make_channel<T>(); }
};
using LaunchChannel = JobChannel<SetupLaunchUpdate>;
using InstallChannel = JobChannel<runtime::InstallMessage>;
using RuntimeChannel = JobChannel<runtime::RuntimeMessage>;

// The started Host's process, handed from the launch thread to the hand-over under a lock.
struct LaunchSlot {
  std::mutex mutex;
  std::optional<host::HostProcess> host;
};

struct ManagedInstallIdle {};
struct ManagedInstallRunning {
  std::uint64_t fetched = 0;
  Clock::time_point started_at;
};
struct ManagedInstallFailed {
  std::string message;
};
using ManagedInstallState = std::variant<ManagedInstallIdle, ManagedInstallRunning, ManagedInstallFailed>;

struct RuntimeIdle {};
struct RuntimeDownloading {
  std::uint64_t received = 0;
  bool total_known = false;
  std::uint64_t total = 0;
};
struct RuntimeUnpacking {};
struct RuntimeFailedState {
  std::string message;
};
using RuntimeDownloadState = std::variant<RuntimeIdle, RuntimeDownloading, RuntimeUnpacking, RuntimeFailedState>;

// Jobs as the actions start them. The default services run them on threads of their own.
struct LaunchJob {
  host::LaunchMethod method;
  host::LaunchOptions options;
  host::CancelFlag cancel;
  std::shared_ptr<LaunchSlot> slot;
  LaunchChannel::Sender sender;
};
struct InstallJob {
  runtime::NpmInstallInputs inputs;
  InstallChannel::Sender sender;
};
struct RuntimeJob {
  runtime::RuntimeArtifact artifact;
  runtime::RuntimeSource source;
  RuntimeChannel::Sender sender;
};

// Everything the setup screen reaches outside itself; tests replace what they need.
struct SetupServices {
  std::function<Clock::time_point()> now;
  std::function<host::HostTools()> discover_tools;
  std::function<void(LaunchJob)> start_launch;
  std::function<void(InstallJob)> start_install;
  std::function<void(RuntimeJob)> start_runtime;
  std::function<std::optional<runtime::RuntimeArtifact>()> runtime_artifact;
  std::function<std::optional<std::filesystem::path>()> runtime_dir;
  std::function<Status(std::string_view)> open_url;
  // Writes text to the clipboard; empty: the window's clipboard.
  std::function<Status(const std::string&)> clipboard_write;
  // Keeps the address of a Host the window connected to by its URL; empty: kept nowhere.
  std::function<void(const std::string&)> keep_address;
  // Builds the main window at the hand-over; empty: the state changes without a window (tests
  // of the state machine alone).
  MainWindowFactory main_window;
  // The first look for the tools runs on the toolkit's blocking pool, so that the window opens
  // without waiting for the `--version` of every Node.js found; the screen shows them when they
  // arrive (ToolsFound). Off: the first state holds them already (tests of the state machine).
  bool discover_in_background = false;

  // The real machine: discovery, threads, the browser.
  static SetupServices system();
};

inline constexpr std::uint8_t kNoMethod = 255;
inline constexpr std::string_view kNodeDownloadPage = "https://nodejs.org/en/download";
inline constexpr std::string_view kNpxCommand = "npx @norvale-ai/vek@latest web";

struct SetupState {
  host::HostTools tools;
  bool tools_pending = false;  // the first look for the tools has not reported yet
  ManagedInstallState install;
  std::optional<InstallChannel::Receiver> install_events;
  RuntimeDownloadState runtime;
  std::optional<RuntimeChannel::Receiver> runtime_events;
  std::optional<LaunchChannel::Receiver> launch_events;
  startup::CliOptions options;
  std::string url_text;
  std::vector<std::string> output_lines;
  std::optional<std::string> status_message;
  std::optional<host::LaunchFailure> failure;
  std::chrono::milliseconds waited{0};
  std::optional<Clock::time_point> auto_start_at;
  std::shared_ptr<LaunchSlot> launch_slot = std::make_shared<LaunchSlot>();
  host::CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::uint32_t>> install_pid = std::make_shared<std::atomic<std::uint32_t>>(0);
  std::optional<std::string> copied;
  // The runtime mirror the user set in the preferences (blank: VEK_RUNTIME_BASE, else the manifest's).
  std::string runtime_mirror;
  bool chinese = false;
  bool launching = false;
  bool quit_requested = false;
  bool maximized = false;
  bool show_url_entry = false;
  bool use_mirror = false;
  bool show_details = false;
  bool install_then_start = false;
  bool method_chosen = false;
  bool install_attempted = false;
  bool light = false;
  std::uint8_t host_spawned = 2;
  std::uint8_t method = kNoMethod;  // a LaunchMethod, or kNoMethod

  std::optional<host::LaunchMethod> launch_method() const {
    if (method == kNoMethod) return std::nullopt;
    return static_cast<host::LaunchMethod>(method);
  }
};

// The application's record of the Host it works with.
using HostRuntimeInfo = host::HostVersionRecord;

// The application after the hand-over: the main window, with the Host the setup screen (or
// --launch) started, which lives as long as this state holds it.
struct AppState {
  startup::CliOptions options;
  vek::wire::HostEndpoint endpoint;
  HostRuntimeInfo host_runtime;
  std::unique_ptr<host::HostProcess> setup_host_process;
  // The URL the window was given (typed or on the command line), kept once the window has
  // connected to it; none for a Host this program started.
  std::optional<std::string> address_to_keep;
  bool chinese = false;
  bool maximized = false;
  bool light = false;
  // Declared after the Host process: the window (and its Host client) ends before the Host does.
  std::unique_ptr<MainWindow> window;
  // The main window's first task, until the runtime takes it.
  toolkit::Task start_task;
};

using RootState = std::variant<SetupState, AppState>;

// A message for the main window, or the end of the program.
struct AppMessage {
  enum class Kind : std::uint8_t { Window, Quit, Nothing };
  Kind kind = Kind::Nothing;
  toolkit::Msg message;  // Window: the main window's own message
  static AppMessage of(toolkit::Msg m) { return {Kind::Window, std::move(m)}; }
  friend bool operator==(const AppMessage&, const AppMessage&) = default;
};
using RootMessage = std::variant<SetupMessage, AppMessage>;

// What the windowed start hands the first state.
struct BootInputs {
  startup::CliOptions options;
  std::optional<vek::wire::HostEndpoint> url;
  std::optional<host::HostProcess> host;
  std::optional<std::string> trusted_host;
  std::optional<std::string> error;
  // The language ("en", "zh") and appearance (1 light) the user chose last, from the preferences.
  std::optional<std::string> kept_language;
  std::optional<std::uint8_t> kept_appearance;
  // The address of the Host the window last connected to by its URL.
  std::optional<std::string> kept_url;
  // The runtime mirror of the preferences.
  std::optional<std::string> kept_runtime_mirror;
};

}  // namespace veknative::setup
