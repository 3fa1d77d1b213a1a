// The main window in a real window under the virtual X server, against the fake Host program: it
// connects, lists the workspaces and the sessions, opens one and shows its transcript. Screenshots
// of the window after the listing and after the open go to the screenshot folder.
//
//   e2e_main_window <fake_host program> <screenshot folder>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <QGuiApplication>
#include <QImage>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/message_payloads.hpp"
#include "app/view_root.hpp"
#include "toolkit/runtime.hpp"
#include "ui/palette.hpp"

namespace {

using namespace veknative;
using json = nlohmann::json;

json script() {
  json records = json::array();
  for (int i = 0; i < 6; ++i) {
    const bool user = i % 2 == 0;
    json content = json::array({{{"type", "text"}, {"text", user ? "Where is the root view drawn?" : "In view_root, every frame."}}});
    records.push_back({{"event",
                        {{"type", user ? "user/message" : "assistant/message"},
                         {"seq", i + 1},
                         {"time", 1.7e12 + i * 1000},
                         {"data", {{"message", {{"role", user ? "user" : "assistant"}, {"content", content}}}}}}}});
  }
  json follow_items = json::array({{{"type", "snapshot"},
                                    {"header", {{"title", "Root view"}, {"cwd", "/work/veknative"}}},
                                    {"cursor", 6},
                                    {"records", records},
                                    {"projections", json::object()}}});
  json workspace_items = json::array(
      {{{"type", "baseline"},
        {"value",
         {{"items", json::array({{{"workspaceId", "w1"},
                                  {"title", "veknative"},
                                  {"path", "/work/veknative"},
                                  {"sessionIds", json::array({"s-root", "s-other"})}}})}}}}});
  return {{"rpc",
           {{"session/list",
             {{"value",
               {{"items", json::array({{{"sessionId", "s-root"}, {"cwd", "/work/veknative"}},
                                       {{"sessionId", "s-other"}, {"cwd", "/work/veknative"}}})}}}}}}},
          {"streams",
           {{"session/follow", {{"items", follow_items}}}, {"workspace/follow", {{"items", workspace_items}}}}}};
}

struct FakeHostProcess {
  pid_t pid = -1;
  std::string url;
  ~FakeHostProcess() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// Starts the fake Host with the script and reads the tokened URL it prints.
bool start_fake_host(const std::string& program, const std::filesystem::path& script_file, FakeHostProcess& out) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    const std::string s = script_file.string();
    ::execl(program.c_str(), program.c_str(), "web", "--port", "0", "--script", s.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(fds[1]);
  out.pid = pid;
  FILE* in = ::fdopen(fds[0], "r");
  char line[4096];
  while (std::fgets(line, sizeof line, in)) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    if (l.rfind("http://", 0) == 0) {
      out.url = l;
      return true;
    }
  }
  return false;
}

// The probe's own message: the checks run between the App's frames.
struct Probe {
  bool operator==(const Probe&) const = default;
};
// A picture of the real window, taken by the window shell.
struct Shot {
  std::string name;
  toolkit::Screenshot picture;
  bool operator==(const Shot&) const = default;
};

toolkit::Task take(std::string name) {
  return toolkit::Task::screenshot([name](toolkit::Screenshot s) { return toolkit::Msg(Shot{name, std::move(s)}); });
}

int fail(const std::string& what) {
  std::cerr << "main window e2e: " << what << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_main_window <fake_host> <screenshot folder>");
  const std::filesystem::path shots = argv[2];
  std::filesystem::create_directories(shots);
  const auto root = std::filesystem::temp_directory_path() / ("vek-main-window-e2e-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  {
    std::ofstream(root / "script.json") << script().dump();
  }
  FakeHostProcess fake;
  if (!start_fake_host(argv[1], root / "script.json", fake)) return fail("the fake Host did not start");
  auto endpoint = vek::wire::parse_host_url(fake.url);
  if (!endpoint) return fail("the fake Host printed no usable URL: " + fake.url);

  QGuiApplication qapp(argc, argv);
  app::AppEnvironment env;
  env.config_root = root / "config";
  env.preferences = startup::default_preferences();
  env.queue_database = root / "queued-prompts.db";
  env.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  app::AppInputs inputs;
  inputs.host_endpoint = *endpoint;
  inputs.window_width = 1280;
  inputs.window_height = 820;
  auto [created, boot] = app::App::create(inputs, std::move(env));
  app::App& a = *created;
  a.root_view = app::view_root;

  // Checks in order: connected and listed, then the session opened and its transcript shown.
  int step = 0;
  int result = 1;
  std::string last_failure = "timed out before the window connected";
  const auto started = std::chrono::steady_clock::now();
  auto save = [&](const Shot& shot) {
    const auto& pic = shot.picture;
    if (pic.width <= 0 || pic.height <= 0) return;
    QImage image(pic.rgba.data(), pic.width, pic.height, pic.width * 4, QImage::Format_RGBA8888);
    image.save(QString::fromStdString((shots / shot.name).string()));
  };

  toolkit::Program program = toolkit::program_of(a);
  auto app_update = program.update;
  program.update = [&](toolkit::Msg m) -> toolkit::Task {
    if (auto* shot = m.get<Shot>()) {
      save(*shot);
      if (step == 2) return toolkit::Task::exit();
      return {};
    }
    if (!m.get<Probe>()) return app_update(std::move(m));
    const auto& model = a.session_model;
    if (std::chrono::steady_clock::now() - started > std::chrono::seconds(40)) {
      std::cerr << "main window e2e: " << last_failure << "\n";
      return toolkit::Task::exit();
    }
    if (step >= 2) return {};
    if (step == 0) {
      if (model.connection != 1 || model.sessions.size() < 2 || model.workspaces.empty()) return {};
      if (model.workspaces.front().title != "veknative") {
        last_failure = "the workspace list is wrong";
        return {};
      }
      step = 1;
      last_failure = "the session did not open";
      return toolkit::Task::batch({take("main_window_listed.png"), app_update(toolkit::Msg(app::msg::SessionOpen("s-root")))});
    }
    if (step == 1) {
      if (!model.open_session || model.open_session->session_id != "s-root" || model.open_session->events.size() < 6)
        return {};
      if (model.selected_session_id != "s-root") {
        last_failure = "another session is selected";
        return {};
      }
      result = 0;
      step = 2;
      return take("main_window_open_session.png");
    }
    return {};
  };
  auto app_subscription = program.subscription;
  program.subscription = [app_subscription] {
    return toolkit::Subscription::batch(
        {app_subscription(), toolkit::Subscription::every(std::chrono::milliseconds(100), toolkit::Msg(Probe{}))});
  };

  // The window itself: the toolkit's own shell, as the program opens it.
  toolkit::Settings settings;
  settings.title = "VEKNative";
  settings.size = {1280, 820};
  settings.decorations = false;
  const std::string error = toolkit::run(settings, program, std::move(boot));
  if (!error.empty()) return fail("the window did not run: " + error);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  if (result != 0) return fail(last_failure);
  std::cout << "main window e2e: connected, listed 2 sessions in 1 workspace, opened s-root\n";
  return 0;
}
