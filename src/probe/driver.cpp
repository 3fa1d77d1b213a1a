// The frame of a probe run: reaching the Host, the event loop with its deadline, the road to an
// open session, the line printed for every Host event, the completion test and the summary.
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <type_traits>

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "cloud/host_start.hpp"
#include "host/checkout.hpp"
#include "host/launch.hpp"
#include "host/process.hpp"
#include "model/tool_text.hpp"
#include "probe/run.hpp"
#include "vek/wire/titles.hpp"

namespace veknative::probe {

namespace ev = protocol::ev;
namespace cmd = protocol::cmd;
using nlohmann::json;

namespace {

constexpr std::size_t kEventLines = 40;
constexpr std::size_t kFrameLines = 20;
constexpr std::size_t kListedSessions = 5;
constexpr std::size_t kListedWorkspaces = 5;
constexpr std::size_t kListedEntries = 10;
constexpr std::size_t kListedProviders = 12;
constexpr std::size_t kListedHits = 3;
constexpr std::size_t kListedNamespaces = 25;
constexpr std::size_t kSessionIdBytes = 24;

const char* flag(bool b) { return b ? "true" : "false"; }

std::string text_member(const json& v, const char* key, std::string fallback) {
  if (!v.is_object()) return fallback;
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : fallback;
}

class SteadyClock final : public ProbeClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

std::optional<std::string> path_text(const std::filesystem::path& p) { return base::utf8_lossy(p.string()); }

}  // namespace

ProbeClock& real_clock() {
  static SteadyClock clock;
  return clock;
}

ProbeRun::ProbeRun(const ProbeOptions& options, ProbeClock& clock, Send send, Print print)
    : options_(options), clock_(clock), send_(std::move(send)), print_(std::move(print)) {}

void ProbeRun::line(std::string text) {
  std::string out = "probe: ";
  out += text;
  out += '\n';
  print_(out);
}

void ProbeRun::send(protocol::HostCommand command) { (void)send_(std::move(command)); }

void ProbeRun::create_session(const std::optional<std::string>& workspace) {
  cmd::CreateSession c;
  if (state.files_root)
    c.cwd = state.files_root;
  else
    c.workspace_id = workspace;
  send(std::move(c));
  state.session_requested = true;
}

void ProbeRun::on(ev::WorkspaceBaseline& e) {
  const auto& b = e.baseline;
  line(fmt::format("workspace baseline items={} archived={} pinned={}", b.items.size(), b.archived_session_ids.size(),
                   b.pinned_session_ids.size()));
  for (std::size_t i = 0; i < b.items.size() && i < kListedWorkspaces; ++i)
    line(fmt::format("  workspace {} {} sessions={}", b.items[i].workspace_id, quote_text(b.items[i].title),
                     b.items[i].session_ids.size()));
  if (!b.items.empty()) {
    state.workspace_id = b.items.front().workspace_id;
  } else if (!state.default_workspace_requested) {
    line("initializing the default workspace");
    send(cmd::InitializeDefaultWorkspace{});
    state.default_workspace_requested = true;
  }
  if (!state.listed) send(cmd::ListSessions{});
}

void ProbeRun::on(ev::SessionList& e) {
  line(fmt::format("session list -> {} session(s)", e.sessions.size()));
  for (std::size_t i = 0; i < e.sessions.size() && i < kListedSessions; ++i)
    line(fmt::format("  {} running={} title={}", e.sessions[i].session_id, flag(e.sessions[i].running),
                     vek::wire::title_from_values(e.sessions[i])));
  // Only the first list opens a session: a later one (after a second baseline asked again) would
  // re-open the stream or create a second session.
  if (state.listed) return;
  state.listed = true;
  if (options_.session) {
    send(cmd::FollowSession{*options_.session});
  } else if (!e.sessions.empty()) {
    send(cmd::FollowSession{e.sessions.front().session_id});
  } else if (!state.session_requested) {
    create_session(state.workspace_id);
  }
}

void ProbeRun::on(ev::Snapshot& e) {
  const auto& s = e.snapshot;
  state.opened = true;
  state.session_id = s.session_id;
  snapshot_steps_before_line();
  line(fmt::format("snapshot {} cursor={} records={} hasMore={}", s.session_id, number_text(s.cursor), s.records.size(),
                   flag(s.has_more)));
  snapshot_steps_after_line();
}

void ProbeRun::on_workspace(const protocol::WorkspaceView& w) {
  line(fmt::format("workspace upsert {} {} sessions={}", w.workspace_id, quote_text(w.title), w.session_ids.size()));
  if (options_.workspace) workspace_step(w);
  state.workspace_id = w.workspace_id;
  if (state.listed && !state.session_requested) create_session(w.workspace_id);
}

// The line (or lines) of every event kind and the actions this frame and the steps take on it.
struct EventHandler {
  ProbeRun& r;
  ProbeState& s;

