#include "setup/actions.hpp"

#include <cstdint>
#include <system_error>

#include "base/config_root.hpp"
#include "base/log.hpp"
#include "base/thread_set.hpp"
#include "base/utf8.hpp"
#include "cloud/host_start.hpp"
#include "host/process.hpp"
#include "setup/kept_address.hpp"
#include "setup/texts.hpp"
#include "setup/view.hpp"
#include "startup/locale.hpp"
#include "platform/open_url.hpp"
#include "base/text.hpp"
#include "ui/text_keys/setup.hpp"
#include "ui/text_keys/shared.hpp"

namespace veknative::setup {

namespace {

using host::LaunchMethod;
using Kind = SetupMessage::Kind;
using ui::UiTextKey;
namespace text_key = ui::text_key;

constexpr LaunchMethod kMethodOrder[] = {LaunchMethod::Checkout, LaunchMethod::Managed, LaunchMethod::Npx};

std::string trimmed(std::string_view text) { return std::string(base::trim_unicode(text)); }

bool usable_checkout(const host::HostTools& t) {
  return t.checkout.has_value() && t.runner.kind != host::CheckoutRunnerKind::NoRunner;
}

std::uint8_t method_code(std::optional<LaunchMethod> m) { return m ? static_cast<std::uint8_t>(*m) : kNoMethod; }

bool auto_start_rule(const SetupState& s) {
  if (!trimmed(s.url_text).empty() || !s.tools.node) return false;
  return usable_checkout(s.tools) || s.tools.managed_entry.has_value();
}

// The tools looked for again, here and now; a first look still on its way no longer counts.
void rediscover(SetupState& s, const SetupServices& sv) {
  s.tools = sv.discover_tools();
  s.tools_pending = false;
}

// The tools of the first look: the method they allow and, when they allow it, the automatic start.
void take_first_tools(SetupState& s, host::HostTools tools, const SetupServices& sv) {
  s.tools = std::move(tools);
  s.tools_pending = false;
  if (s.method_chosen && !host::launch_method_available(s.tools, *s.launch_method())) s.method_chosen = false;
  s.method = method_code(pick_launch_method(s.launch_method(), s.tools));
  if (!s.launching && auto_start_rule(s)) s.auto_start_at = sv.now() + std::chrono::milliseconds(1200);
}

// The hand-over: the application state for the endpoint, with the main window built over it
// when the services know how. `process` is the Host the setup screen or --launch started.
AppState make_app(const startup::CliOptions& options, vek::wire::HostEndpoint endpoint, bool chinese, bool maximized,
                  bool light, std::unique_ptr<host::HostProcess> process, const SetupServices& sv,
                  std::optional<std::string> trusted_host = std::nullopt,
                  std::optional<std::string> address_to_keep = std::nullopt) {
  AppState app;
  app.address_to_keep = std::move(address_to_keep);
  app.options = options;
  app.endpoint = std::move(endpoint);
  app.chinese = chinese;
  app.maximized = maximized;
  app.light = light;
  set_host_runtime_info(app, options.relay.has_value(), process.get());
  app.setup_host_process = std::move(process);
  base::logger("VEKNative::setup")->info("setup: hand-over to the application for {}", app.endpoint.base);
  if (sv.main_window) {
    MainWindowRequest request;
    request.options = startup::clone_options(options);
    request.endpoint = app.endpoint;
    request.chinese = chinese;
    request.maximized = maximized;
    request.trusted_host = std::move(trusted_host);
    request.launched = app.setup_host_process.get();
    auto [window, task] = sv.main_window(std::move(request));
    app.window = std::move(window);
    app.start_task = std::move(task);
  }
  return app;
}

// Replaces the root by the application and returns the main window's first task.
toolkit::Task hand_over(RootState& root, AppState app) {
  toolkit::Task first = std::move(app.start_task);
  app.start_task = {};
  root = std::move(app);
  return first;
}

// A failure of the launch, unless the user cancelled it.
void launch_ended(SetupState& s, host::LaunchFailure failure) {
  s.launching = false;
  s.host_spawned = 2;
  s.launch_events.reset();
  if (s.cancel->load()) {
    s.failure.reset();
    s.waited = std::chrono::milliseconds(0);
  } else {
    s.failure = std::move(failure);
  }
}

toolkit::Task connect(RootState& root, SetupState& s, const SetupServices& sv) {
  std::string text = trimmed(s.url_text);
  if (text.empty()) {
    s.status_message = "Paste the URL printed by `vek web` into the Host URL field.";
    return {};
  }
  auto parsed = vek::wire::parse_host_url(text);
  if (!parsed) {
    s.status_message =
        "Invalid Host URL. Expected an http(s) address with a token query parameter, for example "
        "http://127.0.0.1:3080/?token=…";
    return {};
  }
  return hand_over(
      root, make_app(s.options, std::move(*parsed), s.chinese, s.maximized, s.light, nullptr, sv, std::nullopt, text));
}

toolkit::Task launch_tick(RootState& root, SetupState& s, const SetupServices& sv) {
  if (s.quit_requested) {
    bool finished = true;
    if (s.launch_events) {
      SetupLaunchUpdate u;
      finished = s.launch_events->poll(u) != LaunchChannel::Poll::Empty;
    }
    if (!finished) return {};
    std::optional<host::HostProcess> held;
    {
      std::lock_guard lock(s.launch_slot->mutex);
      held = std::move(s.launch_slot->host);
      s.launch_slot->host.reset();
    }
    held.reset();  // ends that Host before the program leaves
    s.launch_events.reset();
    s.launching = false;
    return toolkit::Task::exit();
  }
  if (!s.launch_events) return {};
  std::optional<vek::wire::HostEndpoint> launched;
  for (;;) {
    SetupLaunchUpdate u;
    auto poll = s.launch_events->poll(u);
    if (poll == LaunchChannel::Poll::Empty) break;
    if (poll == LaunchChannel::Poll::Closed) {
      launch_ended(s, host::LaunchFailure{"Host launcher stopped unexpectedly.", host::LaunchFailureKind::Unknown});
      break;
    }
    if (auto* p = std::get_if<host::LaunchProgress>(&u)) {
      apply_launch_progress(s, *p);
    } else if (auto* f = std::get_if<FailedUpdate>(&u)) {
      launch_ended(s, std::move(f->failure));
      break;
    } else if (auto* l = std::get_if<LaunchedUpdate>(&u)) {
      launched = std::move(l->url);
      break;
    }
  }
  if (!launched) return {};
  s.launching = false;
  s.host_spawned = 2;
  std::unique_ptr<host::HostProcess> process;
  {
    std::lock_guard lock(s.launch_slot->mutex);
    if (s.launch_slot->host) process = std::make_unique<host::HostProcess>(std::move(*s.launch_slot->host));
    s.launch_slot->host.reset();
  }
  return hand_over(root,
                   make_app(s.options, std::move(*launched), s.chinese, s.maximized, s.light, std::move(process), sv));
}

toolkit::Task setup_update(RootState& root, SetupState& s, const SetupMessage& m, const SetupServices& sv) {
  switch (m.kind) {
    case Kind::UrlEdited:
      s.url_text = m.text;
      s.status_message.reset();
      return {};
    case Kind::Connect: return connect(root, s, sv);
    case Kind::Start: start_host_install(s, sv); return {};
    case Kind::AutoStartTick:
      if (s.auto_start_at && sv.now() >= *s.auto_start_at) start_host_install(s, sv);
      return {};
    case Kind::RetryWithMirror:
      s.use_mirror = true;
      start_host_install(s, sv);
      return {};
    case Kind::FetchAndRetry:
      if (host::launch_method_available(s.tools, LaunchMethod::Npx)) {
        s.method = method_code(LaunchMethod::Npx);
        start_host_install(s, sv);
      }
      return {};
    case Kind::ChooseMethod:
      if (s.launching) return {};
      if (s.tools_pending || host::launch_method_available(s.tools, m.method)) {  // checked again when the tools come
        s.method = method_code(m.method);
        s.method_chosen = true;
        s.status_message.reset();
      }
      return {};
    case Kind::ToolsFound:
      // A later look (a rescan, a start) has its own tools already.
      if (s.tools_pending && m.tools) take_first_tools(s, *m.tools, sv);
      return {};
    case Kind::Rescan:
      if (s.launching) return {};
      rediscover(s, sv);
      s.method = method_code(pick_launch_method(s.launch_method(), s.tools));
      s.status_message.reset();
      s.failure.reset();
      s.install_attempted = false;
      return {};
    case Kind::ToggleUrlEntry: s.show_url_entry = !s.show_url_entry; return {};
    case Kind::ToggleDetails: s.show_details = !s.show_details; return {};
    case Kind::ToggleLanguage: s.chinese = !s.chinese; return {};
    case Kind::CopyText: {
      if (!sv.clipboard_write) {
        s.copied = m.text;
        return toolkit::Task::clipboard_write_text(m.text);
      }
      auto r = sv.clipboard_write(m.text);
      if (r) {
        s.copied = m.text;
      } else {
        s.status_message = std::string(ui_text(text_key::ClipboardUnavailable, s.chinese)) + ": " + r.error();
      }
      return {};
    }
    case Kind::OpenNodeDownload: {
      auto r = sv.open_url(kNodeDownloadPage);
      if (r) {
        s.status_message = std::string(ui_text(text_key::OpenedDownloadPageIn, s.chinese));
      } else {
        s.status_message = std::string(ui_text(text_key::OpenFailed, s.chinese)) + ": " + r.error();
      }
      return {};
    }
    case Kind::PressDefault:
      if (auto action = default_action(s)) return setup_update(root, s, SetupMessage::of(*action), sv);
      return {};
    case Kind::PrepareRuntime: download_runtime(s, sv); return {};
    case Kind::RuntimeTick: poll_runtime_download(s, sv); return {};
    case Kind::InstallHost: install_managed_host(s, sv); return {};
    case Kind::InstallTick: poll_host_install(s, sv); return {};
    case Kind::CancelInstall: stop_setup_host(s); return {};
    case Kind::LaunchTick: return launch_tick(root, s, sv);
    case Kind::CancelLaunch:
      if (s.launching) s.cancel->store(true);
      return {};
    case Kind::CloseWindow:
      if (!s.launching) return toolkit::Task::exit();
      s.quit_requested = true;
      s.cancel->store(true);
      return {};
    default: return {};
  }
}

}  // namespace

std::optional<LaunchMethod> pick_launch_method(std::optional<LaunchMethod> current, const host::HostTools& tools) {
  if (current && host::launch_method_available(tools, *current)) return current;
  for (auto m : kMethodOrder)
    if (host::launch_method_available(tools, m)) return m;
  return std::nullopt;
}

std::optional<LaunchMethod> effective_method(const SetupState& s) {
  return pick_launch_method(s.launch_method(), s.tools);
}

bool install_rule_holds(const SetupState& s) {
  if (s.install_then_start) return true;
  return !s.method_chosen && !s.show_url_entry && !s.tools.managed_entry && !s.install_events &&
         !usable_checkout(s.tools) && host::node_version_supported(s.tools) && !s.install_attempted;
}

void set_host_runtime_info(AppState& app, bool relay_given, const host::HostProcess* launched) {
  if (launched) {
    app.host_runtime = launched->record();
    return;
  }
  if (app.setup_host_process) {
    app.host_runtime = app.setup_host_process->record();
    return;
  }
  HostRuntimeInfo info;
  info.source = relay_given ? host::HostSource::Relay : host::HostSource::Url;
  app.host_runtime = info;
}

void apply_launch_progress(SetupState& s, const host::LaunchProgress& event) {
  if (auto* sp = std::get_if<host::LaunchProgressSpawning>(&event)) {
    s.host_spawned = sp->spawned ? 1 : 0;
  } else if (auto* out = std::get_if<host::LaunchProgressOutput>(&event)) {
    // Trailing white space only: leading indentation of a line is kept. Bytes that are not
    // UTF-8 become U+FFFD.
    std::string line = base::utf8_lossy(out->line);
    std::string trimmed_both = std::string(base::trim_unicode(line));
    if (trimmed_both.empty()) return;
    // Cut at the end of the last non-space part (trim_unicode trims both ends; find where the
    // trimmed text ends inside the line).
    auto at = line.rfind(trimmed_both);
    if (at != std::string::npos) line.resize(at + trimmed_both.size());
    s.output_lines.push_back(std::move(line));
    if (s.output_lines.size() > 6) s.output_lines.erase(s.output_lines.begin(), s.output_lines.end() - 6);
  } else if (auto* w = std::get_if<host::LaunchProgressWaiting>(&event)) {
    s.waited = w->elapsed;
  }
}

host::LaunchOptions launch_options_for(const startup::CliOptions& cli) {
  host::LaunchOptions options;
  options.host_version = cli.host_version;
  options.pinned = cli.host_strategy == startup::HostStrategy::Pinned;
  return options;
}

void run_setup_launch(LaunchJob job) {
  auto result = cloud::start_host({job.method, std::move(job.options), job.cancel, std::nullopt});
  if (result) {
    {
      std::lock_guard lock(job.slot->mutex);
      job.slot->host = std::move(result->host);
    }
    job.sender.send(LaunchedUpdate{std::move(result->url)});
  } else {
    const auto& e = result.error();
    host::LaunchFailure f = e.failure ? *e.failure : host::LaunchFailure{e.text(), host::LaunchFailureKind::Unknown};
    job.sender.send(FailedUpdate{std::move(f)});
  }
}

void start_host_install(SetupState& s, const SetupServices& sv) {
  if (s.launching) return;
  s.auto_start_at.reset();
  rediscover(s, sv);
  if (s.install_events) {
    s.install_then_start = true;
    return;
  }
  if (!usable_checkout(s.tools) && !s.method_chosen && !s.show_url_entry && !s.tools.managed_entry &&
      host::node_version_supported(s.tools) && !s.install_attempted) {
    s.install_then_start = true;
    install_managed_host(s, sv);
    if (!s.install_events) s.install_then_start = false;
    return;
  }
  auto method = pick_launch_method(s.launch_method(), s.tools);
  if (!method) {
    s.method = kNoMethod;
    int state = host::npm_state(s.tools);
    auto which = state == 0   ? ActionText::NoLaunchMethod0
                 : state == 1 ? ActionText::NoLaunchMethod1
                              : ActionText::NoLaunchMethod2;
    s.failure =
        host::LaunchFailure{std::string(action_text(which, s.chinese)), host::LaunchFailureKind::MissingRuntime};
    return;
  }
  s.method = method_code(method);
  s.launching = true;
  s.status_message.reset();
  s.failure.reset();
  s.show_details = false;
  s.output_lines.clear();
  s.host_spawned = 0;
  s.waited = std::chrono::milliseconds(0);
  s.cancel = std::make_shared<std::atomic<bool>>(false);
  // A slot per launch: a cancelled launch that still succeeds can never hand its Host to a
  // later launch's hand-over; its Host ends with its own slot.
  s.launch_slot = std::make_shared<LaunchSlot>();
  auto [sender, receiver] = LaunchChannel::make();
  s.launch_events = std::move(receiver);

  host::LaunchOptions options = launch_options_for(s.options);
  if (s.use_mirror) options.registry = std::string(runtime::kNpmRegistryMirror);
  options.progress = [progress_sender = sender](const host::LaunchProgress& p) { progress_sender.send(p); };
  base::logger("VEKNative::setup")->info("setup: starting the Host ({})", static_cast<int>(*method));
  sv.start_launch(LaunchJob{*method, std::move(options), s.cancel, s.launch_slot, std::move(sender)});
}

void install_managed_host(SetupState& s, const SetupServices& sv) {
  if (s.install_events) return;
  if (!s.tools.node) {
    s.install = ManagedInstallFailed{std::string(ui_text(text_key::NodeJsNotFoundPrepareRuntimeThen, s.chinese))};
    return;
  }
  auto dir = sv.runtime_dir();
  if (!dir) {
    s.install = ManagedInstallFailed{"no per-user data directory"};
    return;
  }
  runtime::NpmInstallInputs in;
  in.prefix = *dir / "lattice";
  if (s.use_mirror) in.registry = std::string(runtime::kNpmRegistryMirror);
  in.node = *s.tools.node;
  in.npm = runtime::npm_beside(*s.tools.node);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(in.npm, ec)) {
    s.install = ManagedInstallFailed{
        ui_fill(action_text(ActionText::NoNpmBesideNode, s.chinese), "path", s.tools.node->string())};
    return;
  }
  in.path_env = host::child_search_path(s.tools.node->parent_path());
  in.install_pid = s.install_pid;
  auto [sender, receiver] = InstallChannel::make();
  sv.start_install(InstallJob{std::move(in), std::move(sender)});
  s.install = ManagedInstallRunning{0, sv.now()};
  s.install_attempted = true;
  s.install_events = std::move(receiver);
  s.status_message.reset();
}

