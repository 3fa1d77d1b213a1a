#include "relay/tunnel.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "base/process.hpp"
#include "base/text.hpp"
#include "vek/sys/uuid.hpp"

namespace veknative::relay {

namespace fs = std::filesystem;

struct FrpTunnel::Cells {
  std::mutex child_mutex;
  std::optional<base::Process> child;
  mutable std::mutex state_mutex;
  TunnelState state = TunnelState::Stopped;
  mutable std::mutex error_mutex;
  std::optional<std::string> last_error;
  std::atomic<bool> stop{false};
  // The output files; written by the child's readers.
  std::mutex out_mutex;
  int out_fd = -1, err_fd = -1;

  void set_state(TunnelState s) {
    std::lock_guard lock(state_mutex);
    state = s;
  }
  void set_error(std::optional<std::string> e) {
    std::lock_guard lock(error_mutex);
    last_error = std::move(e);
  }
};

namespace {

std::string exit_status_text(int wait_status) {
  if (WIFEXITED(wait_status)) {
    int code = WEXITSTATUS(wait_status);
    return fmt::format("exit code: {}", code);
  }
  if (WIFSIGNALED(wait_status)) return fmt::format("signal: {}", WTERMSIG(wait_status));
  return fmt::format("exit code: {:#x}", static_cast<unsigned>(wait_status));
}

void write_all(int fd, std::string_view data) {
  while (fd >= 0 && !data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The monitor thread: polls the child every 500 ms without blocking; an exit or a failed query
// (the child can no longer be waited for) marks the tunnel Failed, each in its own words. It
// never restarts frpc.
void frpc_monitor(std::shared_ptr<FrpTunnel::Cells> cells) {
  while (true) {
    if (cells->stop.load()) return;
    std::optional<std::string> failure;
    {
      std::lock_guard lock(cells->child_mutex);
      if (!cells->child) return;
      auto status = cells->child->poll_exit();
      if (!status) {
        failure = fmt::format("frpc wait failed: {}", status.error());
        cells->child.reset();
      } else if (*status) {
        failure = fmt::format("frpc exited unexpectedly ({})", exit_status_text(**status));
        cells->child.reset();
      }
    }
    if (failure) {
      if (cells->stop.load()) return;
      cells->set_state(TunnelState::Failed);
      cells->set_error(std::move(failure));
      return;
    }
    for (int i = 0; i < 10 && !cells->stop.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

std::string escape_toml_string(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // U+0080..U+009F arrive as 0xC2 0x80..0x9F.
    if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
      out += fmt::format("\\u{:04X}", static_cast<unsigned char>(s[i + 1]));
      i += 2;
      continue;
    }
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{:04X}", c);
        else
          out.push_back(static_cast<char>(c));
    }
    ++i;
  }
  return out;
}

std::string frp_proxy_name(std::string_view host_name, const std::optional<std::string>& slug) {
  auto sanitize = [](std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
      auto c = static_cast<unsigned char>(s[i]);
      std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
      if (len == 1 && (std::isalnum(c) || c == '_'))
        out.push_back(static_cast<char>(c));
      else
        out.push_back('-');
      i += len;
    }
    return out;
  };
  if (slug) {
    std::string_view t = base::trim_unicode(*slug);
    if (!t.empty()) return "veknative-" + sanitize(t);
  }
  std::string name = sanitize(host_name);
  return name.empty() ? "veknative-host" : "veknative-" + name;
}

std::optional<std::pair<std::string, std::uint16_t>> split_host_port(std::string_view authority) {
  std::string_view t = base::trim_unicode(authority);
  std::string_view host, port;
  if (!t.empty() && t.front() == '[') {
    auto close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = t.substr(0, close + 1);
    std::string_view rest = t.substr(close + 1);
    if (rest.empty() || rest.front() != ':') return std::nullopt;
    port = rest.substr(1);
  } else {
    auto colon = t.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = t.substr(0, colon);
    if (host.empty()) return std::nullopt;
    port = t.substr(colon + 1);
  }
  if (!port.empty() && port.front() == '+') port.remove_prefix(1);
  if (port.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
    if (v > 65535) return std::nullopt;
  }
  return std::pair{std::string(host), static_cast<std::uint16_t>(v)};
}

std::optional<fs::path> find_frpc_binary() {
  if (const char* v = std::getenv("VEK_RELAY_FRPC"); v && *v && regular_file(v)) return fs::path(v);
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (const char* n : {"frpc", "frpc.exe"})
      if (regular_file(exe.parent_path() / n)) return exe.parent_path() / n;
  }
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest = path;
    while (true) {
      auto colon = rest.find(':');
      std::string_view dir = rest.substr(0, colon);
      if (!dir.empty())
        for (const char* n : {"frpc", "frpc.exe"})
          if (regular_file(fs::path(dir) / n)) return fs::path(dir) / n;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return std::nullopt;
}

std::unique_ptr<FrpTunnel> new_frp_tunnel() { return std::make_unique<FrpTunnel>(find_frpc_binary().value_or("frpc")); }

namespace {

std::string local_authority(const RelayHostBinding& b) {
  if (b.host_authority) return *b.host_authority;
  if (b.upstream) return *b.upstream;
  return "127.0.0.1:3080";
}

}  // namespace

Result<TunnelSpec, RelayError> tunnel_spec_from_binding(const RelayHostBinding& binding, const TunnelBinding& tunnel,
                                                        const std::optional<std::string>& slug) {
  if (!tunnel.server_addr || base::trim_unicode(*tunnel.server_addr).empty())
    return err(RelayError::tunnel("tunnel binding has no server address"));
  if (!tunnel.remote_port || *tunnel.remote_port == 0)
    return err(RelayError::tunnel("tunnel binding has no remote port"));
  auto split = split_host_port(local_authority(binding));
  if (!split) {
    std::string shown = "None";
    if (binding.upstream) {
      std::string esc;
      for (char c : *binding.upstream) {
        if (c == '"' || c == '\\') esc.push_back('\\');
        esc.push_back(c);
      }
      shown = fmt::format("Some(\"{}\")", esc);
    }
    return err(RelayError::tunnel(fmt::format("cannot derive loopback address from upstream {}", shown)));
  }
  TunnelSpec s;
  s.name = frp_proxy_name(binding.host_name, slug);
  s.local_ip = split->first;
  s.local_port = split->second;
  s.server_addr = *tunnel.server_addr;
  s.server_port = tunnel.server_port.value_or(7000);
  s.auth_token = tunnel.auth_token;
  s.public_host = tunnel.public_host;
  s.remote_port = *tunnel.remote_port;
  return s;
}

TunnelSpec local_tunnel_spec(const RelayHostBinding& binding) {
  TunnelSpec s;
  auto split = split_host_port(local_authority(binding));
  s.name = frp_proxy_name(binding.host_name, std::nullopt);
  s.local_ip = split ? split->first : "127.0.0.1";
  s.local_port = split ? split->second : 3080;
  return s;
}

TunnelSpec default_tunnel_spec() {
  TunnelSpec s;
  s.name = "veknative-host";
  s.local_ip = "127.0.0.1";
  s.local_port = 3080;
  return s;
}

std::string frpc_config_text(const TunnelSpec& spec) {
  std::string t = "# Generated by VEKNative relay client. Do not edit.\n";
  t += fmt::format("serverAddr = \"{}\"\n", escape_toml_string(base::trim_unicode(spec.server_addr)));
  t += fmt::format("serverPort = {}\n", spec.server_port == 0 ? 1 : spec.server_port);
  t += "loginFailExit = false\n";
  t += "log.level = \"warn\"\n";
  if (spec.auth_token) {
    t += "auth.method = \"token\"\n";
    t += fmt::format("auth.token = \"{}\"\n", escape_toml_string(*spec.auth_token));
  }
  t += "\n[[proxies]]\n";
  t += fmt::format("name = \"{}\"\n", escape_toml_string(spec.name));
  t += "type = \"tcp\"\n";
  t += fmt::format("localIP = \"{}\"\n", escape_toml_string(spec.local_ip));
  t += fmt::format("localPort = {}\n", spec.local_port);
  t += fmt::format("remotePort = {}\n", spec.remote_port);
  return t;
}

FrpTunnel::FrpTunnel(fs::path frpc) : frpc_(std::move(frpc)), cells_(std::make_shared<Cells>()) {}

FrpTunnel::~FrpTunnel() { stop(); }

TunnelState FrpTunnel::state() const {
  std::lock_guard lock(cells_->state_mutex);
  return cells_->state;
}

std::optional<std::string> FrpTunnel::last_error() const {
  std::lock_guard lock(cells_->error_mutex);
  return cells_->last_error;
}

std::optional<fs::path> FrpTunnel::work_dir() const { return work_dir_; }

void FrpTunnel::stop() {
  cells_->stop.store(true);
  std::optional<base::Process> child;
  {
    std::lock_guard lock(cells_->child_mutex);
    child = std::move(cells_->child);
    cells_->child.reset();
  }
  if (child) {
    child->kill_tree();
    child->wait();
    child->finish_readers();  // a program that left frpc's group may still hold the pipes
    child.reset();
  }
  if (monitor_.joinable()) monitor_.join();
  {
    std::lock_guard lock(cells_->out_mutex);
    if (cells_->out_fd >= 0) ::close(cells_->out_fd);
    if (cells_->err_fd >= 0) ::close(cells_->err_fd);
    cells_->out_fd = cells_->err_fd = -1;
  }
  if (work_dir_) {
    std::error_code ec;
    fs::remove_all(*work_dir_, ec);
    work_dir_.reset();
  }
  cells_->set_error(std::nullopt);
  cells_->set_state(TunnelState::Stopped);
}

Result<void, RelayError> FrpTunnel::start(const TunnelSpec& spec) {
  stop();
  if (base::trim_unicode(spec.server_addr).empty())
    return err(RelayError::tunnel("frpc: tunnel spec has no server address"));
  if (spec.remote_port == 0) return err(RelayError::tunnel("frpc: tunnel spec has no remote port"));
  if (spec.local_port == 0) return err(RelayError::tunnel("frpc: tunnel spec has no local port"));
  std::string text = frpc_config_text(spec);

  // A private folder of its own: the configuration holds the frp token.
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) return err(RelayError::io_error(ec));
  fs::path dir = tmp / fmt::format("veknative-relay-frpc-{}", vek::sys::new_uuid());
  if (::mkdir(dir.c_str(), 0700) != 0)
    return err(RelayError::io_error(std::error_code(errno, std::generic_category())));
  auto fail = [&](std::string last, RelayError e) -> Result<void, RelayError> {
    fs::remove_all(dir, ec);
    cells_->set_error(std::move(last));
    cells_->set_state(TunnelState::Failed);
    return err(std::move(e));
  };
  fs::path toml = dir / "frpc.toml";
  {
    int fd = ::open(toml.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
      int e = errno;
      return fail(fmt::format("cannot write {}: {}", toml.string(), std::strerror(e)),
                  RelayError::io_error(std::error_code(e, std::generic_category())));
    }
    write_all(fd, text);
    ::close(fd);
  }
  fs::path log = dir / "frpc.log";
  int err_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (err_fd < 0) {
    int e = errno;
    return fail(fmt::format("cannot open {}: {}", log.string(), std::strerror(e)),
                RelayError::io_error(std::error_code(e, std::generic_category())));
  }
  int out_fd = ::open((dir / "frpc.stdout.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);

  base::ProcessSpec ps;
  ps.program = frpc_;
  ps.args = {"-c", toml.string()};
  ps.in = base::Stdio::Null;
  ps.out = out_fd >= 0 ? base::Stdio::Pipe : base::Stdio::Null;
  ps.err = base::Stdio::Pipe;
  auto child = base::Process::spawn(ps);
  if (!child) {
    ::close(err_fd);
    if (out_fd >= 0) ::close(out_fd);
    std::string t = fmt::format("cannot spawn {} (set {} or ship frpc next to VEKNative): {}", frpc_.string(),
                                "VEK_RELAY_FRPC", std::strerror(child.error()));
    return fail(t, RelayError::tunnel(t));
  }
  {
    std::lock_guard lock(cells_->out_mutex);
    cells_->out_fd = out_fd;
    cells_->err_fd = err_fd;
  }
  std::weak_ptr<Cells> weak = cells_;
  auto sink = [weak](bool is_err) {
    return base::StreamSink{[weak, is_err](std::string_view d) {
                              if (auto c = weak.lock()) {
                                std::lock_guard lock(c->out_mutex);
                                write_all(is_err ? c->err_fd : c->out_fd, d);
                              }
                            },
                            [] {}};
  };
  child->read_stdout(sink(false));
  child->read_stderr(sink(true));
  {
    std::lock_guard lock(cells_->child_mutex);
    cells_->child = std::move(*child);
  }
  work_dir_ = dir;
  cells_->set_error(std::nullopt);
  cells_->set_state(TunnelState::Running);
  cells_->stop.store(false);
  try {
    monitor_ = std::thread([cells = cells_] {
      ::pthread_setname_np(::pthread_self(), "vek-relay-frpc-");
      frpc_monitor(cells);
    });
  } catch (const std::system_error&) {
    // The tunnel runs without a monitor.
  }
  return {};
}

}  // namespace veknative::relay
