// This computer's screen under a real window and real receivers, the program started as a desktop
// launcher does, against the fake Host run here. A grant for this computer's display opens one
// receiver (the program in display mode) that waits for the guest; casting the conversation goes
// into that same receiver, no second process; Escape on the receiver gives the screen back: the
// cast ends and the receiver is gone, and the grant does not bring it back. A new grant opens one
// again and its revoke closes it within a second; a cast without a grant is closed by End within
// a second. The screen with the receiver and its close button goes to artefacts/cast-screen.
//
//   e2e_walks cast_screen <fake_host program> <screenshot folder>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <nlohmann/json.hpp>

#include "app/core/apps_page.hpp"
#include "app/app.hpp"
#include "app/apps/state.hpp"
#include "app/cast/messages.hpp"
#include "app/cast/state.hpp"
#include "app/guest_room/messages.hpp"
#include "base/process.hpp"
#include "cast/display.hpp"
#include "cast/grant.hpp"
#include "cast/session_store.hpp"
#include "e2e/support/boot_window.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/sharing.hpp"
#include "e2e/support/walks.hpp"
#include "fakes/fake_host.hpp"

namespace cast_screen {

namespace {

using namespace veknative;
using json = nlohmann::json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int fail(const std::string& what) { return e2e::fail("cast_screen", what); }

toolkit::Task send(app::Message m) { return toolkit::Task::done(app::root::M(std::move(m))); }

json script(const std::string& cwd) {
  std::vector<std::string> texts;
  for (int i = 1; i <= 3; ++i) {
    texts.push_back("Question " + std::to_string(i) + ": what does the screen show?");
    texts.push_back("Answer " + std::to_string(i) + ": the cast of this conversation, page by page.");
  }
  const json items = e2e::snapshot_items("Screen notes", cwd, e2e::user_chat_records(texts));
  return {{"rpc", {{"session/list", {{"value", {{"items", json::array({{{"sessionId", "s-screen"}, {"cwd", cwd}}})}}}}}}},
          {"streams", {{"session/follow", {{"items", items}}}}}};
}

std::string run(std::vector<std::string> argv) {
  base::ProcessSpec spec;
  spec.program = argv.front();
  spec.args.assign(argv.begin() + 1, argv.end());
  auto out = base::run_process(spec, std::chrono::seconds(20));
  return out ? out->out : std::string();
}

// The parent of process `pid` (0 when it cannot be read).
long parent_of(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  char state = 0;
  long parent = 0;
  rest >> state >> parent;
  return parent;
}

// Whether this walk started process `pid` (directly or through its children): other tests of the
// suite may show receivers for this computer's display at the same time.
bool started_here(long pid) {
  const long self = ::getpid();
  for (int depth = 0; pid > 1 && depth < 16; ++depth) {
    pid = parent_of(pid);
    if (pid == self) return true;
  }
  return false;
}

// The receiver processes that show `display`: every process this walk started whose command line
// is the display mode for that display id.
int receivers(const std::string& display) {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    bool mode = false, shows = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      mode = mode || args[i] == "--display";
      shows = shows || (args[i] == "--display-id" && i + 1 < args.size() && args[i + 1] == display);
    }
    // A process that ended but is not reaped yet shows no window.
    std::ifstream stat(entry.path() / "stat");
    std::string state_line;
    std::getline(stat, state_line);
    const auto close = state_line.rfind(')');
    const bool zombie = close != std::string::npos && close + 2 < state_line.size() && state_line[close + 2] == 'Z';
    if (mode && shows && !zombie && started_here(std::stol(pid))) ++count;
  }
  return count;
}

std::string receiver_window() {
  std::istringstream in(run({"xdotool", "search", "--name", "^VEK Cast$"}));
  std::string id;
  in >> id;
  return id;
}

void picture_screen(const fs::path& shots, const std::string& name) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) (void)screen->grabWindow(0).toImage().save(QString::fromStdString((shots / name).string()));
}

std::optional<cast::CastSession> session(const fs::path& cast_dir, const std::string& id) {
  auto s = cast::get_session(cast::session_store_in(cast_dir), id);
  return s && *s ? std::optional(**s) : std::nullopt;
}

std::optional<cast::DisplayInfo> own_display(const fs::path& cast_dir) {
  auto d = cast::find_display(cast_dir / "displays.json", cast::own_display_id());
  return d && *d ? std::optional(**d) : std::nullopt;
}