void poll_host_install(SetupState& s, const SetupServices& sv) {
  if (!s.install_events) return;
  bool done = false, final_seen = false, closed = false;
  for (;;) {
    runtime::InstallMessage m;
    auto poll = s.install_events->poll(m);
    if (poll == InstallChannel::Poll::Empty) break;
    if (poll == InstallChannel::Poll::Closed) {
      closed = true;
      break;
    }
    if (auto* p = std::get_if<runtime::InstallProgress>(&m)) {
      auto* running = std::get_if<ManagedInstallRunning>(&s.install);
      s.install = ManagedInstallRunning{p->fetched, running ? running->started_at : sv.now()};
    } else if (std::holds_alternative<runtime::InstallDone>(m)) {
      s.install = ManagedInstallIdle{};
      done = final_seen = true;
      break;
    } else if (auto* f = std::get_if<runtime::InstallFailed>(&m)) {
      s.install = ManagedInstallFailed{
          f->exited ? ui_fill(ui_text(text_key::InstallFailedReason, s.chinese), "reason", f->reason) : f->reason};
      s.install_then_start = false;
      final_seen = true;
      break;
    }
  }
  if (final_seen || closed) s.install_events.reset();
  if (done) {
    rediscover(s, sv);
    s.method = method_code(pick_launch_method(std::nullopt, s.tools));
    if (s.install_then_start) {
      s.install_then_start = false;
      start_host_install(s, sv);
    }
  }
}

