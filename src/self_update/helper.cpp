#include "self_update/helper.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "runtime/sha256.hpp"
#include "self_update/download.hpp"

namespace veknative::self_update {

namespace fs = std::filesystem;

namespace {

auto io_log() { return base::logger("VEKNative::update::io"); }

std::string extension_lower(const fs::path& p) {
  std::string ext = p.extension().string();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  return base::ascii_lower(ext);
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// One word of a batch command line: quoted as cmd quotes a path, "%" doubled so that no variable
// is expanded inside it.
std::string batch_word(std::string_view word) {
  std::string q = quote_for_cmd(fs::path(std::string(word)));
  std::string out;
  for (char c : q) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

Status write_private(const fs::path& file, std::string_view text) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return err(fmt::format("{}: {}", file.string(), std::strerror(errno)));
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      std::string reason = std::strerror(errno);
      ::close(fd);
      ::unlink(file.c_str());
      return err(fmt::format("{}: {}", file.string(), reason));
    }
    done += static_cast<std::size_t>(w);
  }
  if (::close(fd) != 0) {
    std::string reason = std::strerror(errno);
    ::unlink(file.c_str());
    return err(fmt::format("{}: {}", file.string(), reason));
  }
  return {};
}

// Copies the installer into `folder` (this user's alone) under its own file name, as a file of
// its own (0600; the helper makes it executable where it runs it directly). The copy is what is
// checked and run: the Downloads folder may be written by others until the helper runs.
Result<fs::path, std::string> copy_private(const fs::path& installer, const fs::path& folder) {
  const fs::path copy = folder / installer.filename();
  const int in = ::open(installer.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return err(fmt::format("{}: {}", installer.string(), std::strerror(errno)));
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return err(fmt::format("installer not found: {}", installer.string()));
  }
  const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    std::string reason = std::strerror(errno);
    ::close(in);
    return err(fmt::format("{}: {}", copy.string(), reason));
  }
  std::string failure;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = fmt::format("{}: {}", installer.string(), std::strerror(errno));
    if (n <= 0) break;
    for (ssize_t done = 0; done < n && failure.empty();) {
      const ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        failure = fmt::format("{}: {}", copy.string(), std::strerror(errno));
      else
        done += w;
    }
    if (!failure.empty()) break;
  }
  ::close(in);
  if (::close(out) != 0 && failure.empty()) failure = fmt::format("{}: {}", copy.string(), std::strerror(errno));
  if (!failure.empty()) return err(std::move(failure));
  return copy;
}

}  // namespace

std::string_view route_name(InstallerRoute route) {
  switch (route) {
    case InstallerRoute::PackageManager: return "PackageManager";
    case InstallerRoute::DirectInstaller: return "DirectInstaller";
    case InstallerRoute::SystemOpener: return "SystemOpener";
  }
  return "SystemOpener";
}

