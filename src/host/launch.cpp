#include "host/launch.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "host/bind_hint.hpp"
#include "host/launch_detail.hpp"
#include "host/output_reader.hpp"
#include "host/process.hpp"
#include "host/text_util.hpp"
#include "host/version.hpp"

namespace veknative::host {

using Clock = std::chrono::steady_clock;

HostProcess& HostProcess::operator=(HostProcess&& o) noexcept {
  if (this != &o) {
    stop();
    child_ = std::move(o.child_);
    record_ = std::move(o.record_);
  }
  return *this;
}

void HostProcess::stop() {
  if (child_.valid()) {
    stop_host_child(child_);
    child_ = base::Process();
  }
}

void stop_host_child(base::Process& child) {
  if (!child.valid()) return;
  if (!child.exited()) end_process_tree(static_cast<std::uint32_t>(child.pid()));
  child.kill_tree();
  child.wait();
}

std::optional<std::string> url_candidate(std::string_view line) {
  size_t pos = line.find("http://");
  if (pos == std::string_view::npos) pos = line.find("https://");
  if (pos == std::string_view::npos) return std::nullopt;
  size_t end = find_unicode_space(line, pos);
  std::string_view cand = line.substr(pos, end == std::string_view::npos ? line.npos : end - pos);
  if (!contains(cand, "token=")) return std::nullopt;
  return std::string(cand);
}

namespace detail {

// Starts the readers and waits for the URL line. On success the child moves into the result.
Result<HostLaunch, LaunchError> read_host_url(base::Process& child, const HostIdentity& identity, const WaitSetup& w) {
  auto emit = [&](const LaunchProgress& p) {
    if (w.progress && *w.progress) (*w.progress)(p);
  };
  // The readers belong to the child: they drain its pipes for as long as the Host runs and are
  // joined when its owner ends it.
  auto line_channel = base::make_channel<std::string>();
  auto error_channel = base::make_channel<std::string>();
  base::Receiver<std::string> lines = std::move(line_channel.second);
  base::Receiver<std::string> errtext = std::move(error_channel.second);
  child.read_stdout(stdout_line_sink(std::move(line_channel.first)));
  child.read_stderr(stderr_tail_sink(std::move(error_channel.first)));
  auto release = [&] {
    lines = base::Receiver<std::string>();
    errtext = base::Receiver<std::string>();
  };

  const auto start = Clock::now();
  const auto deadline = start + w.timeout;
  auto last_report = start;
  std::string tail;

  auto collect_output = [&]() {
    std::string e = errtext.recv_for(std::max(w.stderr_wait, std::chrono::milliseconds(0))).value_or(std::string());
    std::string out;
    if (!tail.empty() && !e.empty())
      out = tail + e;
    else
      out = tail.empty() ? e : tail;
    // The Host's output can hold its token; never carry it into error texts.
    return redact_token(out);
  };
  auto fail = [&](const char* what, bool timed_out) -> LaunchError {
    std::string output = collect_output();
    std::string hint = describe_bind_failure(w.port, output);
    std::string detail = fmt::format(fmt::runtime(what), hint, output);
    release();
    if (!w.classify) return LaunchError::plain(std::move(detail));
    LaunchFailureKind kind =
        (timed_out && trim_unicode(output).empty()) ? LaunchFailureKind::TimedOut : classify_launch_output(output);
    return LaunchError::classified(kind, std::move(detail));
  };

  while (true) {
    if (w.cancel && *w.cancel && (*w.cancel)->load()) {
      stop_host_child(child);
      release();
      return err(LaunchError::plain("Host launch cancelled"));
    }
    std::optional<std::string> got = lines.recv_for(std::chrono::milliseconds(500));
    auto now = Clock::now();
    if (got) {
      const std::string& line = *got;
      if (auto cand = url_candidate(line)) {
        auto parsed = vek::wire::parse_host_url(*cand);
        if (!parsed) {
          stop_host_child(child);
          release();
          return err(LaunchError::plain(redact_token(parsed.error().full_text())));
        }
        HostVersionRecord record = resolve_host_identity(identity);
        release();
        return HostLaunch{std::move(parsed).value(), HostProcess(std::move(child), std::move(record))};
      }
      if (w.classify) {
        tail += line;
        tail.push_back('\n');
        keep_tail_bytes(tail, 8000);
        emit(LaunchProgressOutput{redact_token(line)});
      }
      if (now > deadline) {
        stop_host_child(child);
        return err(fail("timed out waiting for the vek web URL{}\n{}", true));
      }
      continue;
    }
    if (!lines.is_finished()) {
      if (now - last_report >= std::chrono::seconds(2)) {
        emit(LaunchProgressWaiting{std::chrono::duration_cast<std::chrono::milliseconds>(now - start)});
        last_report = now;
      }
      if (now > deadline) {
        stop_host_child(child);
        return err(fail("timed out waiting for the vek web URL{}\n{}", true));
      }
      continue;
    }
    // Standard output closed: the Host is ending. It may also have closed (or spoilt) only its
    // output, so the wait for its exit keeps to the deadline and the cancel flag.
    while (!child.try_wait()) {
      if (w.cancel && *w.cancel && (*w.cancel)->load()) {
        stop_host_child(child);
        release();
        return err(LaunchError::plain("Host launch cancelled"));
      }
      if (Clock::now() > deadline) {
        stop_host_child(child);
        return err(fail("timed out waiting for the vek web URL{}\n{}", true));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return err(fail("vek web exited before printing its URL{}\n{}", false));
  }
}

}  // namespace detail

Result<HostLaunch, LaunchError> spawn_host_read_url(const HostLaunchCommand& command, const CancelFlag& cancel,
                                                    std::uint16_t port, const LaunchOptions& options) {
  auto emit = [&](const LaunchProgress& p) {
    if (options.progress) options.progress(p);
  };
  emit(LaunchProgressSpawning{false});
  base::ProcessSpec spec;
  spec.program = command.program;
  spec.args = command.args;
  spec.cwd = command.cwd;
  spec.env = command.env;
  if (auto path = child_search_path(command.search_dir)) spec.env.emplace_back("PATH", *path);
  if (options.trusted_host) {
    auto t = trim_unicode(*options.trusted_host);
    if (!t.empty()) {
      spec.args.push_back("--trusted-host");
      spec.args.emplace_back(t);
    }
  }
  auto child = base::Process::spawn(spec);
  if (!child) {
    int e = child.error();
    std::string sys = fmt::format("{} (os error {})", std::strerror(e), e);
    std::string detail = fmt::format("{}: {}", command.label, sys);
    LaunchFailureKind kind = e == ENOENT                   ? LaunchFailureKind::MissingRuntime
                             : (e == EACCES || e == EPERM) ? LaunchFailureKind::PermissionDenied
                                                           : classify_launch_output(sys);
    return err(LaunchError::classified(kind, std::move(detail)));
  }
  emit(LaunchProgressSpawning{true});
  detail::WaitSetup w;
  w.timeout = options.url_timeout;
  w.cancel = &cancel;
  w.progress = &options.progress;
  w.port = port;
  return detail::read_host_url(*child, command.identity, w);
}

Result<HostLaunch, LaunchError> launch_host_with(LaunchMethod method, const HostTools& tools, const CancelFlag& cancel,
                                                 const std::optional<HostBind>& bind, const LaunchOptions& options) {
  if (cancel && cancel->load()) return err(LaunchError::plain("Host launch cancelled"));
  if (tools.node && tools.node_version && node_version_too_old(*tools.node_version)) {
    return err(LaunchError::classified(
        LaunchFailureKind::NodeTooOld,
        fmt::format("node {} ({}) is older than this Host supports: {} declares engines.node "
                    "\">={}\", so npm resolves no installable Host and the Host would not run. "
                    "Install Node.js {}+ and retry",
                    *tools.node_version, tools.node->string(), kHostPackage, kNodeMinimumText, kNodeMinimumText)));
  }
  auto cmd = VEK_TRY(build_host_command(method, tools, bind, options));
  return spawn_host_read_url(cmd, cancel, bind ? bind->port : 0, options);
}

Result<HostLaunch, LaunchError> launch_host(LaunchMethod method, const CancelFlag& cancel,
                                            const std::optional<HostBind>& bind, const LaunchOptions& options) {
  if (cancel && cancel->load()) return err(LaunchError::plain("Host launch cancelled"));
  return launch_host_with(method, discover_host_tools(), cancel, bind, options);
}

Result<HostLaunch, LaunchError> launch_local_host(const LaunchOptions& options, const CancelFlag& cancel) {
  HostTools tools = discover_host_tools();
  for (auto m : {LaunchMethod::Checkout, LaunchMethod::Managed, LaunchMethod::Npx})
    if (launch_method_available(tools, m)) return launch_host_with(m, tools, cancel, std::nullopt, options);
  return err(LaunchError::plain(no_launch_method_error(tools)));
}

}  // namespace veknative::host
