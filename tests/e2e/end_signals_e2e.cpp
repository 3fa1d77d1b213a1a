// Every way out ends what the program started. `veknative --launch` and `veknative --background
// --launch` are started as a desktop launcher starts them (nothing in the environment but HOME,
// DISPLAY, PATH, LANG and fresh XDG folders), with a Node.js and an npx on PATH and no source
// checkout, so that the Host comes from npm as a user's does. The npx stands in for the real one:
// it notes its process id, starts a child of its own and then runs the fake Host. Once the Host is
// up, the program is sent SIGTERM (a logout, a desktop's "end process"), SIGINT (Ctrl-C) or SIGHUP
// (its terminal closed); it must end, and with it the Host and the Host's child, as when it is
// quit from the window.
//
//   e2e_walks end_signals <fake_host program> <screenshot folder>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/walks.hpp"
#include "test_paths.hpp"

namespace end_signals_walk {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace e2e = veknative::e2e;

int fail(const std::string& what) { return e2e::fail("end_signals", what); }

// A Node.js new enough for the Host and an npx that runs the fake Host after starting a child.
void write_tools(const fs::path& bin, const fs::path& root, const std::string& fake_host) {
  e2e::write_npm_tools(bin, "echo $$ > '" + (root / "host.pid").string() + "'\n"
                            "sleep 600 &\n"
                            "echo $! > '" + (root / "child.pid").string() + "'\n"
                            "exec '" + fake_host + "' \"$@\" --script '" + (root / "script.json").string() + "' --request-log '" +
                                (root / "requests.jsonl").string() + "'\n");
}

std::optional<pid_t> pid_in(const fs::path& file) {
  const std::string text = e2e::read_text_or_empty(file);
  if (text.empty()) return std::nullopt;
  try {
    return static_cast<pid_t>(std::stol(text));
  } catch (...) {
    return std::nullopt;
  }
}

// Gone: no such process, or one that ended and waits to be reaped.
bool gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  const std::string stat = e2e::read_text_or_empty("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Waits for `pid` (a child of this process) to end; false when it is still running after `limit`.
bool ended_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

struct Road {
  const char* name;
  std::vector<std::string> args;
  bool window;
};

// One start and one signal: "" when everything the program started ended with it.
std::string walk_one(const Road& road, int signal, const char* signal_name, const fs::path& base, const std::string& fake_host) {
  const std::string what = std::string(road.name) + " with " + signal_name;
  const fs::path root = base / (std::string(road.name) + "-" + signal_name);
  e2e::LauncherHome home{root};
  home.create();
  std::ofstream(root / "script.json") << e2e::one_session_script("Signals").dump();
  write_tools(root / "tools", root, fake_host);
  std::vector<std::string> env = home.environment("en_US.UTF-8");
  for (auto& e : env)
    if (e.rfind("PATH=", 0) == 0) e = "PATH=" + (root / "tools").string() + ":" + e.substr(5);

  std::vector<std::string> argv{vektest::veknative_bin()};
  argv.insert(argv.end(), road.args.begin(), road.args.end());
  e2e::LaunchedWindow program;
  program.pid = e2e::spawn_with_env(argv, env, root / "program.log");
  const fs::path log = root / "program.log";
  auto says = [&] { return e2e::read_text_or_empty(log).substr(0, 3000); };
  // The window is up once it has reached the Host it launched; --background once it says so.
  auto up = [&] {
    if (!pid_in(root / "host.pid") || !pid_in(root / "child.pid")) return false;
    if (road.window) return e2e::has_request(root / "requests.jsonl", "/api/session/list");
    return e2e::read_text_or_empty(log).find("background: Host is up") != std::string::npos;
  };
  if (!e2e::wait_for(up, 60s)) return what + ": the Host was never up; the program said: " + says();
  const pid_t host = *pid_in(root / "host.pid"), child = *pid_in(root / "child.pid");
  if (gone(host) || gone(child)) return what + ": the Host or its child ended before the signal";

  ::kill(program.pid, signal);
  if (!ended_within(program.pid, 20s)) return what + ": the program did not end within 20 s";
  program.pid = -1;
  const bool tree_gone = e2e::wait_for([&] { return gone(host) && gone(child); }, 10s);
  std::string left;
  if (!gone(host)) left += " the Host (" + std::to_string(host) + ")";
  if (!gone(child)) left += " the Host's child (" + std::to_string(child) + ")";
  ::kill(host, SIGKILL);
  ::kill(child, SIGKILL);
  if (!tree_gone) return what + ": left running:" + left + "; the program said: " + says();
  return {};
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks end_signals <fake_host> <screenshot folder>");
  if (!std::getenv("DISPLAY")) return fail("no DISPLAY");
  const std::string fake_host = fs::absolute(argv[1]).string();
  const fs::path base = e2e::walk_root("end-signals");
  const std::vector<Road> roads = {{"window", {"--launch"}, true}, {"background", {"--background", "--launch"}, false}};
  const std::pair<int, const char*> ending[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  for (const Road& road : roads)
    for (const auto& [number, name] : ending)
      if (const std::string failure = walk_one(road, number, name, base, fake_host); !failure.empty()) return fail(failure);

  std::error_code ec;
  fs::remove_all(base, ec);
  std::cout << "end_signals e2e: the window and --background, started with --launch as a launcher does and the Host "
               "from npm, ended on SIGTERM, SIGINT and SIGHUP together with the Host and its child\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("end_signals", run);

}  // namespace end_signals_walk
