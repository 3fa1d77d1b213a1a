// The setup screen's state machine without a window: scripted tools and launch/install/runtime
// jobs, an injected clock, and real child processes where a Host must be kept or ended.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "base/config_root.hpp"
#include "setup/support.hpp"
#include "startup/env_guard.hpp"
#include "setup/texts.hpp"
#include "setup/kept_address.hpp"
#include "setup/view.hpp"
#include "ui/text_keys/setup.hpp"

using namespace setuptest;
namespace host = veknative::host;
namespace rt = veknative::runtime;

namespace {

class SetupFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("LANG", "en_US.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
  }
  void boot(BootInputs in = {}) { root_ = boot_root_state(std::move(in), sv_ = fake_.services()); }
  SetupState& s() { return std::get<SetupState>(root_); }
  bool is_app() const { return std::holds_alternative<AppState>(root_); }
  veknative::toolkit::Task send(SetupMessage m) { return root_update(root_, m, sv_); }
  veknative::toolkit::Task send(K k) { return send(SetupMessage::of(k)); }
  void checkout_tools() {
    fake_.tools.node = "/opt/node/bin/node";
    fake_.tools.node_version = "24.9.0";
    fake_.tools.checkout = "/src/vek";
    fake_.tools.runner = {host::CheckoutRunnerKind::Pnpm, "/usr/bin/pnpm"};
  }
  void npx_tools() {
    fake_.tools.node = dir_.path / "bin" / "node";
    fake_.tools.node_version = "24.9.0";
    fake_.tools.npx = dir_.path / "bin" / "npx";
  }
  // Starts a launch with the Checkout method and returns its job.
  LaunchJob& start_launch() {
    checkout_tools();
    boot();
    send(K::Start);
    EXPECT_TRUE(s().launching);
    EXPECT_EQ(fake_.launches.size(), 1u);
    return fake_.launches.back();
  }

  TempDir dir_;
  Fake fake_;
  SetupServices sv_;
  RootState root_;
};

TEST_F(SetupFlow, AutoStartAfterDelayLaunchesAndHandsOverKeepingTheHost) {
  checkout_tools();
  boot();
  EXPECT_EQ(s().launch_method(), LaunchMethod::Checkout);
  ASSERT_TRUE(s().auto_start_at);
  EXPECT_EQ(*s().auto_start_at - fake_.t, std::chrono::milliseconds(1200));
  EXPECT_FALSE(s().chinese);

  fake_.t += std::chrono::milliseconds(1199);
  send(K::AutoStartTick);
  EXPECT_TRUE(fake_.launches.empty());
  fake_.t += std::chrono::milliseconds(1);
  send(K::AutoStartTick);
  ASSERT_EQ(fake_.launches.size(), 1u);
  EXPECT_EQ(fake_.launches[0].method, LaunchMethod::Checkout);
  EXPECT_TRUE(s().launching);
  EXPECT_FALSE(s().auto_start_at);
  send(K::AutoStartTick);  // a late tick starts nothing more
  EXPECT_EQ(fake_.launches.size(), 1u);

  auto& job = fake_.launches[0];
  job.options.progress(host::LaunchProgressSpawning{true});
  job.options.progress(host::LaunchProgressOutput{"  building web assets   \t"});
  job.options.progress(host::LaunchProgressWaiting{std::chrono::milliseconds(3400)});
  send(K::ToggleMaximize);
  send(K::ToggleLanguage);
  send(K::LaunchTick);
  EXPECT_EQ(s().host_spawned, 1);
  EXPECT_EQ(s().output_lines, std::vector<std::string>{"  building web assets"});
  EXPECT_EQ(s().waited, std::chrono::milliseconds(3400));

  host::HostVersionRecord record{host::HostSource::Checkout, "0.2.7", "abc1234", "/src/vek", std::nullopt};
  auto child = sleeper();
  pid_t pid = child.pid();
  {
    std::lock_guard lock(job.slot->mutex);
    job.slot->host.emplace(std::move(child), record);
  }
  auto url = vek::wire::parse_host_url("http://127.0.0.1:45678/?token=t0k");
  ASSERT_TRUE(url.ok());
  job.sender.send(LaunchedUpdate{*url});
  fake_.launches.clear();  // the launch thread ends
  send(K::LaunchTick);

  ASSERT_TRUE(is_app());
  auto& app = std::get<AppState>(root_);
  EXPECT_EQ(app.endpoint.base, "http://127.0.0.1:45678");
  EXPECT_EQ(app.host_runtime, record);
  EXPECT_TRUE(app.chinese);
  EXPECT_TRUE(app.maximized);
  ASSERT_TRUE(app.setup_host_process);
  EXPECT_TRUE(alive(pid)) << "the application keeps the Host the setup screen started";

  // Setup messages after the hand-over are dropped; the state ending ends the Host.
  send(SetupMessage::url_edited("x"));
  EXPECT_TRUE(is_app());
  root_ = SetupState{};
  EXPECT_FALSE(alive(pid));
}

TEST_F(SetupFlow, CloseDuringLaunchExitsOnlyAfterTheLauncherStopped) {
  auto& job = start_launch();
  auto child = sleeper();
  pid_t pid = child.pid();
  EXPECT_TRUE(send(K::CloseWindow).empty()) << "no exit while the launch runs";
  EXPECT_TRUE(s().quit_requested);
  EXPECT_TRUE(job.cancel->load());
  EXPECT_TRUE(send(K::LaunchTick).empty());
  EXPECT_TRUE(send(K::LaunchTick).empty());

  // The launcher got its Host up anyway before it saw the cancel, then stopped.
  {
    std::lock_guard lock(job.slot->mutex);
    job.slot->host.emplace(std::move(child), host::HostVersionRecord{});
  }
  job.sender.send(LaunchedUpdate{});
  EXPECT_FALSE(send(K::LaunchTick).empty()) << "the window closes now";
  EXPECT_FALSE(is_app());
  EXPECT_FALSE(alive(pid)) << "the Host of the cancelled launch is ended before the exit";
}

