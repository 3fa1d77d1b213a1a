// Starting a program as a desktop launcher does: an empty environment but for HOME, DISPLAY, PATH,
// LANG and the XDG folders, each XDG folder fresh under the walk's own scratch folder.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace veknative::e2e {

// The launcher's home: `root`/home with its XDG folders beside it (created, the runtime folder 0700).
struct LauncherHome {
  std::filesystem::path root;
  std::filesystem::path home() const { return root / "home"; }
  std::filesystem::path config() const { return root / "xdg-config"; }
  std::filesystem::path data() const { return root / "xdg-data"; }
  std::filesystem::path cache() const { return root / "xdg-cache"; }
  std::filesystem::path state() const { return root / "xdg-state"; }
  std::filesystem::path runtime() const { return root / "xdg-runtime"; }

  void create() const {
    for (const auto& dir : {home(), config(), data(), cache(), state(), runtime()}) std::filesystem::create_directories(dir);
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  }

  // HOME, DISPLAY and PATH (this process's), LANG as given, and the XDG folders.
  std::vector<std::string> environment(const std::string& lang) const {
    auto from_here = [](const char* name) {
      const char* v = std::getenv(name);
      return std::string(name) + "=" + (v ? v : "");
    };
    return {"HOME=" + home().string(),
            from_here("DISPLAY"),
            from_here("PATH"),
            "LANG=" + lang,
            "XDG_CONFIG_HOME=" + config().string(),
            "XDG_DATA_HOME=" + data().string(),
            "XDG_CACHE_HOME=" + cache().string(),
            "XDG_STATE_HOME=" + state().string(),
            "XDG_RUNTIME_DIR=" + runtime().string()};
  }
};

// The tools a user's PATH holds for a Host from npm, both in `bin` (made): a Node.js new enough for
// the Host, and an npx that answers `--version` and otherwise runs `npx_script`, the rest of a
// shell script standing in for fetching and running the Host.
inline void write_npm_tools(const std::filesystem::path& bin, const std::string& npx_script) {
  std::filesystem::create_directories(bin);
  auto write = [](const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  };
  write(bin / "node", "#!/bin/sh\nif [ \"$1\" = \"--version\" ]; then echo v24.9.0; exit 0; fi\nexit 1\n");
  write(bin / "npx", "#!/bin/sh\nif [ \"$1\" = \"--version\" ]; then echo 11.0.0; exit 0; fi\n" + npx_script);
}

// Starts `program` with `args` (after its name) in `home`'s launcher environment, in the home
// folder, without waiting for it: its process id, or -1 when it could not be started.
inline pid_t start_as_launcher(const std::string& program, const std::vector<std::string>& args, const LauncherHome& home,
                               const std::string& lang = "en_US.UTF-8") {
  std::vector<std::string> env = home.environment(lang);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string cwd = home.home().string();
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) std::_Exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    std::_Exit(127);
  }
  return pid;
}

// Waits for a program started by start_as_launcher: its exit status, or -1 when it ended on a
// signal (or `pid` is none).
inline int wait_for_launched(pid_t pid) {
  if (pid < 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `program` with `args` (after its name) in `home`'s launcher environment, in the home folder,
// and waits for it: its exit status, or -1 when it did not start or ended on a signal.
inline int run_as_launcher(const std::string& program, const std::vector<std::string>& args, const LauncherHome& home,
                           const std::string& lang = "en_US.UTF-8") {
  return wait_for_launched(start_as_launcher(program, args, home, lang));
}

// Runs a program with `args` (its path first) and the environment `env` only, in a process group
// of its own, its output into `output`; its pid.
inline pid_t spawn_with_env(const std::vector<std::string>& args, const std::vector<std::string>& env,
                            const std::filesystem::path& output) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  if (FILE* out = std::fopen(output.c_str(), "w")) {
    ::dup2(::fileno(out), STDOUT_FILENO);
    ::dup2(::fileno(out), STDERR_FILENO);
  }
  ::setpgid(0, 0);
  ::execve(argv[0], argv.data(), envp.data());
  std::_Exit(127);
}

// This program's own path; empty when it is unknown.
inline std::string own_program() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
}

// This program run again with `args` after its path, in `home`'s launcher environment, its output
// into `log`, and waited for: empty when it ended well, else what went wrong and what it wrote.
inline std::string run_self_as_launcher(const std::vector<std::string>& args, const LauncherHome& home,
                                        const std::filesystem::path& log, const std::string& lang = "en_US.UTF-8") {
  std::vector<std::string> argv{own_program()};
  if (argv.front().empty()) return "this program's own path is unknown";
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = spawn_with_env(argv, home.environment(lang), log);
  if (pid <= 0) return "the window could not be started";
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  std::ifstream in(log);
  return "the window's run failed; it wrote:\n" + std::string(std::istreambuf_iterator<char>(in), {});
}

// A window started by `spawn_with_env`: asked to end with the walk, killed with its group when it
// does not within 5 s.
struct LaunchedWindow {
  pid_t pid = -1;
  LaunchedWindow() = default;
  LaunchedWindow(const LaunchedWindow&) = delete;
  LaunchedWindow& operator=(const LaunchedWindow&) = delete;
  ~LaunchedWindow() {
    using namespace std::chrono_literals;
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
};

// Polls `ready` every 100 ms until it holds or `limit` has passed.
inline bool wait_for(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ready();
}

// The fake Host's request log so far, one JSON object a line.
inline std::vector<nlohmann::json> request_log(const std::filesystem::path& log) {
  std::vector<nlohmann::json> out;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    nlohmann::json r = nlohmann::json::parse(line, nullptr, false);
    if (r.is_object()) out.push_back(std::move(r));
  }
  return out;
}

// The log holds a request whose target starts with `target_prefix` and whose body holds `body_part`.
inline bool has_request(const std::filesystem::path& log, std::string_view target_prefix, std::string_view body_part = {}) {
  for (const auto& r : request_log(log))
    if (r.value("target", "").starts_with(target_prefix) && r.value("body", "").find(body_part) != std::string::npos) return true;
  return false;
}

}  // namespace veknative::e2e