void download_runtime(SetupState& s, const SetupServices& sv) {
  if (s.runtime_events) return;
  auto artifact = sv.runtime_artifact();
  if (!artifact) {
    s.runtime = RuntimeFailedState{std::string(ui_text(text_key::NoNodeJsRuntimePublished, s.chinese))};
    return;
  }
  auto [sender, receiver] = RuntimeChannel::make();
  std::uint64_t size = artifact->size;
  runtime::RuntimeSource source;
  source.mirror = s.runtime_mirror;
  sv.start_runtime(RuntimeJob{std::move(*artifact), std::move(source), std::move(sender)});
  s.runtime = RuntimeDownloading{0, true, size};
  s.runtime_events = std::move(receiver);
  s.status_message.reset();
}

void poll_runtime_download(SetupState& s, const SetupServices& sv) {
  if (!s.runtime_events) return;
  bool final_seen = false, closed = false;
  for (;;) {
    runtime::RuntimeMessage m;
    auto poll = s.runtime_events->poll(m);
    if (poll == RuntimeChannel::Poll::Empty) break;
    if (poll == RuntimeChannel::Poll::Closed) {
      closed = true;
      break;
    }
    if (auto* p = std::get_if<runtime::RuntimeProgress>(&m)) {
      RuntimeDownloading next{p->received, false, 0};
      if (auto* prev = std::get_if<RuntimeDownloading>(&s.runtime)) {
        next.total = prev->total;
        next.total_known = prev->total_known;
      }
      if (p->total_known) {
        next.total_known = true;
        next.total = p->total;
      }
      s.runtime = next;
    } else if (std::holds_alternative<runtime::RuntimeUnpacking>(m)) {
      s.runtime = RuntimeUnpacking{};
    } else if (std::holds_alternative<runtime::RuntimeDone>(m)) {
      rediscover(s, sv);
      s.runtime = RuntimeIdle{};
      final_seen = true;
      break;
    } else if (auto* f = std::get_if<runtime::RuntimeFailed>(&m)) {
      s.runtime = RuntimeFailedState{runtime_failure_text(*f, s.chinese)};
      final_seen = true;
      break;
    }
  }
  if (final_seen || closed) s.runtime_events.reset();
}