  void operator()(ev::Connected&) {
    r.line("connected ($events ready)");
    if ((r.options_.schema || r.options_.settings_write) && !s.described) {
      r.send(cmd::LoadSettings{});
      s.described = true;
    }
    if (r.options_.add_model) {
      r.line("loading provider directory for the New-model form");
      r.send(cmd::ListProviders{});
      r.send(cmd::LoadSettings{});
    }
  }
  void operator()(ev::Disconnected& e) { r.line("disconnected: " + e.reason); }
  void operator()(ev::Error& e) {
    r.line(fmt::format("error [{}] {}: {}", e.context, e.code, e.message));
    if (s.prompted() && e.request_id == s.prompt_request_id) s.prompt_answered = true;
    if (r.options_.jobs && e.context == "job/kill") s.kill_failed = true;
  }
  void operator()(ev::SessionList& e) { r.on(e); }
  void operator()(ev::SessionCreated& e) { r.line("created session " + e.session_id); }
  void operator()(ev::Snapshot& e) { r.on(e); }
  void operator()(ev::Event& e) {
    ++s.events;
    r.event_content_checks(e);
    if (s.events <= kEventLines)
      r.line(fmt::format("event {} {} seq={}", cut_bytes(e.session_id, kSessionIdBytes), e.event.kind,
                         number_text(e.event.seq)));
  }
  void operator()(ev::AssistantFrame& e) {
    ++s.frames;
    if (s.frames > kFrameLines) return;
    std::string chunk;
    if (e.frame.is_object())
      if (auto c = e.frame.find("chunk"); c != e.frame.end()) chunk = text_member(*c, "type", "");
    r.line(fmt::format("assistant frame {} {}", text_member(e.frame, "type", "?"), chunk));
  }
  void operator()(ev::ControlBaseline&) { r.line("control baseline"); }
  void operator()(ev::ControlProjection& e) {
    if (e.key != "permissions") return;
    r.line(fmt::format("permissions projection seq={}: {}", number_text(e.seq), json_to_text(e.value)));
    if (text_member(e.value, "currentValue", "") == "danger-full-access") s.permission_seen = true;
  }
  void operator()(ev::Emit& e) { r.line("emit " + e.event); }
  void operator()(ev::Waterfall& e) { r.line("waterfall " + e.event); }
  void operator()(ev::PromptAccepted& e) {
    r.line("prompt accepted");
    if (s.prompted() && e.request_id == s.prompt_request_id) s.prompt_answered = true;
  }
  void operator()(ev::SearchResults& e) {
    r.line(fmt::format("search {} -> {} hit(s)", quote_text(e.query), e.items.size()));
    for (std::size_t i = 0; i < e.items.size() && i < kListedHits; ++i)
      r.line(fmt::format("  {} {}", e.items[i].session_id, model::truncate_chars(e.items[i].snippet, 80)));
    ++s.ops;
  }
  void operator()(ev::SessionRenamed& e) {
    r.line(fmt::format("renamed {} -> {} seq={}", e.session_id, quote_text(e.title), number_text(e.seq)));
    ++s.ops;
  }
  void operator()(ev::SessionForked& e) {
    r.line("forked -> " + e.session_id);
    ++s.ops;
  }
  void operator()(ev::ModelCatalog& e) {
    const auto& c = e.catalog;
    r.line(fmt::format("model catalog groups={} failures={} default={}/{}", c.groups.size(), c.failures.size(),
                       c.default_.provider, c.default_.model));
    ++s.ops;
  }
  void operator()(ev::ProviderDirectory& e) {
    const auto& d = e.directory;
    r.line(fmt::format("provider directory registered={} configurable={}", d.providers.size(), d.configurable.size()));
    for (std::size_t i = 0; i < d.configurable.size() && i < kListedProviders; ++i) {
      const auto& p = d.configurable[i];
      r.line(fmt::format("  provider {} ns={} path={} declared={} active={}", p.provider, p.settings_ns,
                         quoted_list(p.settings_path), flag(p.declared),
                         flag(vek::wire::contains_model_id(d.providers, p.provider))));
    }
    s.provider_directory = d;
  }
  void operator()(ev::ModelsAdded& e) {
    std::optional<std::string> groups;
    if (e.catalog) groups = std::to_string(e.catalog->groups.size());
    r.line(fmt::format("models added ns={} revision={} catalog groups={}", e.view.ns, number_text(e.view.revision),
                       optional_text(groups)));
    if (e.catalog)
      for (const auto& g : e.catalog->groups) {
        std::vector<std::string> ids;
        for (const auto& m : g.models) ids.push_back(m.id);
        r.line(fmt::format("  catalog {} models={}", g.id, quoted_list(ids)));
      }
    s.models_added = true;
  }
  void operator()(ev::ModelsAddFailed& e) {
    r.line(fmt::format("add model failed at {}: {}: {}", e.stage, e.code, e.message));
  }
  void operator()(ev::ModelSelected& e) {
    r.line(fmt::format("model selected {}/{}", e.selection.provider, e.selection.model));
  }
  void operator()(ev::WorkspaceBaseline& e) { r.on(e); }
  void operator()(ev::WorkspaceUpsert& e) { r.on_workspace(e.workspace); }
  void operator()(ev::WorkspaceCreated& e) { r.on_workspace(e.workspace); }
  void operator()(ev::WorkspaceRemoved& e) {
    r.workspace_removed(e.workspace_id);
    r.line("workspace removed " + e.workspace_id);
  }
  void operator()(ev::WorkspaceOrder& e) { r.line("workspace order " + quoted_list(e.workspace_ids)); }
  void operator()(ev::WorkspaceArchived& e) { r.line("archived sessions " + quoted_list(e.session_ids)); }
  void operator()(ev::WorkspacePinned& e) { r.line("pinned sessions " + quoted_list(e.session_ids)); }
  void operator()(ev::WorkspaceReplace& e) {
    r.line(fmt::format("workspace replace items={}", e.baseline.items.size()));
  }
  void operator()(ev::AttachmentLoaded& e) {
    r.line(fmt::format("attachment loaded {} {} bytes={}", e.attachment_id, e.media_type, e.bytes.size()));
    ++s.attachments_loaded;
  }
  void operator()(ev::SettingsLoaded& e) {
    const auto& d = e.settings;
    r.line(fmt::format("settings namespaces={} writable={}", d.namespaces.size(), flag(d.writable)));
    r.settings_steps(e);
    for (std::size_t i = 0; i < d.namespaces.size() && i < kListedNamespaces; ++i) {
      const auto& n = d.namespaces[i];
      r.line(fmt::format("  settings ns={} revision={} secrets={} value={}", n.ns, number_text(n.revision),
                         n.secrets.size(), cut_chars(json_to_text(n.value), 180)));
    }
  }
  void operator()(ev::SettingsNamespaceUpdated& e) {
    r.line(fmt::format("settings replaced ns={} new revision={}", e.view.ns, number_text(e.view.revision)));
    s.settings_replaced = true;
  }
  void operator()(ev::WorkspaceDirectoryLoaded& e) {
    r.line(fmt::format("directory {} entries={} truncated={}", e.path, e.entries.size(), flag(e.truncated)));
    for (std::size_t i = 0; i < e.entries.size() && i < kListedEntries; ++i)
      r.line(fmt::format("  {} ({})", e.entries[i].name, e.entries[i].kind));
    r.directory_loaded(e);
  }
  void operator()(ev::WorkspaceFileLoaded& e) {
    const auto& f = e.file;
    std::optional<std::string> bytes;
    if (f.bytes) bytes = number_text(*f.bytes);
    r.line(fmt::format("file {} lines={} eof={} bytes={}", f.absolute_path, number_text(f.lines), flag(f.eof),
                       optional_text(bytes)));
    std::string_view first(f.text);
    first = first.substr(0, first.find('\n'));
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    r.line(fmt::format("  preview: {}", first));
    r.file_loaded();
  }
  void operator()(ev::FileBytesLoaded& e) {
    r.line(fmt::format("file bytes {} media_type={} bytes={}", e.path, e.media_type, e.bytes.size()));
    s.bytes_loaded = true;
  }
  void operator()(ev::JobsList& e) {
    r.line(fmt::format("job roster rows={}", e.jobs.size()));
    r.jobs_listed();
  }
  void operator()(ev::JobKilled& e) { r.line(fmt::format("job kill {} -> {}", e.job_id, e.outcome)); }
  void operator()(ev::SchedulesList& e) {
    r.line(fmt::format("schedules rows={}", e.schedules.size()));
    r.schedules_listed();
  }
  void operator()(ev::ScheduleCatalog& e) { r.line(fmt::format("schedule catalog entries={}", e.entries.size())); }
  void operator()(ev::ScheduleDeleted& e) {
    r.line(fmt::format("schedule delete {} -> deleted={}", e.schedule_id, flag(e.deleted)));
  }
  void operator()(ev::TerminalOpened& e) {
    r.line(fmt::format("terminal opened id={} title={} {}\u00d7{}", e.id, quote_text(e.title), e.cols, e.rows));
    r.terminal_opened(e);
  }
  void operator()(ev::TerminalFrame& e) { r.terminal_frame(e.frame); }
  void operator()(ev::TerminalClosed&) { r.line("terminal closed"); }
  void operator()(ev::FileWatchReady&) {
    r.line("directory watch ready");
    r.watch_ready();
  }
  void operator()(ev::FileWatchChanged& e) {
    r.line("directory change " + json_to_text(e.change));
    r.watch_changed();
  }
  // Every other kind: its text form.
  template <class E>
  void operator()(E& e) {
    r.line(protocol::event_text(protocol::HostEvent{std::move(e)}));
  }
};

void ProbeRun::handle(protocol::HostEvent& event) {
  std::visit(EventHandler{*this, state}, event);
  add_model_check();
}

bool ProbeRun::complete() const {
  const auto& s = state;
  const auto& o = options_;
  return (s.opened && s.prompt_answered && s.events >= 1 && s.frames >= 1) || (o.ops && s.ops >= 4) ||
         (o.image && s.attachments_requested >= 1 && s.attachments_loaded >= s.attachments_requested) ||
         (o.permission && s.permission_seen) || (o.settings_write && s.settings_replaced) ||
         (o.files && s.bytes_loaded) || (o.file_upload && s.upload_seen) || (o.workspace && s.workspace_removed) ||
         (o.watch && s.watch_done) || (o.terminal && s.terminal_closed) ||
         (o.jobs && s.kill_requested && s.kill_failed) || (o.add_model && s.models_added);
}

std::string ProbeRun::summary() const {
  return fmt::format("probe: done listed={} opened={} prompted={} events={} frames={}\n", flag(state.listed),
                     flag(state.opened), flag(state.prompted()), state.events, state.frames);
}

Result<void> run_probe(const ProbeOptions& options, const ProbePorts& ports) {
  ProbeClock& clock = ports.clock ? *ports.clock : real_clock();
  auto write = ports.out ? ports.out : [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  };

  // 1. The Host: launched, or at the URL.
  std::optional<host::HostLaunch> launched;
  vek::wire::HostEndpoint endpoint;
  if (options.launch) {
    auto l = cloud::start_host({});
    if (!l) return err(base::redact_token(l.error().text()));
    launched.emplace(std::move(*l));
    endpoint = launched->url;
  } else if (options.url) {
    endpoint = *options.url;
  } else {
    return err("--probe requires a Host URL (--url) or --launch");
  }
  const std::string* token = vek::wire::launch_token(endpoint.auth);
  const Redactor redact(token ? *token : std::string());
  auto print = [&](std::string_view text) { write(redact(text)); };

  // 2-3. The client, in the window's mode, and the deadline.
  protocol::HostClientOptions client_options;
  client_options.reclaim_stale_hosts = [] { return host::reclaim_stale_hosts(); };
  // The token goes only to the Host the probe started, while it holds its port.
  if (launched)
    client_options.check_launched_host = [base = endpoint.base,
                                          pid = static_cast<std::uint32_t>(launched->host.pid())] {
      return host::launched_host_refusal(base, pid);
    };
  protocol::HostClient client = protocol::spawn_host_client(endpoint, false, std::move(client_options));
  const auto deadline = clock.now() + kProbeDeadline;

  ProbeRun run(
      options, clock, [&client](protocol::HostCommand c) { return client.send(std::move(c)); }, print);

  // 4-5. The folders the file and watch steps work in.
  std::error_code ec;
  if (options.files || options.watch) {
    if (auto checkout = host::find_checkout()) {
      run.state.files_root = path_text(*checkout);
    } else {
      auto cwd = std::filesystem::current_path(ec);
      if (!ec) run.state.files_root = path_text(cwd);
    }
  }
  if (run.state.files_root) {
    run.state.watch_dir = run.state.files_root;
  } else {
    auto cwd = std::filesystem::current_path(ec);
    if (!ec) run.state.watch_dir = path_text(cwd);
  }

  // 6. The connecting line names the Host without its token.
  print(fmt::format("probe: connecting to {}\n", endpoint.base));

  // The loop: one event at a time until an expected answer or the deadline.
  while (clock.now() < deadline) {
    protocol::HostEvent event;
    const auto polled = client.events.poll(event);
    if (polled == protocol::Receiver<protocol::HostEvent>::Poll::Closed) {
      // The client has ended: nothing more will come; wait out the time without spinning.
      clock.sleep(kProbeEventWait);
      continue;
    }
    if (polled == protocol::Receiver<protocol::HostEvent>::Poll::Empty) {
      auto next = client.events.recv_for(clock.real_wait(kProbeEventWait));
      clock.waited(kProbeEventWait, next.has_value());
      if (!next) continue;
      event = std::move(*next);
    } else {
      clock.waited(kProbeEventWait, true);
    }
    run.handle(event);
    if (run.complete()) break;
  }

  // The end: stop the client, the summary, then the launched Host with its children.
  const bool shutting_down = client.send(cmd::Shutdown{});
  print(run.summary());
  // The commands sent last (closing the terminal, cancelling the watch) still go out before the
  // client ends on the shutdown; a client stuck on an unanswering Host is not waited for long.
  if (shutting_down) (void)client.events.wait_closed_until(std::chrono::steady_clock::now() + ports.shutdown_grace);
  client = protocol::HostClient();
  if (launched) launched->host.stop();
  // The workspace step's folder was made for the round trip only: an empty one goes (a folder
  // someone filled meanwhile is left as it is).
  if (!run.state.requested_path.empty()) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(run.state.requested_path), ec);
  }
  return {};
}

}  // namespace veknative::probe