TEST_F(SetupFlow, CloseWhileIdleExitsAtOnce) {
  boot();
  EXPECT_FALSE(send(K::CloseWindow).empty());
  EXPECT_FALSE(s().quit_requested);
}

TEST_F(SetupFlow, CancelThenFailureShowsNoFailure) {
  auto& job = start_launch();
  job.options.progress(host::LaunchProgressWaiting{std::chrono::milliseconds(5000)});
  send(K::LaunchTick);
  EXPECT_EQ(s().waited, std::chrono::milliseconds(5000));
  send(K::CancelLaunch);
  EXPECT_TRUE(job.cancel->load());
  job.sender.send(FailedUpdate{{"cancelled", host::LaunchFailureKind::Unknown}});
  send(K::LaunchTick);
  EXPECT_FALSE(s().launching);
  EXPECT_EQ(s().host_spawned, 2);
  EXPECT_FALSE(s().failure);
  EXPECT_EQ(s().waited, std::chrono::milliseconds(0));

  // A new launch gets a fresh cancel flag and shows its own failure.
  send(K::Start);
  ASSERT_EQ(fake_.launches.size(), 2u);
  EXPECT_FALSE(fake_.launches[1].cancel->load());
  EXPECT_TRUE(fake_.launches[0].cancel->load());
  fake_.launches[1].sender.send(FailedUpdate{{"listen EADDRINUSE", host::LaunchFailureKind::PortBusy}});
  send(K::LaunchTick);
  ASSERT_TRUE(s().failure);
  EXPECT_EQ(s().failure->kind, host::LaunchFailureKind::PortBusy);
}

TEST_F(SetupFlow, DeadLauncherReportsThatItStopped) {
  start_launch();
  send(K::LaunchTick);
  EXPECT_TRUE(s().launching) << "an empty queue is not an end";
  fake_.launches.clear();  // the thread ends without a result: every sending end is gone
  send(K::LaunchTick);
  EXPECT_FALSE(s().launching);
  ASSERT_TRUE(s().failure);
  EXPECT_EQ(s().failure->detail, "Host launcher stopped unexpectedly.");
  EXPECT_EQ(s().failure->kind, host::LaunchFailureKind::Unknown);
  EXPECT_FALSE(s().launch_events);
  // No timer is left; only the screen's listener of Enter stays.
  EXPECT_EQ(veknative::toolkit::Subscription(root_subscription(root_)).recipes().size(), 1u);
}

TEST_F(SetupFlow, InvalidUrlShowsAsStatusAndDoesNotAutoStart) {
  checkout_tools();
  BootInputs in;
  in.options.url = "http://127.0.0.1:3080/?session=1";
  in.options.url_check = veknative::startup::parse_host_url_arg(in.options.url);
  ASSERT_TRUE(in.options.url_check.error);
  in.error = in.options.url_check.error;
  boot(std::move(in));
  EXPECT_EQ(s().status_message, *std::get<SetupState>(root_).options.url_check.error);
  EXPECT_EQ(s().url_text, "http://127.0.0.1:3080/?session=1");
  EXPECT_TRUE(s().show_url_entry);
  EXPECT_FALSE(s().auto_start_at);
  fake_.t += std::chrono::seconds(5);
  send(K::AutoStartTick);
  EXPECT_TRUE(fake_.launches.empty());
}

TEST_F(SetupFlow, AutoStartArmsOnlyForCheckoutOrManagedCopy) {
  struct Case {
    const char* name;
    std::function<void(HostTools&)> tools;
    bool armed;
    std::uint8_t method;
  };
  std::vector<Case> cases = {
      {"npx only", [&](HostTools& t) { t.node = "/n/node"; t.npx = "/n/npx"; t.node_version = "24.9.0"; }, false, 1},
      {"no node", [](HostTools&) {}, false, kNoMethod},
      {"managed copy", [](HostTools& t) { t.node = "/n/node"; t.managed_entry = "/m/vek.js"; }, true, 2},
      {"checkout without runner", [](HostTools& t) { t.node = "/n/node"; t.checkout = "/c"; }, false, kNoMethod},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.tools = {};
    c.tools(fake_.tools);
    boot();
    EXPECT_EQ(s().auto_start_at.has_value(), c.armed);
    EXPECT_EQ(s().method, c.method);
  }
}

TEST_F(SetupFlow, InstallThenStartLaunchesTheManagedCopy) {
  npx_tools();
  write_file(dir_.path / "bin" / "npm", "#!/bin/sh\n", true);
  fake_.runtime_dir = dir_.path / "runtime";
  boot();
  EXPECT_TRUE(install_rule_holds(s()));
  send(K::Start);
  ASSERT_EQ(fake_.installs.size(), 1u);
  EXPECT_TRUE(fake_.launches.empty());
  EXPECT_TRUE(s().install_then_start);
  EXPECT_TRUE(s().install_attempted);
  EXPECT_EQ(fake_.installs[0].inputs.prefix, dir_.path / "runtime" / "lattice");
  EXPECT_EQ(fake_.installs[0].inputs.npm, dir_.path / "bin" / "npm");

  fake_.installs[0].sender.send(rt::InstallProgress{12});
  fake_.t += std::chrono::seconds(3);
  send(K::InstallTick);
  auto* running = std::get_if<ManagedInstallRunning>(&s().install);
  ASSERT_TRUE(running);
  EXPECT_EQ(running->fetched, 12u);
  EXPECT_EQ(fake_.t - running->started_at, std::chrono::seconds(3)) << "the start time is kept";

  send(K::Start);  // while the installation runs: only remembered
  EXPECT_TRUE(fake_.launches.empty());

  fake_.tools.managed_entry = dir_.path / "runtime" / "lattice" / "vek.js";
  fake_.installs[0].sender.send(rt::InstallDone{});
  send(K::InstallTick);
  EXPECT_FALSE(s().install_events);
  EXPECT_TRUE(std::holds_alternative<ManagedInstallIdle>(s().install));
  ASSERT_EQ(fake_.launches.size(), 1u);
  EXPECT_EQ(fake_.launches[0].method, LaunchMethod::Managed);
  EXPECT_FALSE(s().install_then_start);
}

