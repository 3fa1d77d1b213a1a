#include "startup/entry.hpp"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

#ifndef _WIN32
#include <sys/stat.h>

#include <fstream>
#include <istream>
#include <sstream>
#endif

#include "base/atomic_file.hpp"
#include "base/config_root.hpp"
#include "base/locale.hpp"
#include "base/log.hpp"
#include "base/preferences.hpp"
#include "host/process.hpp"
#include "cast/store_file.hpp"
#include "probe/probe.hpp"
#include "receiver/receiver.hpp"
#include "relay/background.hpp"
#include "startup/askpass.hpp"
#include "startup/cast_serve.hpp"
#include "startup/cli.hpp"
#include "startup/env.hpp"
#include "startup/relay_startup.hpp"
#include "startup/reports.hpp"
#include "startup/update_overrides.hpp"
#include "toolkit/render/render_info.hpp"

namespace veknative::startup {

namespace {

std::atomic<bool> g_gradients_disabled{false};

bool env_present(const char* name) { return std::getenv(name) != nullptr; }

void set_env(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value);
#else
  ::setenv(name, value, 1);
#endif
}

void unset_env(const char* name) {
#ifdef _WIN32
  ::_putenv_s(name, "");
#else
  ::unsetenv(name);
#endif
}

// Set and not exactly "0" (an empty value counts as set).
bool env_switch(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && std::string_view(v) != "0";
}

#ifndef _WIN32
// Whether the kernel's list of Unix sockets (/proc/net/unix) holds a listening socket named
// `path`, abstract or in the file system.
bool x_server_listed(std::istream& sockets, std::string_view path) {
  // Each line: "Num: RefCount Protocol Flags Type St Inode [Path]"; a listening socket's flags
  // are 00010000, an abstract name shows with a leading '@'.
  std::string line;
  std::getline(sockets, line);  // the heading
  while (std::getline(sockets, line)) {
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state, inode, name;
    if (!(fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> name)) continue;
    if (flags != "00010000") continue;
    std::string_view shown(name);
    if (!shown.empty() && shown.front() == '@') shown.remove_prefix(1);
    if (shown == path) return true;
  }
  return false;
}

// True unless it is plain that no local X server listens on display number `number`. The check
// opens no connection: an X server can drop the next client's connection while it is still
// taking down one that closed without a word, and the next client is this window. The kernel's
// list of Unix sockets names the server's listening sockets (abstract and file); a socket file
// that is not listed may belong to a server in another network namespace sharing /tmp, so it
// is left to the window layer.
bool local_x_server_listens(std::string_view number) {
  const std::string path = "/tmp/.X11-unix/X" + std::string(number);
  std::ifstream sockets("/proc/net/unix");
  if (!sockets) return true;  // cannot tell: let the window layer decide
  if (x_server_listed(sockets, path)) return true;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}
#endif

// Why the window cannot open here, or nothing. The platform layer aborts the process when it finds
// no display, so the plain cases are caught first with a readable error.
std::optional<std::string> window_display_problem() {
#ifdef _WIN32
  return std::nullopt;
#else
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && *platform != '\0') return std::nullopt;  // chosen by the user
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display != '\0') {
    std::string_view d(display);
    if (d.front() == ':') {
      std::string_view number = d.substr(1, d.find('.') == std::string_view::npos ? d.npos : d.find('.') - 1);
      if (!number.empty() && !local_x_server_listens(number)) return "cannot open the display " + std::string(d);
    }
    return std::nullopt;
  }
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland != nullptr && *wayland != '\0') return std::nullopt;
  return std::string("no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset)");
#endif
}

void choose_window_backend() {
  unset_env("WAYLAND_DISPLAY");
  unset_env("WAYLAND_SOCKET");
  base::logger("VEKNative")->info("window backend: X11/XWayland (file drag-and-drop enabled)");
}

void prepare_window_backend(const CliOptions& o) {
  bool x11_forced = env_switch("VEK_X11");
  const char* display = std::getenv("DISPLAY");
  bool x_display = display != nullptr && *display != '\0';
  auto log = base::logger("VEKNative");
  if (o.wayland && !o.x11 && !x11_forced) {
    log->info("window backend: native Wayland (--wayland); desktop drag-and-drop is unavailable");
  } else if (x_display) {
    choose_window_backend();
  } else {
    log->warn(
        "window backend: native Wayland (DISPLAY is unset, XWayland unavailable); desktop "
        "drag-and-drop is unavailable");
  }
}

// The self-test: its report goes to standard output, a failure to begin to standard error.
int run_probe_mode(const CliOptions& o) {
  if (o.url_check.error && !o.launch) return fail_with(*o.url_check.error);
  probe::ProbeOptions p;
  p.url = o.url_check.url;
  p.launch = o.launch;
  p.session = o.session;
  p.prompt = o.prompt;
  p.ops = o.probe_ops;
  p.image = o.probe_image;
  p.files = o.probe_files;
  p.file_upload = o.probe_file_upload;
  p.watch = o.probe_watch;
  p.terminal = o.probe_terminal;
  p.jobs = o.probe_jobs;
  p.schedule = o.probe_schedule;
  p.plus = o.probe_plus;
  p.permission = o.probe_permission;
  p.workspace = o.probe_workspace;
  p.schema = o.probe_schema;
  p.settings_write = o.probe_settings_write;
  p.add_model = o.probe_add_model;
  auto ran = probe::run_probe(p);
  return ran ? 0 : fail_with(ran.error());
}

}  // namespace