void stop_setup_host(SetupState& s) {
  std::uint32_t pid = s.install_pid->exchange(0);
  if (pid != 0) host::kill_process_tree(pid);
  if (s.install_events) {
    s.install_events.reset();
    s.install = ManagedInstallIdle{};
  }
  s.install_then_start = false;
  s.install_attempted = false;
}

RootState boot_root_state(BootInputs in, const SetupServices& sv) {
  // --zh, else the language chosen last, else the locale; --light, else the appearance chosen last.
  const bool chinese =
      in.options.chinese ||
      (in.kept_language ? *in.kept_language == "zh" : startup::detect_locale() == startup::Language::Chinese);
  const bool light = in.options.light || in.kept_appearance == std::uint8_t{1};
  if (in.url) {
    std::unique_ptr<host::HostProcess> process;
    if (in.host) process = std::make_unique<host::HostProcess>(std::move(*in.host));
    std::optional<std::string> given;
    if (!process && !trimmed(in.options.url).empty()) given = trimmed(in.options.url);
    return make_app(in.options, std::move(*in.url), chinese, false, light, std::move(process), sv,
                    std::move(in.trusted_host), std::move(given));
  }
  SetupState s;
  s.options = in.options;
  s.url_text = in.options.url;
  // Started without a URL: the address that connected last, ready to connect again.
  if (trimmed(s.url_text).empty() && in.kept_url) s.url_text = *in.kept_url;
  s.status_message = in.error;
  s.chinese = chinese;
  s.show_url_entry = !trimmed(s.url_text).empty();
  s.light = light;
  s.runtime_mirror = std::move(in.kept_runtime_mirror).value_or(std::string());
  if (sv.discover_in_background)
    s.tools_pending = true;  // setup_start_task looks for them
  else
    take_first_tools(s, sv.discover_tools(), sv);
  return s;
}