TEST_F(SetupFlow, FailedInstallDoesNotStartAndIsNotRetriedAutomatically) {
  npx_tools();
  write_file(dir_.path / "bin" / "npm", "#!/bin/sh\n", true);
  fake_.runtime_dir = dir_.path / "runtime";
  boot();
  send(K::Start);
  ASSERT_EQ(fake_.installs.size(), 1u);
  s().chinese = true;  // an npm that ended without success reads with the screen's words around it
  fake_.installs[0].sender.send(rt::InstallFailed{"npm exited with exit code: 1", true});
  send(K::InstallTick);
  EXPECT_EQ(std::get<ManagedInstallFailed>(s().install).message, "安装失败：npm exited with exit code: 1");
  EXPECT_TRUE(fake_.launches.empty());
  EXPECT_FALSE(s().install_then_start);
  ASSERT_TRUE(std::holds_alternative<ManagedInstallFailed>(s().install));
  EXPECT_FALSE(install_rule_holds(s()));
  send(K::Start);  // no second automatic install: npx runs instead
  EXPECT_EQ(fake_.installs.size(), 1u);
  ASSERT_EQ(fake_.launches.size(), 1u);
  EXPECT_EQ(fake_.launches[0].method, LaunchMethod::Npx);
}

TEST_F(SetupFlow, CancelInstallReleasesAndAllowsAnotherAutomaticInstall) {
  npx_tools();
  write_file(dir_.path / "bin" / "npm", "#!/bin/sh\n", true);
  fake_.runtime_dir = dir_.path / "runtime";
  boot();
  send(K::Start);
  auto child = sleeper();
  pid_t pid = child.pid();
  s().install_pid->store(static_cast<std::uint32_t>(pid));
  send(K::CancelInstall);
  EXPECT_EQ(s().install_pid->load(), 0u);
  EXPECT_TRUE(std::holds_alternative<ManagedInstallIdle>(s().install));
  EXPECT_FALSE(s().install_events);
  EXPECT_FALSE(s().install_attempted);
  child.wait();
  EXPECT_FALSE(alive(pid));
  send(K::Start);
  EXPECT_EQ(fake_.installs.size(), 2u);
}

TEST_F(SetupFlow, InstallPreconditionsFailVisibly) {
  boot();
  send(K::InstallHost);
  ASSERT_TRUE(std::holds_alternative<ManagedInstallFailed>(s().install));
  EXPECT_EQ(std::get<ManagedInstallFailed>(s().install).message,
            "Node.js was not found — prepare the runtime, then run Norvale Lattice.");
  npx_tools();
  send(K::Rescan);
  send(K::InstallHost);
  EXPECT_EQ(std::get<ManagedInstallFailed>(s().install).message, "no per-user data directory");
  fake_.runtime_dir = dir_.path / "runtime";
  send(K::InstallHost);
  EXPECT_EQ(std::get<ManagedInstallFailed>(s().install).message,
            "npm was not found next to " + (dir_.path / "bin" / "node").string() +
                "; install npm (it ships with Node.js) and press Detect again.");
  EXPECT_TRUE(fake_.installs.empty());
}

TEST_F(SetupFlow, NoLaunchMethodIsAMissingRuntimeFailure) {
  fake_.tools.node = "/n/node";  // too old for an automatic install, nothing to run
  fake_.tools.node_version = "18.0.0";
  boot();
  send(K::Start);
  EXPECT_FALSE(s().launching);
  ASSERT_TRUE(s().failure);
  EXPECT_EQ(s().failure->kind, host::LaunchFailureKind::MissingRuntime);
  EXPECT_EQ(s().failure->detail,
            "Node.js is installed, but neither a Norvale Lattice checkout nor `npx` is available. Install "
            "npm, or set VEK_NATIVE_REPO to a checkout.");
}

TEST_F(SetupFlow, MethodChoiceRescanAndFetchAndRetry) {
  checkout_tools();
  fake_.tools.npx = "/n/npx";
  boot();
  send(SetupMessage::choose(LaunchMethod::Managed));  // not available: nothing changes
  EXPECT_EQ(s().launch_method(), LaunchMethod::Checkout);
  EXPECT_FALSE(s().method_chosen);
  send(SetupMessage::choose(LaunchMethod::Npx));
  EXPECT_EQ(s().launch_method(), LaunchMethod::Npx);
  EXPECT_TRUE(s().method_chosen);
  send(K::Rescan);
  EXPECT_EQ(s().launch_method(), LaunchMethod::Npx) << "an available choice survives detection";

  send(SetupMessage::choose(LaunchMethod::Checkout));
  send(K::Start);
  fake_.launches[0].sender.send(FailedUpdate{{"ERR_PNPM", host::LaunchFailureKind::CheckoutUnusable}});
  send(K::LaunchTick);
  send(K::FetchAndRetry);
  ASSERT_EQ(fake_.launches.size(), 2u);
  EXPECT_EQ(fake_.launches[1].method, LaunchMethod::Npx);
  send(SetupMessage::choose(LaunchMethod::Checkout));  // ignored while launching
  EXPECT_EQ(s().launch_method(), LaunchMethod::Npx);

  fake_.launches[1].sender.send(FailedUpdate{{"ETIMEDOUT", host::LaunchFailureKind::RegistryUnreachable}});
  send(K::LaunchTick);
  send(K::RetryWithMirror);
  ASSERT_EQ(fake_.launches.size(), 3u);
  EXPECT_EQ(fake_.launches[2].options.registry, std::string(rt::kNpmRegistryMirror));
}

