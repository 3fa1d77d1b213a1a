// Starting a program as a desktop launcher does: an empty environment but for HOME, DISPLAY, PATH,
// LANG and the XDG folders, each XDG folder fresh under the walk's own scratch folder.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace veknative::e2e