int run_window(const std::string& url, const fs::path& shots, int argc, char** argv) {
  QGuiApplication qapp(argc, argv);
  e2e::BootedWindow booted = e2e::boot_main_window({"--url", url, "--session", "s-screen"});
  if (!booted.window) return fail(booted.error);
  app::App& a = booted.window->app();
  const fs::path cast_dir = a.config_root / "cast";
  const std::string local = cast::own_display_id();
  std::string id;
  Clock::time_point mark;
  std::string slow;
  auto remote = [&a]() -> const app::CastRemoteView* { return a.cast.cast_remote ? &*a.cast.cast_remote : nullptr; };
  // Every grant of this display revoked, as the cast centre's Revoke does.
  auto revoke_all = [&] {
    std::vector<toolkit::Task> tasks;
    if (auto grants = cast::list_grants(cast_dir / "grants.json"))
      for (const auto& g : *grants) tasks.push_back(send(app::msg::CastGrantRevoke(g.id)));
    mark = Clock::now();
    return toolkit::Task::batch(std::move(tasks));
  };
  // Gone within a second of `mark`.
  auto gone_in_time = [&](const char* what) {
    if (receivers(local) != 0) return false;
    if (Clock::now() - mark > std::chrono::milliseconds(1500)) slow = what;
    return true;
  };

  std::vector<e2e::Stage> stages = {
      {"", "the window did not connect and open the session",
       [&a] { return a.session_model.connection == model::Connection::Connected && a.session_model.open_session && !a.session_model.open_session->items.empty(); },
       [](std::string&) { return send(app::msg::CastCentreShow()); }},
      {"", "the cast centre did not open with the service's copy of the stores",
       [&a] { return a.apps.apps_page == app::AppsPage::CastCentre && a.cast.cast_snapshot && a.cast.cast_snapshot->service_available; },
       [&](std::string&) { return send(app::msg::CastGrantOpen(local)); }},
      {"", "the grant for this computer's display did not open one receiver window",
       [&] { return receivers(local) == 1 && !receiver_window().empty(); },
       [&](std::string&) {
         picture_screen(shots, "receiver_waiting_for_the_grant.png");
         return send(app::msg::ConversationCast());
       }},
      {"", "casting the conversation did not go into the receiver already on the screen",
       [&] {
         if (!remote()) return false;
         id = remote()->session_id;
         auto s = session(cast_dir, id);
         auto d = own_display(cast_dir);
         return s && s->state == cast::SessionState::Casting && d && d->rendering_session == id;
       },
       [&](std::string& error) {
         if (receivers(local) != 1) error = "casting started a second receiver for the same display";
         picture_screen(shots, "receiver_casting_with_close.png");
         const std::string window = receiver_window();
         if (window.empty()) error = "the receiver's window was not found";
         else {
           run({"xdotool", "key", "--window", window, "Escape"});
           // The receiver is gone on the press, and xdotool, finding its window gone, may never
           // send the release: the server would then repeat a held Escape into the next receiver
           // that takes the focus, which closes at once. A keyboard lets go of its keys.
           run({"xdotool", "keyup", "Escape"});
         }
         mark = Clock::now();
         return toolkit::Task{};
       }},
      {"", "Escape on the receiver did not end the cast and give the screen back",
       [&] {
         auto s = session(cast_dir, id);
         return receivers(local) == 0 && s && s->state == cast::SessionState::Ended;
       },
       [&](std::string&) {
         mark = Clock::now();
         return send(app::msg::CastCentreShow());
       }},
      {"", "the cast centre still showed the ended cast",
       [&] { return !remote() && Clock::now() - mark > std::chrono::milliseconds(2500); },
       [&](std::string& error) {
         if (receivers(local) != 0) error = "the grant opened the closed receiver again";
         return send(app::msg::CastGrantOpen(local));
       }},
      {"", "a new grant did not open the receiver again", [&] { return receivers(local) == 1; },
       [&](std::string&) { return revoke_all(); }},
      {"", "revoking the grant did not close the receiver", [&] { return gone_in_time("revoking the grant"); },
       [&](std::string& error) {
         if (!slow.empty()) error = "the receiver stayed more than a second after " + slow;
         return send(app::msg::ConversationCast());
       }},
      {"", "casting without a grant did not open a receiver that shows the cast",
       [&] {
         if (!remote() || remote()->session_id == id) return false;
         auto d = own_display(cast_dir);
         return receivers(local) == 1 && d && d->rendering_session == remote()->session_id;
       },
       [&](std::string&) {
         mark = Clock::now();
         return send(app::msg::CastRemoteEnd());
       }},
      {"", "End did not close the receiver", [&] { return gone_in_time("End"); },
       [&](std::string& error) {
         if (!slow.empty()) error = "the receiver stayed more than a second after " + slow;
         return toolkit::Task{};
       }},
  };
  e2e::StageWalk walk(std::move(stages), shots, std::chrono::seconds(45));
  const toolkit::Size size{a.window_size.width, a.window_size.height};
  if (const std::string failure = e2e::run_walk(toolkit::program_of(a), std::move(booted.handed->start_task), walk, size); !failure.empty())
    return fail(failure + " (receivers now: " + std::to_string(receivers(local)) + ")");
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks cast_screen <fake_host> <screenshot folder>");
  if (argc >= 5 && std::string(argv[3]) == "run") return run_window(argv[4], argv[2], argc, argv);
  const fs::path shots = fs::absolute(fs::path(argv[2]).parent_path() / "cast-screen");
  fs::create_directories(shots);
  const fs::path root = e2e::walk_root("cast-screen");
  fs::remove_all(root);
  fs::create_directories(root / "project");

  fakes::FakeHost host;
  if (auto bad = host.load_script(script((root / "project").string()))) return fail("the fake Host's script was refused: " + *bad);
  e2e::LauncherHome home{root / "launcher"};
  home.create();

  const std::string program = e2e::own_program();
  if (program.empty()) return fail("this program's own path is unknown");
  const int code = e2e::run_as_launcher(program, {"cast_screen", argv[1], shots.string(), "run", host.url()}, home);
  if (code != 0) return fail("the window's run ended with " + std::to_string(code));
  std::error_code ec;
  fs::remove_all(root, ec);
  std::cout << "cast_screen e2e: started as a launcher does, a grant opened one receiver, the conversation's cast went "
               "into it, Escape ended the cast and closed it for good, a revoke and an End each closed it within a second\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("cast_screen", run);

}  // namespace cast_screen