bool gradients_disabled() { return g_gradients_disabled.load(std::memory_order_relaxed); }
void set_gradients_disabled(bool disabled) { g_gradients_disabled.store(disabled, std::memory_order_relaxed); }

namespace {

int run_main_unguarded(int argc, char** argv, const WindowedStart& run_window, const CastPagesStart& cast_pages) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  // git's askpass helper: answer and leave; nothing else runs.
  if (askpass_mode(args)) {
    std::string answer = askpass_answer(args);
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return 0;
  }

  // Options with their environment fallbacks.
  auto parsed = apply_env_fallbacks(args);
  if (!parsed) return fail_with(parsed.error());
  if (parsed->print_and_exit) {
    std::fputs(parsed->print_and_exit->c_str(), stdout);
    std::fflush(stdout);
    return 0;
  }
  CliOptions options = std::move(parsed->options);

  // Before anything reads or writes under it (the reports too): the configuration root is this
  // user's alone.
  const base::ConfigRootGuard root_guard = base::guard_config_root();

  // One-shot reports, before any log exists: their report is all they print.
  if (options.host_info || options.render_info || options.check_update) base::silence_logging();
  if (options.host_info) return run_host_info_report(options);
  if (options.render_info) return run_render_info_report(options);
  if (options.check_update) return run_check_update_report(options);

  // The log.
  // The headless modes keep standard output for their report: the log goes to standard error.
  base::init_logging(base::LogSetup{options.log_file, options.background || options.probe || options.cast_serve});
  auto log = base::logger("VEKNative");
  if (root_guard.failure) log->warn("config root: {}", base::log_escape(*root_guard.failure));
  if (root_guard.tightened_from)
    log->info("config root: {} was mode {:o}, now 0700", base::log_escape(root_guard.root.string()),
              *root_guard.tightened_from);
  // What writers stopped mid-write (a killed window) left in the configuration root and in the
  // preferences' folder goes; a running writer's file stays.
  {
    std::size_t swept = base::sweep_temporary_files(root_guard.root);
    const auto settings = base::settings_dir();
    if (settings && !settings->empty() && *settings != root_guard.root) swept += base::sweep_temporary_files(*settings);
    if (swept > 0) log->info("config root: removed {} temporary files that stopped writers left", swept);
  }

  // Hosts left by an earlier run.
  host::reclaim_stale_hosts();

  // Renderer environment.
  if (options.software && !env_present(toolkit::kRendererVariable))
    set_env(toolkit::kRendererVariable, toolkit::kSoftwareRendererName);
  if (options.no_gradients) set_env("VEK_NO_GRADIENTS", "1");
  set_gradients_disabled(env_switch("VEK_NO_GRADIENTS"));

  // Window backend.
  prepare_window_backend(options);

  // Modes, first match.
  if (options.display) {
    if (auto problem = window_display_problem()) return fail_with(*problem);
    receiver::ReceiverOptions ro;
    ro.cast_dir = options.cast_dir ? *options.cast_dir : cast::cast_dir();
    ro.session = options.cast_session;
    ro.display_id = options.display_id;
    ro.display_position = options.display_position;
    ro.windowed = options.display_windowed;
    ro.images = options.cast_images;
    std::string failed = receiver::run_receiver(ro);
    return failed.empty() ? 0 : fail_with(failed);
  }
  if (options.cast_serve) return run_cast_control_server(cast_pages);
  if (options.background) {
    relay::BackgroundOptions bg;
    bg.url = options.url_check.url;
    bg.launch = options.launch;
    bg.relay =
        relay::RelayOptions{options.relay, options.relay_account, options.relay_password, options.relay_trusted_host};
    bg.relay_host_port = options.relay_host_port;
    auto done = relay::run_background_mode(bg);
    if (!done) return fail_with(done.error());
    return 0;
  }
  if (options.probe) return run_probe_mode(options);

  // Without a Host there is nothing for the relay to carry.
  if (!options.url_check.url && !options.launch) {
    bool relay_asked = options.relay.has_value() || options.relay_account.has_value();
    options.relay.reset();
    options.relay_account.reset();
    options.relay_password.reset();
    options.relay_trusted_host.reset();
    if (relay_asked)
      log->info(
          "setup: no Host configured yet; relay mobile access stays disabled until Norvale "
          "Lattice is set up");
  }

  // Update overrides for the window's update settings.
  remember_update_overrides(UpdateOverrides{options.update_source, options.update_manifest, options.update_channel});

  // The windowed application: the setup screen until a Host is known.
  if (auto problem = window_display_problem()) return fail_with(*problem);
  if (!run_window) return fail_with("the window is not available in this build");

  // The relay, and a Host for it, before the window: the window then attaches to that Host.
  RelayBoot boot = relay_gui_boot(options);
  const std::optional<vek::wire::HostEndpoint> host_url = options.url_check.url;
  if (!boot.worker) {
    boot.launched.reset();
  } else if (!host_url) {
    boot.worker->stop();
    boot.launched.reset();
  } else {
    put_relay_startup(
        build_relay_handoff(std::move(*boot.worker), std::move(boot.launched), relay_cli_options(options), *host_url));
  }

  int status = run_window(options);
  // A relay start-up record that no application took ends here: its client stops, its Host ends.
  (void)take_relay_startup();
  return status;
}

}  // namespace

int run_main(int argc, char** argv, const WindowedStart& run_window, const CastPagesStart& cast_pages) {
  try {
    return run_main_unguarded(argc, argv, run_window, cast_pages);
  } catch (const std::exception& e) {
    return fail_with(e.what());
  }
}

}  // namespace veknative::startup
