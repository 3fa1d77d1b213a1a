// A Host that hangs while a prompt is on its way, with the program started as a desktop launcher
// starts it (no configuration variable, fresh XDG folders, an English locale) on the fake Host
// program: the Host process is stopped (SIGSTOP) and a prompt is sent. Within 5 s the window says
// the Host is not answering, in English and in Chinese, while the connection holds; the Host
// goes on (SIGCONT) and within 2 s the window says it is connected again, without having dropped
// the connection. Pictures of both states.
//
//   e2e_walks host_hangs <fake_host program> <screenshot folder>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QGuiApplication>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/kit/view_parts.hpp"
#include "model/session_model.hpp"
#include "e2e/support/boot_window.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_clicks.hpp"

namespace host_hangs_walk {

namespace {

using namespace veknative;
using namespace std::chrono_literals;
using json = nlohmann::json;
using e2e::Stage;
namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

constexpr const char* kToken = "host-hangs-token";

int fail(const std::string& what) { return e2e::fail("host_hangs", what); }

json script() {
  return {{"rpc",
           {{"session/list", {{"value", {{"items", json::array({{{"sessionId", "s-main"}, {"cwd", "/work/veknative"}}})}}}}},
            {"session/prompt", {{"value", nullptr}}}}},
          {"streams",
           {{"session/follow",
             {{"items", e2e::snapshot_items("Hangs", "/work/veknative", e2e::chat_records({"Build it.", "Built."}))}}}}}};
}

// The files by which the window's run and this one take turns: the run asks for the Host to be
// stopped or to go on, this one says when it was.
fs::path asked(const fs::path& root, const char* what) { return root / (std::string("ask-") + what); }
fs::path done(const fs::path& root, const char* what) { return root / (std::string("done-") + what); }

long long ms_since(clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - t).count();
}

int run_window(const std::string& url, const fs::path& root, const fs::path& shots, int argc, char** argv) {
  QGuiApplication qapp(argc, argv);
  e2e::BootedWindow booted = e2e::boot_main_window({"--url", url, "--session", "s-main"});
  if (!booted.window) return fail(booted.error);
  app::App& a = booted.window->app();
  const auto& m = a.session_model;
  auto composer_area = [&a] {
    const auto r = a.layout().find(app::kComposerFrameId);
    return r ? QRect(int(r->x), int(r->y), int(r->width), int(r->height)) : QRect();
  };
  clock::time_point sent{}, resumed{};
  bool dropped = false;
  auto connected = [&] {
    if (sent != clock::time_point{} && m.connection != model::Connection::Connected) dropped = true;
    return m.connection == model::Connection::Connected;
  };
  auto ask = [root](const char* what) {
    return [root, what](std::string&) {
      std::ofstream(asked(root, what)) << what;
      return toolkit::Task{};
    };
  };

  std::vector<Stage> stages = {
      {"", "the window did not connect and show the session",
       [&] { return connected() && m.open_session && e2e::window_shows(a, "Built."); }, ask("stop")},
      {"", "the Host was not stopped", [&] { return fs::exists(done(root, "stop")); },
       [&](std::string& error) {
         sent = clock::now();
         return e2e::type_into(a, [](const app::Message& msg) { return msg.kind() == app::kind::ComposerEdit; },
                               composer_area, "composer", QString::fromUtf8("Run the tests."), Qt::Key_Return)(error);
       }},
      {"host_hangs_not_answering.png", "the window did not say that the stopped Host is not answering",
       [&] { return connected() && m.host_not_answering && e2e::window_shows(a, "Not answering"); },
       [&](std::string& error) {
         const long long took = ms_since(sent);
         std::cout << "host_hangs e2e: said not answering " << took << " ms after the prompt went to the stopped Host\n";
         if (took > 5000) error = fmt::format("the window said the Host is not answering only after {} ms", took);
         a.ui_language = ui::UiLanguage::Chinese;
         return toolkit::Task{};
       }},
      {"host_hangs_not_answering_zh.png", "the Chinese window did not say that the Host is not answering",
       [&] { return connected() && e2e::window_shows(a, "没有响应"); },
       [&](std::string& error) {
         a.ui_language = ui::UiLanguage::English;
         return ask("go-on")(error);
       }},
      {"host_hangs_answering.png", "the window did not find the Host again once it went on",
       [&] {
         if (resumed == clock::time_point{} && fs::exists(done(root, "go-on"))) resumed = clock::now();
         return resumed != clock::time_point{} && connected() && !m.host_not_answering &&
                !e2e::window_shows(a, "Not answering");
       },
       [&](std::string& error) {
         const long long took = ms_since(resumed);
         std::cout << "host_hangs e2e: found the Host again " << took << " ms after it went on\n";
         if (took > 2000) error = fmt::format("the window found the Host again only after {} ms", took);
         if (dropped) error = "the window dropped the connection to the Host that hung";
         return toolkit::Task{};
       }},
  };
  e2e::StageWalk walk(std::move(stages), shots, std::chrono::seconds(30));
  const toolkit::Size size{a.window_size.width, a.window_size.height};
  if (const std::string failure = e2e::run_walk(toolkit::program_of(a), std::move(booted.handed->start_task), walk, size);
      !failure.empty())
    return fail(failure + " (the window drew: " + e2e::drawn_words(a) + ")");
  return 0;
}

// Waits for the window's run to ask for `what`; false when it ended first.
bool wait_for_ask(pid_t window, const fs::path& file) {
  const auto end = clock::now() + 90s;
  while (clock::now() < end) {
    if (fs::exists(file)) return true;
    if (::waitpid(window, nullptr, WNOHANG) == window) return false;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks host_hangs <fake_host> <screenshot folder>");
  const fs::path shots = fs::absolute(argv[2]);
  if (argc >= 6 && std::string(argv[3]) == "run") return run_window(argv[4], argv[5], shots, argc, argv);
  fs::create_directories(shots);
  const fs::path root = e2e::walk_root("host-hangs");
  fs::create_directories(root);
  const fs::path script_file = root / "script.json";
  std::ofstream(script_file) << script().dump();
  e2e::FakeHostProcess host;
  if (!e2e::start_fake_host(argv[1], script_file, "--request-log", root / "requests.jsonl", host, 0, kToken))
    return fail("the fake Host did not start");
  e2e::LauncherHome home{root / "launcher"};
  home.create();

  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return fail("this program's own path is unknown");
  const std::string program(self, static_cast<std::size_t>(n));
  const fs::path log = root / "window.log";
  const pid_t window = e2e::spawn_with_env({program, "host_hangs", argv[1], shots.string(), "run", host.url, root.string()},
                                           home.environment("en_US.UTF-8"), log);
  if (window <= 0) return fail("the window could not be started");
  e2e::LaunchedWindow ended;  // ends the window should the walk stop early
  ended.pid = window;
  bool stopped = false;
  if (wait_for_ask(window, asked(root, "stop"))) {
    stopped = ::kill(host.pid, SIGSTOP) == 0;
    std::ofstream(done(root, "stop")) << "stopped";
    if (wait_for_ask(window, asked(root, "go-on"))) {
      ::kill(host.pid, SIGCONT);
      stopped = false;
      std::ofstream(done(root, "go-on")) << "went on";
    }
  }
  if (stopped) ::kill(host.pid, SIGCONT);  // so that it can be ended
  int status = 0;
  ended.pid = -1;
  if (::waitpid(window, &status, 0) != window || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return fail("the window's run failed; it wrote:\n" + e2e::read_text_or_empty(log));
  host.stop();
  std::cout << e2e::read_text_or_empty(log);
  std::cout << "host_hangs e2e: started as a launcher does, the window said within 5 s that the stopped Host was not "
               "answering (in both languages) while the connection held, and found it again within 2 s once it went on\n";
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}

const veknative::e2e::WalkEntry registered("host_hangs", run);

}  // namespace host_hangs_walk
