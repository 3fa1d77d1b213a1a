// Casting from a real window under the virtual X server, the program started as a desktop launcher
// does (this program again, under the launcher's environment), against the fake Host run here. The
// cast centre opens from its menu command; the conversation is cast to this computer, which starts
// a real receiver process (the program in display mode) that adopts the session; the remote card
// shows the session, a click on its "›" chip turns the page (the receiver follows), a drag on its
// canvas in annotate mode stores a stroke for that page, and its End ends the cast. Pictures of the cast centre in both languages and both appearances, before and
// while casting, go to artefacts/cast-walk.
//
//   e2e_walks cast_walk <fake_host program> <screenshot folder>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#include <nlohmann/json.hpp>

#include "app/core/apps_page.hpp"
#include "app/app.hpp"
#include "app/apps/state.hpp"
#include "app/cast/messages.hpp"
#include "app/cast/state.hpp"
#include "app/cast/payloads.hpp"
#include "app/kit/view_parts.hpp"
#include "app/window/state.hpp"
#include "cast/annotation.hpp"
#include "cast/display.hpp"
#include "cast/session_store.hpp"
#include "e2e/support/boot_window.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_clicks.hpp"
#include "fakes/fake_host.hpp"

namespace cast_walk {

namespace {

using namespace veknative;
using json = nlohmann::json;
namespace fs = std::filesystem;

int fail(const std::string& what) { return e2e::fail("cast_walk", what); }

toolkit::Task send(app::Message m) { return toolkit::Task::done(app::root::M(std::move(m))); }

// A conversation long enough for a document of several pages.
json script(const std::string& cwd) {
  std::vector<std::string> texts;
  for (int i = 1; i <= 6; ++i) {
    texts.push_back("Question " + std::to_string(i) + ": how does the cast road work?");
    std::string reply;
    for (int j = 1; j <= 6; ++j)
      reply += "Paragraph " + std::to_string(j) + " of answer " + std::to_string(i) +
               ": the window writes the deck, records the session and starts the receiver, which adopts it.\n\n";
    texts.push_back(reply);
  }
  const json items = e2e::snapshot_items("Cast notes", cwd, e2e::user_chat_records(texts));
  return {{"rpc", {{"session/list", {{"value", {{"items", json::array({{{"sessionId", "s-cast"}, {"cwd", cwd}}})}}}}}}},
          {"streams", {{"session/follow", {{"items", items}}}}}};
}

std::optional<cast::DisplayInfo> own_display(const fs::path& cast_dir) {
  auto d = cast::find_display(cast_dir / "displays.json", cast::own_display_id());
  return d && *d ? std::optional(**d) : std::nullopt;
}

std::optional<cast::CastSession> session(const fs::path& cast_dir, const std::string& id) {
  auto s = cast::get_session(cast::session_store_in(cast_dir), id);
  return s && *s ? std::optional(**s) : std::nullopt;
}

// A press at `from`, ten moves to `to` and the release there, delivered to the window as the mouse
// events it receives from the system, once the current update is done.
void drag(QPoint from, QPoint to) {
  QTimer::singleShot(0, [from, to] {
    QWindow* w = e2e::main_window();
    if (!w) return;
    auto send = [w](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
      QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
      QGuiApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 10; ++i) send(QEvent::MouseMove, from + (to - from) * i / 10, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  });
}

int run_window(const std::string& url, const fs::path& shots, int argc, char** argv) {
  QGuiApplication qapp(argc, argv);
  e2e::BootedWindow booted = e2e::boot_main_window({"--url", url, "--session", "s-cast"});
  if (!booted.window) return fail(booted.error);
  app::App& a = booted.window->app();
  const fs::path cast_dir = a.config_root / "cast";
  std::string id;
  auto remote = [&a]() -> const app::CastRemoteView* { return a.cast.cast_remote ? &*a.cast.cast_remote : nullptr; };
  auto whole = [] { return QRect(0, 0, 1280, 860); };
  auto look = [&a](ui::UiLanguage language, bool light) {
    a.ui_language = language;
    a.appearance = light ? 1 : 0;
  };
  auto message_is = [](app::MessageKind kind) { return [kind](const app::Message& m) { return m.kind() == kind; }; };

  std::vector<e2e::Stage> stages = {
      {"", "the window did not connect and open the session",
       [&a] {
         return a.session_model.connection == model::Connection::Connected && a.session_model.selected_session_id == std::optional<std::string>("s-cast") &&
                a.session_model.open_session && !a.session_model.open_session->items.empty();
       },
       [](std::string&) { return send(app::msg::CastCentreShow()); }},
      {"cast_centre_idle_en_dark.png", "the cast centre did not open with the service's copy of the stores",
       [&a] { return a.apps.apps_page == app::AppsPage::CastCentre && a.cast.cast_snapshot && a.cast.cast_snapshot->service_available; },
       [&](std::string&) {
         look(ui::UiLanguage::Chinese, true);
         return toolkit::Task{};
       }},
      {"cast_centre_idle_zh_light.png", "the Chinese light cast centre was not drawn", [] { return true; },
       [&](std::string&) {
         look(ui::UiLanguage::English, false);
         return send(app::msg::ConversationCast());
       }},
      {"", "casting the conversation did not start a receiver that adopts the session with the remote open",
       [&] {
         if (!remote()) return false;
         id = remote()->session_id;
         auto d = own_display(cast_dir);
         auto s = session(cast_dir, id);
         return d && d->rendering_session == id && s && s->state == cast::SessionState::Casting && remote()->pages >= 2 &&
                remote()->page_image;
       },
       [](std::string&) { return toolkit::Task{}; }},
      {"cast_centre_remote_en_dark.png", "the remote card did not show page 1",
       [&] { return remote() && remote()->page == 1; },
       e2e::click_on(a, [](const app::Message& m) { return m.kind() == app::kind::CastRemotePageStep && m.get<app::kind::CastRemotePageStep>() == 1; },
                     whole, "› chip of the remote card")},
      {"", "the click on › did not turn the session to page 2",
       [&] {
         auto s = session(cast_dir, id);
         return remote() && remote()->page == 2 && s && s->page == 2;
       },
       e2e::click_on(a, [](const app::Message& m) { return m.kind() == app::kind::CastRemoteAnnotate && m.get<app::kind::CastRemoteAnnotate>(); },
                     whole, "Annotate chip of the remote card")},
      {"", "the Annotate chip did not turn the canvas to drawing", [&] { return remote() && remote()->annotating; },
       [&](std::string& error) {
         auto at = e2e::find_point(a, message_is(app::kind::CastRemoteInk), QRect(640, 300, 300, 160), 12);
         if (!at) error = "found no page canvas that draws in the remote card";
         else drag(*at, *at + QPoint(180, 60));
         return toolkit::Task{};
       }},
      {"", "the stroke drawn on the canvas was not stored for page 2 and shown",
       [&] {
         auto stored = cast::list_strokes(cast_dir / "annotations.json", id, 2);
         return remote() && remote()->strokes.size() == 1 && remote()->ink.empty() && stored && stored->size() == 1 &&
                stored->front().points.size() >= 5;
       },
       [&](std::string&) {
         look(ui::UiLanguage::Chinese, false);
         return toolkit::Task{};
       }},
  };
  // The remote in the other three looks, then back to English and dark.
  const std::vector<std::pair<ui::UiLanguage, bool>> looks = {
      {ui::UiLanguage::Chinese, false}, {ui::UiLanguage::English, true}, {ui::UiLanguage::Chinese, true}};
  for (std::size_t i = 0; i < looks.size(); ++i) {
    const auto [language, light] = looks[i];
    const auto next = i + 1 < looks.size() ? looks[i + 1] : std::pair{ui::UiLanguage::English, false};
    stages.push_back({std::string("cast_centre_remote_") + (language == ui::UiLanguage::Chinese ? "zh" : "en") + (light ? "_light" : "_dark") + ".png",
                      "the remote was not drawn in another look", [] { return true; },
                      [&look, next](std::string&) {
                        look(next.first, next.second);
                        return toolkit::Task{};
                      }});
  }
  std::vector<e2e::Stage> ending = {
      {"", "the English dark remote did not come back", [&] { return remote() != nullptr; },
       e2e::click_on(a, message_is(app::kind::CastRemoteEnd), whole, "End chip of the remote card")},
      {"", "End did not end the cast and close the remote",
       [&] {
         auto s = session(cast_dir, id);
         return !remote() && s && s->state == cast::SessionState::Ended && a.cast.cast_snapshot &&
                a.cast.cast_snapshot->sessions.empty();
       },
       [](std::string&) { return toolkit::Task{}; }},
      {"cast_centre_ended_en_dark.png", "the receiver did not leave the ended session, or its display still shows as casting",
       [&] {
         auto d = own_display(cast_dir);
         const auto& shown = a.cast.cast_snapshot->displays;
         return d && !d->rendering_session && !d->current_session && !d->busy && !shown.empty() && !shown.front().busy;
       },
       [](std::string&) { return toolkit::Task{}; }},
  };
  for (auto& stage : ending) stages.push_back(std::move(stage));
  e2e::StageWalk walk(std::move(stages), shots, std::chrono::seconds(45));
  const toolkit::Size size{a.window_size.width, a.window_size.height};
  if (const std::string failure = e2e::run_walk(toolkit::program_of(a), std::move(booted.handed->start_task), walk, size); !failure.empty())
    return fail(failure + (a.window.notice_line ? " (the notice line said: " + a.window.notice_line->render(a.ui_language) + ")" : "") +
                " (connection " + std::to_string(static_cast<int>(a.session_model.connection)) + ", items " +
                std::to_string(a.session_model.open_session ? a.session_model.open_session->items.size() : 0) + ")");
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks cast_walk <fake_host> <screenshot folder>");
  if (argc >= 5 && std::string(argv[3]) == "run") return run_window(argv[4], argv[2], argc, argv);
  const fs::path shots = fs::absolute(fs::path(argv[2]).parent_path() / "cast-walk");
  fs::create_directories(shots);
  const fs::path root = e2e::walk_root("cast-walk");
  fs::remove_all(root);
  fs::create_directories(root / "project");

  fakes::FakeHost host;
  if (auto bad = host.load_script(script((root / "project").string()))) return fail("the fake Host's script was refused: " + *bad);
  e2e::LauncherHome home{root / "launcher"};
  home.create();

  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return fail("this program's own path is unknown");
  const std::string program(self, static_cast<std::size_t>(n));
  const int code = e2e::run_as_launcher(program, {"cast_walk", argv[1], shots.string(), "run", host.url()}, home);
  if (code != 0) return fail("the window's run ended with " + std::to_string(code));
  // The window's end took its receiver with it: no process of the program shows the display.
  const fs::path cast_dir = home.config() / "veknative" / "cast";
  if (!fs::exists(cast_dir / "sessions.json")) return fail("no cast session was recorded under the launcher's configuration");
  std::error_code ec;
  fs::remove_all(root, ec);
  std::cout << "cast_walk e2e: started as a launcher does, the cast centre opened, the conversation cast to this "
               "computer started a receiver that adopted it, the remote turned the page with a click and ended the cast\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("cast_walk", run);

}  // namespace cast_walk