TEST_F(SetupFlow, ConnectChecksTheUrl) {
  boot();
  struct Case {
    std::string text;
    std::optional<std::string> status;
  };
  const std::string invalid =
      "Invalid Host URL. Expected an http(s) address with a token query parameter, for example "
      "http://127.0.0.1:3080/?token=…";
  std::vector<Case> cases = {
      {"   ", "Paste the URL printed by `vek web` into the Host URL field."},
      {"http://127.0.0.1:3080/?session=1", invalid},
      {"ftp://127.0.0.1:3080/?token=abc", invalid},
      {"not a url", invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    send(SetupMessage::url_edited(c.text));
    EXPECT_FALSE(s().status_message);
    send(K::ToggleLanguage);  // the texts stay English in Chinese too
    send(K::Connect);
    EXPECT_EQ(s().status_message, c.status);
  }
  send(SetupMessage::url_edited("  http://127.0.0.1:3080/?token=abc  "));
  send(K::Connect);
  ASSERT_TRUE(is_app());
  const auto& app = std::get<AppState>(root_);
  EXPECT_EQ(app.endpoint.base, "http://127.0.0.1:3080");
  EXPECT_EQ(app.host_runtime.source, host::HostSource::Url);
  EXPECT_FALSE(app.host_runtime.version);
  EXPECT_FALSE(app.setup_host_process);
}

TEST_F(SetupFlow, BootWithUrlOrRelayGoesStraightToTheApplication) {
  BootInputs in;
  in.options.relay = "https://relay.example";
  in.url = *vek::wire::parse_host_url("http://127.0.0.1:3080/?token=abc");
  boot(std::move(in));
  ASSERT_TRUE(is_app());
  EXPECT_EQ(std::get<AppState>(root_).host_runtime.source, host::HostSource::Relay);
  EXPECT_EQ(fake_.discoveries, 0);
}

TEST_F(SetupFlow, LanguageFromOptionsAndLocale) {
  ::unsetenv("LANG");
  boot();
  EXPECT_TRUE(s().chinese) << "no locale variable: Chinese";
  ::setenv("LANG", "de_DE.UTF-8", 1);
  boot();
  EXPECT_FALSE(s().chinese);
  BootInputs in;
  in.options.chinese = true;
  boot(std::move(in));
  EXPECT_TRUE(s().chinese);
}

TEST_F(SetupFlow, OutputKeepsTheLastSixNonBlankLines) {
  SetupState st;
  for (int i = 1; i <= 7; ++i) {
    apply_launch_progress(st, host::LaunchProgressOutput{"line " + std::to_string(i) + "\r"});
    apply_launch_progress(st, host::LaunchProgressOutput{"   \t"});
  }
  EXPECT_EQ(st.output_lines,
            (std::vector<std::string>{"line 2", "line 3", "line 4", "line 5", "line 6", "line 7"}));
}

TEST_F(SetupFlow, ClipboardAndBrowserOutcomes) {
  boot();
  send(SetupMessage::copy_text(std::string(kNpxCommand)));
  EXPECT_EQ(s().copied, std::string(kNpxCommand));
  fake_.clipboard_error = "no display";
  s().copied.reset();
  send(SetupMessage::copy_text("x"));
  EXPECT_FALSE(s().copied);
  EXPECT_EQ(s().status_message, "Clipboard unavailable: no display");
  send(K::OpenNodeDownload);
  EXPECT_EQ(s().status_message, "open failed: no browser");
}

TEST_F(SetupFlow, RuntimeDownloadProgressKeepsTheKnownTotal) {
  boot();
  send(K::PrepareRuntime);
  EXPECT_EQ(std::get<RuntimeFailedState>(s().runtime).message, "No Node.js runtime is published for this platform yet.");
  EXPECT_TRUE(fake_.runtimes.empty());

  fake_.artifact = rt::RuntimeArtifact{"linux-x86_64", "node.tar.gz", "00", "node", 50u << 20, rt::ArchiveKind::TarGz};
  send(K::PrepareRuntime);
  ASSERT_EQ(fake_.runtimes.size(), 1u);
  auto d = std::get<RuntimeDownloading>(s().runtime);
  EXPECT_EQ(d.total, 50u << 20);
  auto& sender = fake_.runtimes[0].sender;
  sender.send(rt::RuntimeProgress{true, 40u << 20, 1u << 20});
  sender.send(rt::RuntimeProgress{false, 0, 2u << 20});
  send(K::RuntimeTick);
  d = std::get<RuntimeDownloading>(s().runtime);
  EXPECT_EQ(d.received, 2u << 20);
  EXPECT_TRUE(d.total_known);
  EXPECT_EQ(d.total, 40u << 20);
  EXPECT_FLOAT_EQ(runtime_fraction(d, 50u << 20), 0.05f);
  fake_.tools.node = "/rt/node";
  sender.send(rt::RuntimeUnpacking{});
  sender.send(rt::RuntimeDone{});
  send(K::RuntimeTick);
  EXPECT_TRUE(std::holds_alternative<RuntimeIdle>(s().runtime));
  EXPECT_TRUE(s().tools.node);
  EXPECT_FALSE(s().runtime_events);

  // A failure reads with the screen's words around the reason, in the screen's language.
  s().chinese = true;
  send(K::PrepareRuntime);
  ASSERT_EQ(fake_.runtimes.size(), 2u);
  fake_.runtimes[1].sender.send(rt::RuntimeFailed{"installer download failed with HTTP 404 Not Found"});
  send(K::RuntimeTick);
  EXPECT_EQ(std::get<RuntimeFailedState>(s().runtime).message, "运行环境准备失败：installer download failed with HTTP 404 Not Found");
  s().chinese = false;
  send(K::PrepareRuntime);
  ASSERT_EQ(fake_.runtimes.size(), 3u);
  fake_.runtimes[2].sender.send(rt::RuntimeFailed{"invalid runtime URL: ///"});
  send(K::RuntimeTick);
  EXPECT_EQ(std::get<RuntimeFailedState>(s().runtime).message, "Runtime preparation failed: invalid runtime URL: ///");

  EXPECT_FLOAT_EQ(runtime_fraction({5, false, 0}, std::nullopt), 0.f);
  EXPECT_FLOAT_EQ(runtime_fraction({0, true, 0}, 0), 0.f);
  EXPECT_FLOAT_EQ(runtime_fraction({90, true, 50}, 50), 1.f);
  EXPECT_FLOAT_EQ(install_fraction(0), 0.02f);
  EXPECT_FLOAT_EQ(install_fraction(100000), 0.95f);
}

// The screen's words come from the shared catalogue and read as the screen always said them.
// The mirror of the preferences goes with the download job; a failure names the file and why, in
// the screen's language, each kind in its own words (the technical reason only where it tells more).
TEST_F(SetupFlow, RuntimeFailuresNameTheFileAndWhyInBothLanguages) {
  BootInputs in;
  in.kept_runtime_mirror = "https://127.0.0.1:8443/node";
  boot(std::move(in));
  fake_.artifact = rt::RuntimeArtifact{"linux-x86_64", "node.tar.gz", "", "node", 50u << 20, rt::ArchiveKind::TarGz};
  send(K::PrepareRuntime);
  ASSERT_EQ(fake_.runtimes.size(), 1u);
  EXPECT_EQ(fake_.runtimes[0].source.mirror, "https://127.0.0.1:8443/node");
  EXPECT_FALSE(fake_.runtimes[0].source.ca_file);

  using F = rt::RuntimeFailure;
  const std::string file = "node-v26.13.1-linux-x64.tar.gz";
  struct Case {
    rt::RuntimeFailed failed;
    std::string en, chinese;
  };
  const Case cases[] = {
      {{"SHASUMS256.txt download failed with HTTP 404 Not Found", F::Download, "SHASUMS256.txt"},
       "Runtime preparation failed: Could not download SHASUMS256.txt: SHASUMS256.txt download failed with HTTP 404 Not Found",
       "运行环境准备失败：无法下载 SHASUMS256.txt：SHASUMS256.txt download failed with HTTP 404 Not Found"},
      {{"read installer body: transfer closed", F::Incomplete, file},
       "Runtime preparation failed: The download of " + file + " ended before all of it arrived; nothing was installed.",
       "运行环境准备失败：" + file + " 未下载完整，未安装任何内容。"},
      {{"SHASUMS256.txt has no line for " + file, F::NoDigest, file},
       "Runtime preparation failed: SHASUMS256.txt lists no digest for " + file + "; nothing was installed.",
       "运行环境准备失败：SHASUMS256.txt 中没有 " + file + " 的校验值，未安装任何内容。"},
      {{"SHASUMS256.txt has 2 lines for " + file + " that disagree", F::TwoDigests, file},
       "Runtime preparation failed: SHASUMS256.txt gives " + file + " two different digests; nothing was installed.",
       "运行环境准备失败：SHASUMS256.txt 为 " + file + " 给出了两个不同的校验值，未安装任何内容。"},
      {{"SHASUMS256.txt gives no valid sha256 for " + file + ": abc", F::BadDigest, file},
       "Runtime preparation failed: SHASUMS256.txt gives no valid digest for " + file + "; nothing was installed.",
       "运行环境准备失败：SHASUMS256.txt 中 " + file + " 的校验值无效，未安装任何内容。"},
      {{"the pinned sha256 disagrees", F::PinnedDisagrees, file},
       "Runtime preparation failed: The digest this program carries for " + file + " disagrees with SHASUMS256.txt; nothing was installed.",
       "运行环境准备失败：本程序内置的 " + file + " 校验值与 SHASUMS256.txt 不一致，未安装任何内容。"},
      {{"installer checksum mismatch (安装包校验失败): expected sha256 bb, got aa", F::Damaged, file},
       "Runtime preparation failed: " + file + " does not match its digest in SHASUMS256.txt (damaged or altered); nothing was installed.",
       "运行环境准备失败：" + file + " 与 SHASUMS256.txt 中的校验值不符（已损坏或被篡改），未安装任何内容。"},
      {{"entry: truncated gzip input", F::Unpack, file}, "Runtime preparation failed: Could not unpack " + file + ": entry: truncated gzip input",
       "运行环境准备失败：无法解压 " + file + "：entry: truncated gzip input"},
      {{"no per-user data directory", F::Local, file}, "Runtime preparation failed: no per-user data directory",
       "运行环境准备失败：no per-user data directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failed.reason);
    EXPECT_EQ(veknative::setup::runtime_failure_text(c.failed, false), c.en);
    EXPECT_EQ(veknative::setup::runtime_failure_text(c.failed, true), c.chinese);
  }
  // As the screen shows it, in the language it is in when the failure arrives.
  for (bool chinese : {false, true}) {
    s().chinese = chinese;
    send(K::PrepareRuntime);
    fake_.runtimes.back().sender.send(cases[2].failed);
    send(K::RuntimeTick);
    EXPECT_EQ(std::get<RuntimeFailedState>(s().runtime).message, chinese ? cases[2].chinese : cases[2].en);
  }
}

TEST(SetupTexts, FailuresAndActionsReadInBothLanguages) {
  namespace setup = veknative::setup;
  using LK = host::LaunchFailureKind;
  struct Case {
    std::string_view en_got, chinese_got, en, chinese;
  };
  const Case cases[] = {
      {setup::launch_failure_text(LK::TimedOut, false), setup::launch_failure_text(LK::TimedOut, true),
       "The Host did not start in time.", "服务启动超时。"},
      {setup::launch_failure_text(LK::Unknown, false), setup::launch_failure_text(LK::Unknown, true),
       "The Host failed to start.", "服务启动失败。"},
      {setup::launch_failure_text(LK::RegistryUnreachable, false), setup::launch_failure_text(LK::RegistryUnreachable, true),
       "The npm registry could not be reached.", "无法访问 npm registry。"},
      {setup::action_text(setup::ActionText::NoLaunchMethod2, false), setup::action_text(setup::ActionText::NoLaunchMethod2, true),
       "No launch method is available on this machine.", "本机没有可用的启动方式。"},
      {setup::action_text(setup::ActionText::NoLaunchMethod0, false), setup::action_text(setup::ActionText::NoLaunchMethod0, true),
       "Node.js was not found. Prepare the runtime from the setup screen (or install Node.js 24.9+ yourself), then retry.",
       "未找到 Node.js。请先在设置页准备运行环境（或自行安装 Node.js 24.9+），然后重试。"},
      {setup::ui_text(veknative::ui::text_key::UseRunningHost, false), setup::ui_text(veknative::ui::text_key::UseRunningHost, true),
       "Use a running Host", "连接已运行的 Host"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.en_got, c.en);
    EXPECT_EQ(c.chinese_got, c.chinese);
  }
  EXPECT_EQ(setup::ui_fill(setup::action_text(setup::ActionText::NoNpmBesideNode, false), "path", "/opt/node"),
            "npm was not found next to /opt/node; install npm (it ships with Node.js) and press Detect again.");
  // Several names are filled in one pass: a value that holds another name stays as it is.
  EXPECT_EQ(setup::ui_fill("{count} fetched, {seconds} s, {count} again", {{"count", "{seconds}"}, {"seconds", "7"}}),
            "{seconds} fetched, 7 s, {seconds} again");
}

TEST(SetupReasonLine, PicksTheTellingLine) {
  struct Case {
    std::string detail, reason;
  };
  std::vector<Case> cases = {
      {"timed out waiting for the vek web URL\n\n(node:1) warning\n(node:2) more", "timed out waiting for the vek web URL"},
      {"npm error code E404\r\nnpm error 404 Not Found - @norvale-ai/vek", "npm error 404 Not Found - @norvale-ai/vek"},
      {"npm warn deprecated\nnpm error code ENOTFOUND\n    at Foo (x.js:1)", "npm error code ENOTFOUND"},
      {"vek web exited before printing its URL (status 1)\n    at main\nError: listen EADDRINUSE",
       "Error: listen EADDRINUSE"},
      {"ExperimentalWarning: x\nFetch is an experimental feature and might change at any time", 
       "ExperimentalWarning: x\nFetch is an experimental feature and might change at any time"},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_reason_line(c.detail), c.reason) << c.detail;
}

}  // namespace

#include "setup/app.hpp"

namespace {

TEST(SetupBoot, LaunchedHostReachesOnlyTheFirstState) {
  Fake fake;
  auto sv = fake.services();
  GuiBootContext ctx;
  ctx.host_address = *vek::wire::parse_host_url("http://127.0.0.1:45678/?token=t");
  ctx.options.window_width = 800;
  auto child = sleeper();
  pid_t pid = child.pid();
  ctx.launched_host_slot->host.emplace(std::move(child),
                                       host::HostVersionRecord{host::HostSource::Npx, "0.3.0", {}, {}, {}});
  RootState first = gui_boot_callback(ctx, sv);
  RootState second = gui_boot_callback(ctx, sv);
  auto& a = std::get<AppState>(first);
  auto& b = std::get<AppState>(second);
  ASSERT_TRUE(a.setup_host_process);
  EXPECT_EQ(a.host_runtime.version, "0.3.0");
  EXPECT_FALSE(b.setup_host_process);
  EXPECT_EQ(b.host_runtime.source, host::HostSource::Url);
  EXPECT_EQ(b.options.window_width, 800);
  EXPECT_TRUE(alive(pid));
  first = SetupState{};
  EXPECT_FALSE(alive(pid));

  GuiBootContext failed;
  failed.notice = "Host launch failed: no Node.js";
  RootState setup = gui_boot_callback(failed, sv);
  EXPECT_EQ(std::get<SetupState>(setup).status_message, "Host launch failed: no Node.js");
}

TEST(SetupBoot, EarlyLaunchTakesTheRememberedTrustedHostAndShowsFailuresWithCauses) {
  TempDir dir;
  struct Case {
    const char* name;
    std::optional<std::string> prefs;  // relay-gui.json, none: absent
    bool launch;
    bool relay;
    std::optional<std::string> trusted;  // what the context remembers
  } cases[] = {
      {"launch, no file", std::nullopt, true, false, std::nullopt},
      {"launch, blank trusted host", R"({"trusted_host":"  "})", true, false, std::nullopt},
      {"launch, trusted host", R"({"trusted_host":" lan-host:3080 "})", true, false, "lan-host:3080"},
      {"relay without launch", R"({"trusted_host":"lan-host:3080"})", false, true, "lan-host:3080"},
      {"neither", R"({"trusted_host":"lan-host:3080"})", false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path prefs = dir.path / "relay-gui.json";
    fs::remove(prefs);
    if (c.prefs) write_file(prefs, *c.prefs);
    veknative::startup::CliOptions options;
    options.launch = c.launch;
    options.host_version = "0.2.7";
    options.host_strategy = veknative::startup::HostStrategy::Pinned;
    if (c.relay) options.relay = "https://relay.example";
    int launches = 0;
    std::optional<std::string> launched_with;
    std::optional<std::string> version_asked;
    bool pinned_asked = false;
    auto failing = [&](veknative::cloud::HostStart start)
        -> veknative::Result<host::HostLaunch, host::LaunchError> {
      ++launches;
      launched_with = start.options.trusted_host;
      version_asked = start.options.host_version;
      pinned_asked = start.options.pinned;
      return veknative::err(host::LaunchError::plain("Host launch failed: spawn npx\ncaused by: permission denied"));
    };
    GuiBootContext ctx = prepare_boot_context(options, prefs, failing);
    EXPECT_EQ(ctx.trusted_host, c.trusted);
    EXPECT_EQ(launches, c.launch ? 1 : 0);
    if (!c.launch) continue;
    EXPECT_EQ(launched_with, c.trusted);
    // The early start asks for what the setup screen's start would: the Host version and strategy.
    EXPECT_EQ(version_asked, "0.2.7");
    EXPECT_TRUE(pinned_asked);
    EXPECT_FALSE(ctx.host_address);
    EXPECT_EQ(ctx.notice, "Host launch failed: spawn npx\ncaused by: permission denied");
    // The window still opens, on the setup screen with the failure and its causes.
    Fake fake;
    RootState first = gui_boot_callback(ctx, fake.services());
    ASSERT_TRUE(std::holds_alternative<SetupState>(first));
    EXPECT_EQ(std::get<SetupState>(first).status_message, ctx.notice);
  }
}

TEST(SetupBoot, MainWindowIsBuiltAtTheHandOverAndGetsEveryWindowMessage) {
  struct Window : MainWindow {
    std::vector<int>* seen;
    bool* switched_flag;
    explicit Window(std::vector<int>* s, bool* sw) : seen(s), switched_flag(sw) {}
    veknative::toolkit::Task update(veknative::toolkit::Msg m) override {
      if (const int* v = m.get<int>()) seen->push_back(*v);
      return veknative::toolkit::Task::done(veknative::toolkit::Msg(100));
    }
    veknative::toolkit::Element view() const override { return veknative::toolkit::space(veknative::toolkit::fill(), veknative::toolkit::fill()); }
    veknative::toolkit::Subscription subscription() const override { return {}; }
    veknative::toolkit::Theme theme() const override { return veknative::toolkit::Theme::light(); }
    std::optional<veknative::toolkit::Task> switch_to_pending_host() override {
      if (!*switched_flag) return std::nullopt;
      return veknative::toolkit::Task::done(veknative::toolkit::Msg(200));
    }
  };
  std::vector<int> seen;
  bool switch_now = false;
  std::vector<MainWindowRequest> requests;
  Fake fake;
  auto sv = fake.services();
  sv.main_window = [&](MainWindowRequest r) -> std::pair<std::unique_ptr<MainWindow>, veknative::toolkit::Task> {
    requests.push_back(r);
    return {std::make_unique<Window>(&seen, &switch_now), veknative::toolkit::Task::done(veknative::toolkit::Msg(7))};
  };
  // A launched Host reaches the window's request; the first task comes with the hand-over.
  auto child = sleeper();
  pid_t pid = child.pid();
  BootInputs in;
  in.url = *vek::wire::parse_host_url("http://127.0.0.1:45678/?token=t");
  in.host.emplace(std::move(child), host::HostVersionRecord{host::HostSource::Checkout, "0.5.0", {}, {}, {}});
  in.trusted_host = "lan-host:3080";
  in.options.chinese = true;
  RootApp root(boot_root_state(std::move(in), sv), sv);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].endpoint.base, "http://127.0.0.1:45678");
  EXPECT_TRUE(requests[0].chinese);
  EXPECT_EQ(requests[0].trusted_host, "lan-host:3080");
  ASSERT_NE(requests[0].launched, nullptr);
  EXPECT_EQ(requests[0].launched->record().version, "0.5.0");
  EXPECT_FALSE(root.take_start_task().empty());
  EXPECT_TRUE(root.take_start_task().empty()) << "taken once";

  // Messages that are not root messages belong to the window; its tasks pass back unchanged.
  EXPECT_FALSE(root.route(veknative::toolkit::Msg(1)).empty());
  root.route(RootMessage(AppMessage::of(veknative::toolkit::Msg(2))));
  root.route(RootMessage(SetupMessage::of(K::Connect)));  // a setup-only kind: dropped
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_TRUE(alive(pid));
  // Moving to another Host ends the Host that was kept for the window.
  switch_now = true;
  EXPECT_EQ(root.route(veknative::toolkit::Msg(3)).actions().size(), 2u) << "the move's task goes out with the window's";
  EXPECT_FALSE(std::get<AppState>(root.state()).setup_host_process);
  EXPECT_FALSE(alive(pid));
}

TEST_F(SetupFlow, HandOverWindowDropsSetupMessagesButKeepsWindowControls) {
  boot();
  send(SetupMessage::url_edited("http://127.0.0.1:3080/?token=abc"));
  send(K::Connect);
  ASSERT_TRUE(is_app());
  EXPECT_TRUE(send(K::CloseWindow).empty());
  EXPECT_TRUE(send(K::Start).empty());
  EXPECT_FALSE(send(K::MinimizeWindow).empty());
  EXPECT_FALSE(root_update(root_, AppMessage{AppMessage::Kind::Quit}, sv_).empty());
}

}  // namespace

