// Scripted services for the setup screen: an injected clock, chosen tools and captured jobs.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "setup/actions.hpp"
#include "temp_folder.hpp"

namespace setuptest {

namespace fs = std::filesystem;
using namespace veknative::setup;
using veknative::host::HostTools;
using veknative::host::LaunchMethod;
using K = SetupMessage::Kind;

struct TempDir {
  vektest::TempFolder folder{"vek-setup-"};
  const fs::path& path = folder;
};

inline void write_file(const fs::path& p, const std::string& text, bool executable = false) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
  if (executable) fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

struct Fake {
  Clock::time_point t = Clock::time_point() + std::chrono::hours(1);
  HostTools tools;
  std::vector<LaunchJob> launches;
  std::vector<InstallJob> installs;
  std::vector<RuntimeJob> runtimes;
  std::optional<veknative::runtime::RuntimeArtifact> artifact;
  std::optional<fs::path> runtime_dir;
  std::optional<std::string> clipboard_error;
  int discoveries = 0;

  SetupServices services() {
    SetupServices s;
    s.now = [this] { return t; };
    s.discover_tools = [this] {
      ++discoveries;
      return tools;
    };
    s.start_launch = [this](LaunchJob j) { launches.push_back(std::move(j)); };
    s.start_install = [this](InstallJob j) { installs.push_back(std::move(j)); };
    s.start_runtime = [this](RuntimeJob j) { runtimes.push_back(std::move(j)); };
    s.runtime_artifact = [this] { return artifact; };
    s.runtime_dir = [this] { return runtime_dir; };
    s.open_url = [](std::string_view) -> veknative::Status { return veknative::err("no browser"); };
    s.clipboard_write = [this](const std::string&) -> veknative::Status {
      if (clipboard_error) return veknative::err(*clipboard_error);
      return {};
    };
    return s;
  }
};

// A real child that lives until it is ended.
inline veknative::base::Process sleeper() {
  veknative::base::ProcessSpec spec;
  spec.program = "/bin/sleep";
  spec.args = {"60"};
  spec.out = veknative::base::Stdio::Null;
  spec.err = veknative::base::Stdio::Null;
  auto r = veknative::base::Process::spawn(spec);
  return std::move(*r);
}

inline bool alive(pid_t pid) {
  // A zombie counts as gone: ask the process table for its state.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content((std::istreambuf_iterator<char>(stat)), {});
  auto close = content.rfind(')');
  return close != std::string::npos && content.size() > close + 2 && content[close + 2] != 'Z';
}

}  // namespace setuptest