toolkit::Task setup_start_task(const SetupState& s, const SetupServices& sv) {
  // The address field, when the screen shows it, has the keyboard from the start.
  toolkit::Task focus = url_field_shown(s) ? toolkit::focus(std::string(kUrlFieldId)) : toolkit::Task{};
  if (!s.tools_pending) return focus;
  toolkit::Task discover = toolkit::Task::blocking(
      [discover = sv.discover_tools] { return toolkit::Msg(RootMessage(SetupMessage::tools_found(discover()))); });
  if (focus.empty()) return discover;
  return toolkit::Task::batch({std::move(focus), std::move(discover)});
}

bool url_field_shown(const SetupState& s) { return s.show_url_entry || host::npm_state(s.tools) != 2; }

std::optional<Kind> default_action(const SetupState& s) {
  if (s.launching || s.tools_pending) return std::nullopt;
  // An address given (kept from the last time, or typed) is the quickest way in.
  if (url_field_shown(s) && !trimmed(s.url_text).empty()) return Kind::Connect;
  if (tools_verdict(s).offers_runtime) {
    if (std::holds_alternative<RuntimeFailedState>(s.runtime)) return Kind::PrepareRuntime;  // Retry
    if (std::holds_alternative<RuntimeIdle>(s.runtime) && runtime::runtime_artifact()) return Kind::PrepareRuntime;
    return std::nullopt;
  }
  if (host::npm_state(s.tools) == 2 && !s.install_events && effective_method(s)) return Kind::Start;
  return std::nullopt;
}