// The address that connected is kept once the window reports the connection, only for a URL the
// window was given (typed, or on the command line), and offered in the field at the next start
// without a URL; the file is private and a spoilt one offers nothing.
TEST(SetupKeptAddress, KeptOnceConnectedAndOfferedAtTheNextStart) {
  struct Window : MainWindow {
    bool* up;
    explicit Window(bool* u) : up(u) {}
    veknative::toolkit::Task update(veknative::toolkit::Msg) override { return {}; }
    veknative::toolkit::Element view() const override { return veknative::toolkit::space(veknative::toolkit::fill(), veknative::toolkit::fill()); }
    veknative::toolkit::Subscription subscription() const override { return {}; }
    veknative::toolkit::Theme theme() const override { return veknative::toolkit::Theme::light(); }
    bool connected() const override { return *up; }
  };
  TempDir dir;
  bool up = false;
  std::vector<std::string> kept;
  Fake fake;
  auto sv = fake.services();
  sv.main_window = [&](MainWindowRequest) -> std::pair<std::unique_ptr<MainWindow>, veknative::toolkit::Task> {
    return {std::make_unique<Window>(&up), veknative::toolkit::Task{}};
  };
  sv.keep_address = [&](const std::string& url) {
    kept.push_back(url);
    ASSERT_TRUE(keep_host_address(dir.path, url).ok());
  };
  const std::string typed = "http://127.0.0.1:3080/?token=abc";
  struct Road {
    const char* name;
    bool launched;  // the Host came from --launch
    bool on_command_line;
    std::size_t kept;
  } roads[] = {{"typed", false, false, 1}, {"--url", false, true, 1}, {"--launch", true, false, 0}};
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    kept.clear();
    up = false;
    BootInputs in;
    RootState root;
    if (road.launched || road.on_command_line) {
      in.url = *vek::wire::parse_host_url(typed);
      if (road.on_command_line) in.options.url = "  " + typed + " ";
      if (road.launched) in.host.emplace(sleeper(), host::HostVersionRecord{});
      root = boot_root_state(std::move(in), sv);
    } else {
      root = boot_root_state(std::move(in), sv);
      root_update(root, SetupMessage::url_edited(" " + typed), sv);
      root_update(root, SetupMessage::of(K::Connect), sv);
    }
    ASSERT_TRUE(std::holds_alternative<AppState>(root));
    root_update(root, AppMessage::of(veknative::toolkit::Msg(1)), sv);
    EXPECT_TRUE(kept.empty()) << "kept before the window connected";
    up = true;
    root_update(root, AppMessage::of(veknative::toolkit::Msg(2)), sv);
    root_update(root, AppMessage::of(veknative::toolkit::Msg(3)), sv);
    ASSERT_EQ(kept.size(), road.kept);
    if (road.kept) {
      EXPECT_EQ(kept[0], typed);
    }
  }
  EXPECT_EQ(fs::status(dir.path / kKeptAddressFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // The next start without a URL offers the kept one in a shown field that takes the keyboard; a
  // URL on the command line wins over it.
  auto next = [&](std::string url) {
    BootInputs in;
    in.kept_url = kept_host_address(dir.path);
    in.options.url = std::move(url);
    return in;
  };
  ASSERT_EQ(next("").kept_url, typed);
  RootState again = boot_root_state(next(""), sv);
  const auto& screen = std::get<SetupState>(again);
  EXPECT_EQ(screen.url_text, typed);
  EXPECT_TRUE(url_field_shown(screen));
  EXPECT_FALSE(screen.auto_start_at) << "a kept address is not passed over by an automatic start";
  EXPECT_FALSE(setup_start_task(screen, sv).empty()) << "the field is focused when the screen shows";
  EXPECT_EQ(std::get<SetupState>(boot_root_state(next("http://127.0.0.1:4000/?token=new"), sv)).url_text,
            "http://127.0.0.1:4000/?token=new");

  for (const char* spoilt : {"", "{", R"({"url": 7})", R"({"url": "not a url"})", R"({"url": "http://h/?nothing=1"})"}) {
    write_file(dir.path / kKeptAddressFile, spoilt);
    EXPECT_FALSE(kept_host_address(dir.path)) << spoilt;
  }
  fs::remove(dir.path / kKeptAddressFile);
  EXPECT_FALSE(kept_host_address(dir.path));
}

// Keeping the address the file holds already leaves the file as it was (a start with the same URL
// writes nothing); another address, a file others may read or a link is written anew, private.
TEST(SetupKeptAddress, TheAddressKeptAlreadyIsNotWrittenAgain) {
  const std::string a = "http://127.0.0.1:3080/?token=abc", b = "http://127.0.0.1:4000/?token=new";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> before;  // done to the kept file of `a`
    std::string url;
    bool written;
  } cases[] = {
      {"the same address", [](const fs::path&) {}, a, false},
      {"another address", [](const fs::path&) {}, b, true},
      {"readable by others", [](const fs::path& f) { fs::permissions(f, fs::perms::others_read, fs::perm_options::add); }, a, true},
      {"a link to a copy",
       [](const fs::path& f) {
         fs::copy_file(f, f.string() + ".copy");
         fs::remove(f);
         fs::create_symlink(f.string() + ".copy", f);
       },
       a, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.path / kKeptAddressFile;
    ASSERT_TRUE(keep_host_address(dir.path, a).ok());
    c.before(file);
    struct stat was {};
    ASSERT_EQ(::lstat(file.c_str(), &was), 0);
    ASSERT_TRUE(keep_host_address(dir.path, c.url).ok());
    struct stat now {};
    ASSERT_EQ(::lstat(file.c_str(), &now), 0);
    const bool same = now.st_ino == was.st_ino && now.st_mtim.tv_sec == was.st_mtim.tv_sec &&
                      now.st_mtim.tv_nsec == was.st_mtim.tv_nsec && now.st_ctim.tv_nsec == was.st_ctim.tv_nsec;
    EXPECT_EQ(!same, c.written);
    EXPECT_TRUE(S_ISREG(now.st_mode));
    EXPECT_EQ(now.st_mode & 07777, 0600u);
    EXPECT_EQ(kept_host_address(dir.path), c.url);
  }
}

// The program's own services write the address on a job thread of theirs, done before they end.
TEST(SetupKeptAddress, TheProgramsServicesHaveItWrittenBeforeTheyEnd) {
  TempDir dir;
  vektest::EnvGuard env{{"VEK_CONFIG_ROOT", dir.path.string()}};
  const std::string url = "http://127.0.0.1:3080/?token=abc";
  {
    SetupServices sv = SetupServices::system();
    sv.keep_address(url);
  }
  EXPECT_EQ(kept_host_address(veknative::base::config_root()), url);
}
