// What the walks that share a project share: a real git repository for the project, the fake
// Host's script of its one workspace and session, and the sharing panel's messages fed to the
// window.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/collab/state.hpp"
#include "app/kit/view_parts.hpp"
#include "app/window/view_root.hpp"
#include "base/process.hpp"
#include "e2e/support/boot_window.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/window_clicks.hpp"
#include "fake_server.hpp"
#include "fakes/fake_host.hpp"
#include "setup/app.hpp"
#include "startup/cli.hpp"
#include "toolkit/runtime/task.hpp"
#include "windowed/app_window.hpp"

namespace veknative::e2e {

// A message handed to the window's update as if a control had sent it.
inline toolkit::Task send_message(app::Message m) { return toolkit::Task::done(app::root::M(std::move(m))); }
inline toolkit::Task share_panel(app::CollabPanelMsg::Kind k, std::string text = {}, std::uint8_t a = 0) {
  return send_message(app::msg::CollabPanel(app::CollabPanelMsg::of(k, std::move(text), a)));
}

// Runs the shell `command` in `dir`, its output dropped; true when it succeeded.
inline bool shell_in(const std::filesystem::path& dir, const std::string& command) {
  const std::string full = "cd '" + dir.string() + "' && (" + command + ") >/dev/null 2>&1";
  return std::system(full.c_str()) == 0;
}

// A git repository at `repo` holding notes.txt in one commit: the project the walks share.
inline bool make_notes_repository(const std::filesystem::path& repo) {
  std::filesystem::create_directories(repo);
  return shell_in(repo, "git init -q -b main && echo one > notes.txt && git add notes.txt && "
                        "git -c user.name=Owner -c user.email=owner@example.invalid commit -qm 'first notes'");
}

// The fake Host's script: workspace "w1" at `repo` with the session "s-notes" (a two-line chat),
// whose fork is "room-notes"; commands are matched.
inline nlohmann::json notes_workspace_script(const std::string& repo) {
  using json = nlohmann::json;
  const json follow_items = snapshot_items("Notes", repo, chat_records({"Tidy the notes.", "The notes are tidy."}));
  const json workspace_items = json::array(
      {{{"type", "baseline"},
        {"value",
         {{"items", json::array({{{"workspaceId", "w1"}, {"title", "notes"}, {"path", repo}, {"sessionIds", json::array({"s-notes"})}}})}}}}});
  return {{"rpc",
           {{"session/list", {{"value", {{"items", json::array({{{"sessionId", "s-notes"}, {"cwd", repo}}})}}}}},
            {"session/fork", {{"value", {{"sessionId", "room-notes"}}}}},
            {"commands/execute", {{"value", {{"matched", true}}}}}}},
          {"streams", {{"session/follow", {{"items", follow_items}}}, {"workspace/follow", {{"items", workspace_items}}}}}};
}

// The sharing panel open in the window, or null.
inline const app::SharePanelState* open_share_panel(const app::App& a) {
  return a.collab_panel.panel ? &*a.collab_panel.panel : nullptr;
}

// The window connected, with the workspace listed and the notes session open.
inline bool notes_session_open(const app::App& a) {
  return a.session_model.connection == model::Connection::Connected && !a.session_model.workspaces.empty() &&
         a.session_model.selected_session_id == std::optional<std::string>("s-notes");
}

// The room of workspace "w1" is live and its open panel shows the invite link with its passcode and
// the link's QR code; `open` is the panel then (or null).
inline bool notes_room_live(const app::App& a, const app::SharePanelState*& open) {
  open = open_share_panel(a);
  const auto room = a.services.collab->room_for_workspace("w1");
  return open && open->phase == app::SharePanelPhase::Sharing && open->invite_link && open->passcode && open->qr &&
         open->qr_link == *open->invite_link && room && room->state == app::CollabRoomInfo::State::Live;
}

// The stages that start sharing the notes workspace read-write on an isolated branch: the window
// connected with the session open (so that sharing forks it rather than starting the room
// afresh), the workspace's sharing panel opened, the choices made and its Start button clicked
// (`before_picture`, when not empty, pictures the panel before the click).
inline std::vector<Stage> start_sharing_notes(app::App& a, std::string before_picture) {
  using Kind = app::CollabPanelMsg::Kind;
  return {
      {"", "the window did not connect, list the workspace and open the session",
       [&a] { return notes_session_open(a); },
       [](std::string&) { return share_panel(Kind::ShareWorkspace, "w1"); }},
      {"", "the workspace's sharing panel did not open",
       [&a] {
         const auto* open = open_share_panel(a);
         return open && open->phase == app::SharePanelPhase::NotShared;
       },
       [](std::string&) { return toolkit::Task::batch({share_panel(Kind::SetTier, {}, 1), share_panel(Kind::SetIsolation, {}, 1)}); }},
      {std::move(before_picture), "the panel did not take read-write and the isolated branch",
       [&a] {
         const auto* open = open_share_panel(a);
         return open && open->write && open->isolate;
       },
       click_on(a, [](const app::Message& m) {
         return m.kind() == app::kind::CollabPanel && m.get<app::kind::CollabPanel>().kind == Kind::StartSharing;
       }, [] { return QRect(0, 0, 1280, 820); }, "Start button of the sharing panel", 6)},
  };
}

// The Host enters the worktree it is named: .agents/worktrees/<name> of `repo`, on the branch
// vek/collab/<name>.
inline fakes::RpcReply enter_worktree_reply(const std::filesystem::path& repo, const nlohmann::json& args) {
  const std::string name = args.value("name", "");
  return fakes::RpcReply::ok({{"path", (repo / ".agents" / "worktrees" / name).string()}, {"branch", "vek/collab/" + name}});
}

// The guest server of `home`'s program on loopback only, on `port`: the settings file the
// collaboration settings page writes.
inline void serve_guests_on_loopback(const LauncherHome& home, std::uint16_t port) {
  std::filesystem::create_directories(home.config() / "veknative");
  std::ofstream(home.config() / "veknative" / "collab.json") << nlohmann::json{{"lan", {{"bind", "127.0.0.1"}, {"port", port}}}}.dump();
}

// A program's standard output, or "" when it did not run or failed (with its error stream in `why`).
inline std::string output_of(const std::string& program, std::vector<std::string> args, std::string* why = nullptr) {
  base::ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  auto out = base::run_process(spec, std::chrono::seconds(20));
  if (!out || base::exit_code_of(out->status) != 0) {
    if (why) *why = out ? out->err : std::string("it did not start");
    return {};
  }
  return out->out;
}

// Asks for the guest page as a guest's browser does (the invite link sets the guest's cookie and
// sends it on): empty when `link` answered with a page, else what came instead.
inline std::string guest_page_problem(const std::string& link) {
  std::string why;
  const std::string page = output_of("curl", {"-sS", "-L", "-b", "/dev/null", "--max-time", "10", "--noproxy", "*", link}, &why);
  if (page.find("<html") != std::string::npos || page.find("<!doctype") != std::string::npos ||
      page.find("<!DOCTYPE") != std::string::npos)
    return {};
  return page.substr(0, 600) + why;
}

// Makes the launcher's home for a walk that runs this program again to share a project, its guest
// server on loopback on a free port (`guest_port`), and finds this program (`program`): empty, or
// what went wrong.
inline std::string prepare_sharing_launch(const LauncherHome& home, std::uint16_t& guest_port, std::string& program) {
  home.create();
  guest_port = vektest::free_loopback_port(SOCK_STREAM);
  if (!guest_port) return "no free loopback port";
  serve_guests_on_loopback(home, guest_port);
  program = own_program();
  return program.empty() ? "this program's own path is unknown" : "";
}

}  // namespace veknative::e2e