toolkit::Task root_update(RootState& root, const RootMessage& message, const SetupServices& sv) {
  if (auto* am = std::get_if<AppMessage>(&message)) {
    auto* app = std::get_if<AppState>(&root);
    if (!app) return {};  // late results of earlier work reach no setup screen
    if (am->kind == AppMessage::Kind::Quit) return toolkit::Task::exit();
    if (am->kind != AppMessage::Kind::Window || !app->window) return {};
    toolkit::Task t = app->window->update(am->message);
    if (app->address_to_keep && app->window->connected()) {
      if (sv.keep_address) sv.keep_address(*app->address_to_keep);
      app->address_to_keep.reset();
    }
    // A move to another Host ends the Host the setup screen had started.
    if (auto moved = app->window->switch_to_pending_host()) {
      app->setup_host_process.reset();
      return toolkit::Task::batch({std::move(t), std::move(*moved)});
    }
    return t;
  }
  const auto& m = std::get<SetupMessage>(message);
  switch (m.kind) {
    case Kind::MinimizeWindow: return toolkit::window::minimize();
    case Kind::ToggleMaximize:
      if (auto* s = std::get_if<SetupState>(&root)) s->maximized = !s->maximized;
      return toolkit::window::toggle_maximize();
    case Kind::DragWindow: return toolkit::window::drag();
    case Kind::MaximizedChanged:
      if (auto* s = std::get_if<SetupState>(&root)) s->maximized = m.flag;
      return {};
    case Kind::Ignored:
    case Kind::Nothing: return {};
    default: break;
  }
  auto* s = std::get_if<SetupState>(&root);
  if (!s) return {};  // setup messages that arrive after the hand-over
  return setup_update(root, *s, m, sv);
}

