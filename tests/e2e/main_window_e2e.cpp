// The main window in a real window under the virtual X server, against the fake Host program: it
// connects and lists the workspaces and the sessions; then, by pointer input sent to the window,
// it opens a session, opens and closes its row menu, the permission picker and the View menu of
// the title bar, then right-clicks the other session's row and renames it from that menu, taking a
// screenshot of each. At the end the fake Host's record must hold the
// session's follow stream and the permission catalogue request that the clicks caused.
//
//   e2e_walks main_window <fake_host program> <screenshot folder>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/sessions/state.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/pickers/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/window/messages.hpp"
#include "app/window/view_root.hpp"
#include "vek/wire/titles.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/palette_fwd.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/window_clicks.hpp"
#include "e2e/support/walks.hpp"

namespace main_window_walk {

namespace {

using namespace veknative;
using json = nlohmann::json;

json script() {
  std::vector<std::string> texts;
  for (int i = 0; i < 3; ++i) texts.insert(texts.end(), {"Where is the root view drawn?", "In view_root, every frame."});
  const json follow_items = e2e::snapshot_items("Root view", "/work/veknative", e2e::chat_records(texts));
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

int fail(const std::string& what) { return e2e::fail("main window", what); }

// A move to `at` and a right click there, delivered to the window as the system would.
// The session whose row menu is open, or none.
std::optional<std::string> session_menu_of(const app::App& a) {
  const auto* menu = app::overlay_as<app::overlay::SessionMenu>(a.overlay);
  return menu ? std::optional<std::string>(menu->id) : std::nullopt;
}

void right_click(QPoint at) {
  QTimer::singleShot(0, [at] {
    QWindow* w = e2e::main_window();
    if (!w) return;
    const QPointF local(at), global(w->mapToGlobal(at));
    QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QGuiApplication::sendEvent(w, &move);
    QGuiApplication::sendEvent(w, &press);
    QGuiApplication::sendEvent(w, &release);
  });
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks main_window <fake_host> <screenshot folder>");
  const std::filesystem::path shots = argv[2];
  std::filesystem::create_directories(shots);
  e2e::WalkHost host;
  if (const std::string failure = e2e::start_walk_host("main-window", argv[1], script(), host); !failure.empty()) return fail(failure);
  const auto& root = host.root;
  const auto& record_file = host.record_file;
  auto& fake = host.fake;
  const auto& endpoint = host.endpoint;

  QGuiApplication qapp(argc, argv);
  auto [created, boot] = e2e::create_walk_app(e2e::walk_inputs(*endpoint), root);
  app::App& a = *created;

  using K = app::MessageKind;
  const auto kind_is = [](K kind) { return [kind](const app::Message& m) { return m.kind() == kind; }; };
  // The composer sits at the bottom of the session area: searching only there keeps the scan
  // short (a whole-window scan takes over a minute in a sanitizer build).
  const QRect sidebar(12, 45, 260, 500), composer(280, 600, 988, 208), title_bar(12, 12, 600, 30);
  const QPoint empty_body(760, 300);  // the transcript, clear of every popover opened here

  // The stages in order: each waits until the App record is ready, takes a picture when it has a
  // name, and then clicks the next control. A control is found where the window draws it.
  auto click_on = [&a](e2e::MessageTest wanted, QRect area, std::string what) {
    return e2e::click_on(a, std::move(wanted), [area] { return area; }, std::move(what));
  };
  auto click_at = [](QPoint at) {
    return [at](std::string&) -> toolkit::Task {
      e2e::click(at);
      return {};
    };
  };
  const std::vector<e2e::Stage> stages = {
      {"main_window_listed.png", "the window did not connect and list the workspace",
       [&] {
         const auto& m = a.session_model;
         return m.connection == model::Connection::Connected && m.sessions.size() >= 2 && !m.workspaces.empty() &&
                m.workspaces.front().title == "veknative";
       },
       click_on([](const app::Message& m) { return m.kind() == app::kind::SessionOpen && m.get<app::kind::SessionOpen>() == "s-root"; },
                sidebar, "row of session s-root")},
      {"main_window_open_session.png", "the session did not open under the pointer",
       [&] {
         const auto& m = a.session_model;
         return m.open_session && m.open_session->session_id == "s-root" && m.open_session->events.size() >= 6 &&
                m.selected_session_id == "s-root" && a.sessions.hovered_session == "s-root";
       },
       click_on([](const app::Message& m) { return m.kind() == app::kind::SessionMenuOpen && m.get<app::kind::SessionMenuOpen>() == "s-root"; },
                sidebar, "menu button on the row of s-root")},
      {"main_window_session_menu.png", "the session row menu did not open",
       [&] { return session_menu_of(a) == "s-root"; }, click_at(empty_body)},
      {"", "the session row menu did not close", [&] { return !session_menu_of(a); },
       click_on(kind_is(app::kind::PermissionPickerToggle), composer, "permission button")},
      {"main_window_permission_picker.png", "the permission picker did not open", [&] { return app::overlay_is<app::overlay::PermissionPicker>(a.overlay); },
       click_at(empty_body)},
      {"", "the permission picker did not close", [&] { return !app::overlay_is<app::overlay::PermissionPicker>(a.overlay); },
       click_on([](const app::Message& m) { return m.kind() == app::kind::MenuToggle && m.get<app::kind::MenuToggle>() == 2; }, title_bar,
                "View menu title")},
      {"main_window_view_menu.png", "the View menu did not open", [&] { return app::open_title_menu(a.overlay) == 2; }, click_at(empty_body)},
      // A right click on the other session's row opens that row's menu, whose Rename opens the
      // rename bar for that session.
      {"", "the View menu did not close", [&] { return app::open_title_menu(a.overlay) == 255; },
       [&a, sidebar](std::string& error) -> toolkit::Task {
         const auto row = [](const app::Message& m) { return m.kind() == app::kind::SessionOpen && m.get<app::kind::SessionOpen>() == "s-other"; };
         if (auto at = e2e::find_point(a, row, sidebar, 4))
           right_click(*at);
         else
           error = "found no row of session s-other in the window";
         return {};
       }},
      {"main_window_row_right_click.png", "a right click on the row of s-other did not open its menu",
       [&] { return session_menu_of(a) == "s-other"; },
       click_on(kind_is(app::kind::RenameStart), QRect(12, 45, 700, 500), "Rename in the row menu")},
      {"main_window_rename_from_menu.png", "Rename in the row menu did not open the rename bar for s-other",
       [&] {
         const auto& m = a.session_model;
         const auto other = std::find_if(m.sessions.begin(), m.sessions.end(), [](const auto& s) { return s.session_id == "s-other"; });
         return app::open_dialog(a.overlay) == app::DialogKind::SessionRename && m.selected_session_id == "s-other" && !session_menu_of(a) && other != m.sessions.end() &&
                // the title as the sidebar shows it, in the window's language
                a.sessions.session_rename_text ==
                    app::localized_session_title(a.ui_language, "s-other", vek::wire::title_from_values(*other));
       },
       [](std::string&) { return toolkit::Task{}; }},
  };

  toolkit::Program program = toolkit::program_of(a);
  e2e::StageWalk walk(stages, shots, std::chrono::seconds(60));
  if (const std::string failure = e2e::run_walk(program, std::move(boot), walk, {1280, 820}); !failure.empty())
    return fail(failure);

  // What the clicks asked of the Host.
  json record;
  if (const std::string failure = e2e::stop_and_read_record(fake, record_file, record); !failure.empty()) return fail(failure);
  bool followed = false, catalogue = false;
  for (const auto& f : record.value("frames", json::array())) {
    const std::string text = f.value("frame", json()).dump();
    if (text.find("session/follow") != std::string::npos && text.find("s-root") != std::string::npos) followed = true;
  }
  for (const auto& r : record.value("requests", json::array()))
    if (r.value("target", std::string()).find("permissionPresets/catalog") != std::string::npos) catalogue = true;
  if (!followed) return fail("the fake Host never saw the follow stream of s-root");
  if (!catalogue) return fail("the fake Host never saw the permission catalogue request");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  std::cout << "main window e2e: connected, listed 2 sessions in 1 workspace; by clicks opened s-root, its row menu, "
               "the permission picker and the View menu, and renamed s-other from its row's right-click menu\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("main_window", run);

}  // namespace main_window_walk