InstallerCommand installer_command(const fs::path& installer, UpdatePlatform platform) {
  const std::string path = installer.string();
  const std::string ext = extension_lower(installer);
  if (platform == UpdatePlatform::Windows) {
    if (ext == "msi") return {InstallerRoute::DirectInstaller, {"msiexec", "/i", path}};
    if (ext == "exe") return {InstallerRoute::DirectInstaller, {path}};
    return {InstallerRoute::SystemOpener, {"cmd", "/C", "start", "", path}};
  }
  if (platform == UpdatePlatform::Macos) return {InstallerRoute::SystemOpener, {"open", path}};
  bool executable = ext == "appimage";
  if (!executable) {
    struct stat st {};
    executable = ::stat(installer.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
  }
  if (executable) return {InstallerRoute::DirectInstaller, {path}};
  return {InstallerRoute::SystemOpener, {"xdg-open", path}};
}

std::string windows_helper_script(std::uint32_t wait_pid, const InstallerCommand& command,
                                  const std::optional<fs::path>& restart) {
  std::vector<std::string> lines = {
      "@echo off",
      "rem VEKNative self-update helper: the client has to be gone first.",
      "setlocal enabledelayedexpansion",
      "set tries=0",
      ":wait",
      fmt::format("tasklist /FI \"PID eq {0}\" /NH 2>nul | findstr /C:\" {0} \" >nul", wait_pid),
      "if not errorlevel 1 (",
      "  set /a tries+=1",
      "  if !tries! GEQ 240 exit /b 2",
      "  ping -n 2 127.0.0.1 >nul",
      "  goto wait",
      ")",
      "rem Installing the downloaded artifact",
      // "!" in a path stays itself from here on.
      "setlocal disabledelayedexpansion",
  };
  std::string install;
  for (const auto& word : command.argv) {
    if (!install.empty()) install += ' ';
    install += batch_word(word);
  }
  lines.push_back(install);
  lines.push_back("if errorlevel 1 exit /b 1");
  if (restart) {
    lines.push_back("ping -n 3 127.0.0.1 >nul");
    lines.push_back("start \"\" " + batch_word(restart->string()));
  }
  lines.push_back("exit /b 0");
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

std::string sh_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string posix_helper_script(std::uint32_t wait_pid, const InstallerCommand& command,
                                const std::optional<fs::path>& restart, const std::optional<fs::path>& own_folder) {
  std::string install;
  for (const auto& word : command.argv) {
    if (!install.empty()) install += ' ';
    install += sh_quote(word);
  }
  std::string text = fmt::format(
      "#!/bin/sh\n"
      "# VEKNative self-update helper: the client has to be gone first.\n"
      "{}"
      "tries=0\n"
      "while kill -0 {} 2>/dev/null; do\n"
      "  tries=$((tries + 1))\n"
      "  if [ \"$tries\" -ge 240 ]; then exit 2; fi\n"
      "  sleep 1\n"
      "done\n"
      "# Installing the downloaded artifact\n",
      own_folder ? fmt::format("helper_dir={}\ntrap 'rm -rf -- \"$helper_dir\"' EXIT\n", sh_quote(own_folder->string()))
                 : std::string(),
      wait_pid);
  if (command.route == InstallerRoute::DirectInstaller && !command.argv.empty())
    text += fmt::format("chmod u+x {} || exit 1\n", sh_quote(command.argv.front()));
  text += install + " || exit 1\n";
  if (restart) {
    text += "sleep 2\n";
    text += sh_quote(restart->string()) + " </dev/null >/dev/null 2>&1 &\n";
  }
  text += "exit 0\n";
  return text;
}

Result<HelperLaunch, std::string> launch_update_helper(const fs::path& installer, std::uint32_t wait_pid,
                                                       const std::optional<fs::path>& executable) {
  if (!is_file(installer)) return err(fmt::format("installer not found: {}", installer.string()));
  const std::optional<std::string> digest = verified_installer_digest(installer);
  if (!digest)
    return err(fmt::format("installer was not verified against its release's sha256 digest: {}", installer.string()));
  const UpdatePlatform platform = build_platform();
  // The route follows the downloaded file (its name, and here whether it was made executable).
  InstallerCommand command = installer_command(installer, platform);
  std::optional<fs::path> restart;
  if (command.route == InstallerRoute::DirectInstaller && executable && is_file(*executable)) restart = executable;

  // A folder of our own: nobody else can plant or swap the script the helper runs, nor the
  // installer, which is copied in here, checked here and run from here.
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  std::string tmpl = (tmp / "vek-native-update-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return err(fmt::format("{}: {}", tmpl, std::strerror(errno)));
  const fs::path folder(tmpl);
  const auto give_up = [&](std::string why) -> Result<HelperLaunch, std::string> {
    fs::remove_all(folder, ec);
    return err(std::move(why));
  };
  auto copy = copy_private(installer, folder);
  if (!copy) return give_up(copy.error());
  if (auto checked = runtime::verify_file_sha256(*copy, *digest); !checked) return give_up(checked.error());
  for (auto& word : command.argv)
    if (word == installer.string()) word = copy->string();
  // The system's opener hands the file to another program and returns at once: that program reads
  // it later, so the folder stays (in the temporary folder) on that route.
  const bool remove_after = command.route != InstallerRoute::SystemOpener;
  const bool windows = platform == UpdatePlatform::Windows;
  const fs::path script = folder / fmt::format("vek-native-update-{}.{}", ::getpid(), windows ? "cmd" : "sh");
  const std::string text = windows ? windows_helper_script(wait_pid, command, restart)
                                   : posix_helper_script(wait_pid, command, restart,
                                                         remove_after ? std::optional<fs::path>(folder) : std::nullopt);
  if (auto written = write_private(script, text); !written) return give_up(written.error());
  // On Windows the folder is removed by the cmd that ran the script, once the script is done.
  std::vector<std::string> cmd_args{"/C", "call", script.string()};
  if (remove_after) cmd_args.insert(cmd_args.end(), {"&", "rd", "/s", "/q", folder.string()});
  Status started = windows ? spawn_detached("cmd", cmd_args) : spawn_detached("sh", {script.string()});
  if (!started) return give_up(started.error());
  io_log()->info("installer will run after the client exits: helper={} installer={} route={}", script.string(),
                 copy->string(), route_name(command.route));
  return HelperLaunch{command.route, script};
}

Status spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  base::ProcessSpec spec;
  // setsid: a session of its own, so the program's end (and its terminal) leaves it running.
  spec.program = "setsid";
  spec.args.push_back(program);
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.in = base::Stdio::Null;
  spec.out = base::Stdio::Null;
  spec.err = base::Stdio::Null;
  spec.own_process_group = false;
  auto child = base::Process::spawn(spec);
  if (!child) return err(fmt::format("{}: {}", program, std::strerror(child.error())));
  base::reap_in_background(std::move(*child));
  return {};
}

Status reveal_in_file_manager(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec)) || ec)
    return err(fmt::format("installer not found: {}", path.string()));
#if defined(_WIN32)
  return spawn_detached("explorer", {"/select," + path.string()});
#else
  return spawn_detached("xdg-open", {path.parent_path().string()});
#endif
}

std::optional<fs::path> current_executable() {
  auto exe = base::own_executable();
  if (!exe) return std::nullopt;
  return *exe;
}

std::vector<fs::path> locate_client_executable() {
  return locate_client_executable(current_executable(), process_env("PATH"));
}

std::vector<fs::path> locate_client_executable(const std::optional<fs::path>& running,
                                               const std::optional<std::string>& path_variable) {
  std::vector<fs::path> found;
  if (!running || !path_variable) return found;
  std::error_code ec;
  fs::path self = fs::canonical(*running, ec);
  if (ec) self = *running;
#if defined(_WIN32)
  const char separator = ';';
  const char* name = "VEKNative.exe";
#else
  const char separator = ':';
  const char* name = "veknative";
#endif
  std::string_view rest = *path_variable;
  while (true) {
    auto cut = rest.find(separator);
    std::string_view dir = rest.substr(0, cut);
    if (!dir.empty()) {
      fs::path candidate = fs::path(std::string(dir)) / name;
      if (is_file(candidate)) {
        fs::path resolved = fs::canonical(candidate, ec);
        if (ec) resolved = candidate;
        if (resolved == self) return found;
        found.push_back(candidate);
      }
    }
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return found;
}

}  // namespace veknative::self_update
