// The main road as a desktop launcher starts the program: `veknative --url … --session …` with
// nothing in its environment but HOME, DISPLAY, PATH, LANG and fresh XDG folders, against the fake
// Host. The Host is killed and started again on its port three times, and the window comes back
// to each new one on its own. Then text typed at the window, with nothing clicked, reaches the
// composer: Enter sends it as the session's prompt. What the window does is read from the fake
// Hosts' request logs; the keys come through the X server (xdotool).
//
//   e2e_walks launch_road <fake_host program> <screenshot folder>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/walks.hpp"
#include "test_paths.hpp"

namespace launch_road_walk {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using veknative::e2e::has_request;
using veknative::e2e::wait_for;

constexpr int kRestarts = 3;
constexpr const char* kTyped = "typed before any click";

int fail(const std::string& what) { return veknative::e2e::fail("launch_road", what); }

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks launch_road <fake_host> <screenshot folder>");
  const std::string fake_program = argv[1];
  if (!std::getenv("DISPLAY")) return fail("no DISPLAY");
  const fs::path root = veknative::e2e::walk_root("launch-road");
  const veknative::e2e::LauncherHome home{root};
  home.create();
  std::ofstream(root / "script.json") << veknative::e2e::one_session_script("Launcher").dump();

  std::vector<veknative::e2e::FakeHostProcess> hosts(kRestarts + 1);
  auto log_of = [&](int life) { return root / ("requests-" + std::to_string(life) + ".jsonl"); };
  if (!veknative::e2e::start_fake_host(fake_program, root / "script.json", "--request-log", log_of(0), hosts[0]))
    return fail("the fake Host did not start");
  const int port = veknative::e2e::port_of(hosts[0].url);

  veknative::e2e::LaunchedWindow window;
  window.pid = veknative::e2e::spawn_with_env({vektest::veknative_bin(), "--url", hosts[0].url, "--session", "s-main"},
                                              home.environment("C.UTF-8"), root / "window.log");
  auto reached = [&](int life) { return has_request(log_of(life), "/connect"); };
  auto window_says = [&] { return veknative::e2e::read_text_or_empty(root / "window.log").substr(0, 2000); };
  if (!wait_for([&] { return reached(0) && has_request(log_of(0), "/api/session/list"); }, 60s))
    return fail("the launched window never reached the Host; it said: " + window_says());

  for (int life = 1; life <= kRestarts; ++life) {
    hosts[life - 1].stop();
    if (!veknative::e2e::start_fake_host(fake_program, root / "script.json", "--request-log", log_of(life), hosts[life], port))
      return fail("the fake Host did not start again on its port");
    if (!wait_for([&] { return reached(life); }, 40s))
      return fail("the window did not come back to the Host after restart " + std::to_string(life));
  }

  // The keys go to the window the X server gives them to; nothing in it is clicked.
  const std::string id = veknative::e2e::command_output("xdotool search --sync --onlyvisible --pid " + std::to_string(window.pid) + " 2>/dev/null | head -n 1");
  if (id.empty()) return fail("the launched window was not found on the display");
  std::this_thread::sleep_for(1s);  // the session's history is drawn
  if (std::system(("xdotool windowfocus --sync " + id + " && xdotool type --delay 20 '" + kTyped + "' && xdotool key Return").c_str()) != 0)
    return fail("xdotool could not type at the window");
  if (!wait_for([&] { return has_request(log_of(kRestarts), "/api/session/prompt", kTyped); }, 20s))
    return fail("the typed text did not reach the composer and the Host as a prompt; the last Host saw: " +
                veknative::e2e::read_text_or_empty(log_of(kRestarts)).substr(0, 3000) + "\nthe window said: " + window_says());

  std::error_code ec;
  fs::remove_all(root, ec);
  std::cout << "launch_road e2e: started as a launcher does, the window came back after " << kRestarts
            << " Host restarts, and text typed with nothing clicked was sent as the prompt\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("launch_road", run);

}  // namespace launch_road_walk