toolkit::Subscription root_subscription(const RootState& root) {
  if (const auto* app = std::get_if<AppState>(&root))
    return app->window ? app->window->subscription() : toolkit::Subscription{};
  auto* s = std::get_if<SetupState>(&root);
  using std::chrono::milliseconds;
  std::vector<toolkit::Subscription> subs;
  auto every = [&](Kind k) {
    subs.push_back(toolkit::Subscription::every(milliseconds(100), RootMessage(SetupMessage::of(k))));
  };
  if (s->auto_start_at && !s->launching) every(Kind::AutoStartTick);
  if (s->launching) every(Kind::LaunchTick);
  if (s->runtime_events) every(Kind::RuntimeTick);
  if (s->install_events) every(Kind::InstallTick);
  // Enter that no field or button took presses the default button.
  subs.push_back(toolkit::Subscription::uncaptured_keys([](const toolkit::Event& e) -> std::optional<toolkit::Msg> {
    const auto* k = std::get_if<toolkit::ev::KeyPressed>(&e);
    if (!k || !k->key.is(toolkit::NamedKey::Enter) ||
        (k->modifiers & (toolkit::kCtrl | toolkit::kAlt | toolkit::kLogo | toolkit::kShift)))
      return std::nullopt;
    return toolkit::Msg(RootMessage(SetupMessage::of(Kind::PressDefault)));
  }));
  return toolkit::Subscription::batch(std::move(subs));
}

SetupServices SetupServices::system() {
  SetupServices sv;
  sv.now = [] { return Clock::now(); };
  sv.discover_tools = [] { return host::discover_host_tools(); };
  sv.discover_in_background = true;
  // The job threads belong to the services: dropping the last copy cancels a launch, ends an
  // npm tree and joins them (a download has no cut-off and runs to its end).
  auto jobs = std::make_shared<base::ThreadSet>();
  sv.start_launch = [jobs](LaunchJob job) {
    auto cancel = job.cancel;
    jobs->start([j = std::move(job)]() mutable { run_setup_launch(std::move(j)); },
                [cancel] {
                  if (cancel) cancel->store(true);
                });
  };
  sv.start_install = [jobs](InstallJob job) {
    auto pid = job.inputs.install_pid;
    jobs->start(
        [j = std::move(job)] {
          runtime::run_npm_install(j.inputs, [&](const runtime::InstallMessage& m) { j.sender.send(m); });
        },
        [pid] {
          if (!pid) return;
          if (std::uint32_t p = pid->exchange(0)) host::kill_process_tree(p);
        });
  };
  sv.start_runtime = [jobs](RuntimeJob job) {
    jobs->start([j = std::move(job)] {
      runtime::runtime_download_thread(j.artifact, j.source,
                                       [&](const runtime::RuntimeMessage& m) { j.sender.send(m); });
    });
  };
  sv.runtime_artifact = [] { return runtime::runtime_artifact(); };
  sv.runtime_dir = [] { return runtime::runtime_dir(); };
  sv.open_url = [](std::string_view url) { return platform::open_url(url); };
  // Written on a job thread: the window's update does not wait for the disk.
  sv.keep_address = [jobs](const std::string& url) {
    auto keep = [root = base::config_root(), url] {
      if (auto kept = keep_host_address(root, url); !kept)
        base::logger("VEKNative::setup")
            ->warn("setup: cannot keep the Host address: {}", base::log_escape(kept.error()));
    };
    bool started = false;
    try {
      started = jobs->start(keep);
    } catch (const std::system_error&) {
      // no thread to be had: written here
    }
    if (!started) keep();
  };
  return sv;
}

}  // namespace veknative::setup
