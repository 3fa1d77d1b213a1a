// What answers on the Host's port is not always the Host, with the program started as a desktop
// launcher starts it (no configuration variable, fresh XDG folders, an English locale). First the
// window starts its own Host (`--launch`, the Host from npm as a user's is: a Node.js and an npx
// on PATH, the npx running the fake Host); the Host is killed and another program, which the window
// did not start, takes its port. The window never sends that program the Host's launch token (its
// request log holds no /connect) and says, in English and in Chinese, that another program holds
// the port. Then a window given a Host by `--url` finds there a program whose first socket
// message announces 1 GiB and sends 64 KiB of it: the window's memory follows what arrived, not
// what was announced, and once the message stops arriving it says that what answers on the
// Host's port sent what no Host sends, and tries again. Pictures of both banners.
//
//   e2e_walks port_taken <fake_host program> <screenshot folder>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <QGuiApplication>

#include "app/app.hpp"
#include "setup/app.hpp"
#include "startup/cli.hpp"
#include "windowed/app_window.hpp"
#include "e2e/support/boot_window.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_clicks.hpp"
#include "fake_server.hpp"
#include "test_paths.hpp"

namespace port_taken_walk {

namespace {

using namespace veknative;
using namespace std::chrono_literals;
using e2e::Stage;
namespace fs = std::filesystem;

int fail(const std::string& what) { return e2e::fail("port_taken", what); }

std::size_t status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::stoul(line.substr(std::string(field).size()));
  return 0;
}

// The window that started its own Host: once it is up on it, it names the Host's port in `root`
// for the walk, which kills the Host and starts another program on that port.
int launched_run(const fs::path& root, const fs::path& shots, int argc, char** argv) {
  QGuiApplication qapp(argc, argv);
  auto parsed = startup::parse_cli({"--launch"});
  if (!parsed.ok()) return fail("--launch was refused: " + parsed.error());
  setup::GuiBootContext context = setup::prepare_boot_context(parsed.value().options);
  setup::SetupServices services = setup::SetupServices::system();
  services.main_window = windowed::app_window_factory();
  setup::RootApp root_app(setup::gui_boot_callback(context, services), services);
  auto app = [&root_app]() -> app::App* {
    auto* state = std::get_if<setup::AppState>(&root_app.state());
    auto* window = state ? dynamic_cast<windowed::AppWindow*>(state->window.get()) : nullptr;
    return window ? &window->app() : nullptr;
  };
  const char* held = "Another program now holds the port of the Host this window started";
  auto says_held = [&app](const char* words) {
    app::App* a = app();
    return a && a->session_model.disconnect_fault == protocol::ev::PeerFault::NotLaunchedHost && e2e::window_shows(*a, words);
  };
  std::vector<Stage> stages = {
      {"", "the window did not start its Host and connect to it",
       [&app] { return app() && app()->session_model.connection == model::Connection::Connected && app()->host_endpoint; },
       [&app, root](std::string&) {
         std::ofstream(root / "port.part") << e2e::port_of(app()->host_endpoint->base);
         fs::rename(root / "port.part", root / "port");
         return toolkit::Task{};
       }},
      {"port_taken_held_en.png", "the window did not say that another program holds its Host's port",
       [&] { return says_held(held); },
       [&app](std::string&) {
         app()->ui_language = ui::UiLanguage::Chinese;
         return toolkit::Task{};
       }},
      {"port_taken_held_zh.png", "the Chinese window did not say that another program holds its Host's port",
       [&] { return says_held("本窗口启动的 Host 所用的端口现在被另一个程序占用"); },
       [](std::string&) { return toolkit::Task{}; }},
  };
  e2e::StageWalk walk(std::move(stages), shots, std::chrono::seconds(45));
  toolkit::Task start = root_app.take_start_task();
  if (const std::string failure = e2e::run_walk(root_app.program(), std::move(start), walk, {1280, 820}); !failure.empty())
    return fail("the launched Host's run: " + failure + (app() ? " (the window drew: " + e2e::drawn_words(*app()) + ")" : ""));
  return 0;
}

// The window given the Host's address, where a program answers that sends what no Host sends.
int given_run(const std::string& url, const fs::path& record, const fs::path& shots, int argc, char** argv) {
  QGuiApplication qapp(argc, argv);
  e2e::BootedWindow booted = e2e::boot_main_window({"--url", url});
  if (!booted.window) return fail(booted.error);
  app::App& a = booted.window->app();
  const std::size_t before = status_kib("VmRSS:");
  auto lines_of = [record](const std::string& what) {
    std::ifstream in(record);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line == what;
    return n;
  };
  std::vector<Stage> stages = {
      {"port_taken_misbehaved.png", "the window did not say that what answers on the Host's port sent what no Host sends",
       [&] {
         return a.session_model.disconnect_fault == protocol::ev::PeerFault::Misbehaved &&
                e2e::window_shows(a, "What answers on the Host's port sent what no Host sends");
       },
       [&](std::string& error) {
         // 64 KiB came of the message: the window grew by far less than the 1 GiB it announced.
         const std::size_t grown = status_kib("VmHWM:") - std::min(before, status_kib("VmHWM:"));
         if (grown > 192 * 1024) error = "the window grew by " + std::to_string(grown >> 10) + " MiB for 64 KiB received";
         return toolkit::Task{};
       }},
      {"", "the window did not try the Host's port again", [&] { return lines_of("mux") >= 2; },
       [](std::string&) { return toolkit::Task{}; }},
  };
  e2e::StageWalk walk(std::move(stages), shots, std::chrono::seconds(60));
  const toolkit::Size size{a.window_size.width, a.window_size.height};
  if (const std::string failure = e2e::run_walk(toolkit::program_of(a), std::move(booted.handed->start_task), walk, size);
      !failure.empty())
    return fail("the given Host's run: " + failure + " (the window drew: " + e2e::drawn_words(a) + ")");
  return 0;
}

// Gone: no such process, or one that ended and waits to be reaped.
bool gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  const std::string stat = e2e::read_text_or_empty("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Runs the window's run `args` (after the walk's name) in `home`'s launcher environment with `path`
// first on PATH, `meanwhile` called every 50 ms while it runs: "" when it passed, else what it said.
std::string run_window(const std::string& fake_host, const fs::path& shots, const std::vector<std::string>& args,
                       const e2e::LauncherHome& home, const fs::path& path,
                       const fs::path& log, const std::function<std::string()>& meanwhile) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "this program's own path is unknown";
  std::vector<std::string> argv{std::string(self, static_cast<std::size_t>(n)), "port_taken", fake_host, shots.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = home.environment("en_US.UTF-8");
  for (auto& e : env)
    if (e.rfind("PATH=", 0) == 0 && !path.empty()) e = "PATH=" + path.string() + ":" + e.substr(5);
  e2e::LaunchedWindow window;
  window.pid = e2e::spawn_with_env(argv, env, log);
  if (window.pid <= 0) return "the window could not be started";
  int status = 0;
  for (;;) {
    if (::waitpid(window.pid, &status, WNOHANG) == window.pid) break;
    if (std::string failure = meanwhile(); !failure.empty()) return failure;
    std::this_thread::sleep_for(50ms);
  }
  window.pid = -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the window's run failed; it wrote:\n" + e2e::read_text_or_empty(log);
  return {};
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks port_taken <fake_host> <screenshot folder>");
  const fs::path shots = fs::absolute(argv[2]);
  if (argc >= 5 && std::string(argv[3]) == "launched") return launched_run(argv[4], shots, argc, argv);
  if (argc >= 6 && std::string(argv[3]) == "given") return given_run(argv[4], argv[5], shots, argc, argv);
  fs::create_directories(shots);
  const std::string fake_host = fs::absolute(argv[1]).string();
  const fs::path root = e2e::walk_root("port-taken");
  e2e::LauncherHome home{root / "launcher"};
  home.create();
  std::ofstream(root / "script.json") << e2e::one_session_script("Taken").dump();
  e2e::write_npm_tools(root / "tools", "echo $$ > '" + (root / "host.pid").string() + "'\nexec '" + fake_host +
                                           "' \"$@\" --script '" + (root / "script.json").string() + "' --request-log '" +
                                           (root / "requests.jsonl").string() + "'\n");

  // The window's own Host is killed once the window is on it, and another program takes its port.
  e2e::FakeHostProcess other;
  const fs::path other_log = root / "other-requests.jsonl";
  auto take_the_port = [&]() -> std::string {
    if (other.pid > 0 || !fs::exists(root / "port")) return {};
    const int port = std::stoi(e2e::read_text_or_empty(root / "port"));
    const std::string pid_text = e2e::read_text_or_empty(root / "host.pid");
    if (pid_text.empty()) return "the window's Host noted no process id";
    const pid_t host = static_cast<pid_t>(std::stol(pid_text));
    ::kill(host, SIGKILL);
    if (!e2e::wait_for([host] { return gone(host); }, 10s)) return "the window's Host did not end";
    if (!e2e::start_fake_host(fake_host, root / "script.json", "--request-log", other_log, other, port) ||
        e2e::port_of(other.url) != port)
      return "another program could not take the Host's port " + std::to_string(port);
    return {};
  };
  if (const std::string failure = run_window(fake_host, shots, {"launched", root.string()}, home, root / "tools", root / "launched.log", take_the_port);
      !failure.empty())
    return fail(failure);
  if (other.pid <= 0) return fail("the window never named its Host's port");
  if (e2e::has_request(other_log, "/connect")) return fail("the window sent the Host's launch token to the program that took its port");
  other.stop();

  const fs::path record = root / "hostile.txt";
  vektest::FakeServerProcess hostile(vektest::system_python(), {vektest::test_source_dir() + "/fakes/hostile_host.py", "frame", record.string()});
  const std::string url = "http://127.0.0.1:" + std::to_string(hostile.port()) + "/?token=port-taken-token";
  if (const std::string failure =
          run_window(fake_host, shots, {"given", url, record.string()}, home, {}, root / "given.log", [] { return std::string(); });
      !failure.empty())
    return fail(failure);
  std::cout << "port_taken e2e: started as a launcher does, a window never sent its Host's token to the program that "
               "took the port and said so in both languages; a window on a program announcing a 1 GiB message grew by "
               "what arrived, said that it sent what no Host sends, and tried again\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("port_taken", run);

}  // namespace port_taken_walk
