// A scratch folder for git tests: its own HOME and global configuration (no helper or user
// setting of the machine leaks in), a `git` shim first on PATH that logs every command line and
// the askpass variables before running the real git, and repositories made in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>

#include "startup/env_guard.hpp"
#include "temp_folder.hpp"

namespace vektest {

namespace fs = std::filesystem;

inline std::string read_text_file(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

class GitScratch {
 public:
  GitScratch()
      : path_(fs::canonical(folder_)),
        env_({{"HOME", path_.string()},
              {"GIT_CONFIG_GLOBAL", (path_ / "gitconfig").string()},
              {"GIT_CONFIG_NOSYSTEM", "1"},
              {"GIT_TERMINAL_PROMPT", std::nullopt},
              {"GIT_ASKPASS", std::nullopt},
              {"SSH_ASKPASS", std::nullopt},
              {"SHIM_LOG", (path_ / "shim.log").string()},
              {"PATH", (path_ / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin")}}) {
    std::ofstream(path_ / "gitconfig") << "[user]\n\tname = Tester\n\temail = tester@example.invalid\n"
                                       << "[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n";
    fs::create_directories(path_ / "bin");
    const fs::path shim = path_ / "bin" / "git";
    std::ofstream(shim) << "#!/bin/sh\n"
                           "{ for a in \"$@\"; do printf '[%s]' \"$a\"; done\n"
                           "  printf ' askpass=%s mode=%s user=%s pass=%s require=%s prompt=%s\\n' \"$GIT_ASKPASS\" "
                           "\"$VEK_GIT_ASKPASS_MODE\" \"$VEK_GIT_ASKPASS_USERNAME\" \"$VEK_GIT_ASKPASS_PASSWORD\" "
                           "\"$GIT_ASKPASS_REQUIRE\" \"$GIT_TERMINAL_PROMPT\"; } >> \"$SHIM_LOG\"\n"
                           "exec /usr/bin/git \"$@\"\n";
    fs::permissions(shim, fs::perms::owner_all);
  }
  const fs::path& path() const { return path_; }
  // Runs a shell command in `dir` for setting up a scene; fails the test when it fails.
  void sh(const fs::path& dir, const std::string& command) const {
    const std::string full = "cd '" + dir.string() + "' && (" + command + ") >/dev/null 2>&1";
    ASSERT_EQ(std::system(full.c_str()), 0) << command;
  }
  // A repository with one commit on main.
  fs::path repo(const std::string& name) const {
    const fs::path dir = path_ / name;
    fs::create_directories(dir);
    sh(dir, "/usr/bin/git init -q && echo one > f.txt && /usr/bin/git add f.txt && /usr/bin/git commit -qm one");
    return dir;
  }
  fs::path bare(const std::string& name) const {
    const fs::path dir = path_ / name;
    sh(path_, "/usr/bin/git init -q --bare '" + name + "'");
    return dir;
  }
  std::string shim_log() const { return read_text_file(path_ / "shim.log"); }
  void clear_shim_log() const { fs::remove(path_ / "shim.log"); }

 private:
  TempFolder folder_{"vek-git-"};
  fs::path path_;  // the folder, with no link in it
  EnvGuard env_;
};

}  // namespace vektest
