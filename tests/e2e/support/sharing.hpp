// What the walks that share a project share: a real git repository for the project, the fake
// Host's script of its one workspace and session, and the sharing panel's messages fed to the
// window.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/collab/state.hpp"
#include "app/core/message_payloads.hpp"
#include "app/window/view_root.hpp"
#include "e2e/support/e2e_support.hpp"
#include "toolkit/task.hpp"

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

}  // namespace veknative::e2e
