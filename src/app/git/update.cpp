// Handlers of the branch panel: opening it on the working folder's branches and closing it.
#include "app/git/update.hpp"

#include <algorithm>

#include "app/core/message_payloads.hpp"
#include "app/core/services.hpp"
#include "app/core/shared_helpers.hpp"
#include "ui/texts.hpp"

namespace veknative::app::git {

namespace {

// The branch list of the panel's folder, sorted by bytes with the current branch first, or the
// notice that stands in for it.
void list_local_branches(GitSlice& g, Context& ctx) {
  const bool zh = ctx.facts.zh;
  g.branch_list.clear();
  if (!g.git_workdir) {
    g.branch_list_error = std::string(ui::ui_text(zh, ui::UiTextKey::NoGitWorkspaceSession));
    return;
  }
  auto output = ctx.services.git->local_branch_names(*g.git_workdir);
  if (!output) {
    g.branch_list_error = output.error();
    return;
  }
  std::vector<std::string> names;
  std::string_view rest = *output;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string name = trim_ascii_space(rest.substr(0, end));
    if (!name.empty()) names.push_back(std::move(name));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  std::stable_sort(names.begin(), names.end());
  if (names.empty()) {
    g.branch_list_error = std::string(ui::ui_text(zh, ui::UiTextKey::NoLocalBranches));
    return;
  }
  auto current = std::find(names.begin(), names.end(), g.current_branch_text);
  if (current != names.end()) std::rotate(names.begin(), current, current + 1);
  g.branch_list = std::move(names);
  g.branch_list_error.reset();
}

}  // namespace

void close_branch_panel(GitSlice& g) {
  g.branch_panel_open = 0;
  g.branch_list.clear();
  g.branch_list_error.reset();
  g.git_workdir.reset();
  g.branch_delete_pending.reset();
  g.branch_notice.reset();
  g.push_summary.reset();
  g.new_branch_input_open = false;
  g.new_branch_name.clear();
}

Task branch_panel_toggle(GitSlice& g, Context& ctx, Message&) {
  if (g.branch_panel_open) {
    close_branch_panel(g);
    return Task::none();
  }
  const std::optional<std::string> folder = ctx.ask.working_folder();
  if (folder) {
    if (auto branch = ctx.services.git->current_branch(*folder); branch && !branch->empty()) g.current_branch_text = *branch;
  }
  g.git_workdir = folder;
  g.new_branch_input_open = false;
  g.new_branch_name.clear();
  g.branch_delete_pending.reset();
  g.branch_notice.reset();
  g.branch_list_error.reset();
  list_local_branches(g, ctx);
  // At the pointer; before the pointer was ever seen, near the window's top right corner.
  const toolkit::Point at = ctx.facts.cursor;
  g.branch_panel_anchor = at.x > 0 || at.y > 0 ? at : toolkit::Point{ctx.facts.window.width - 300, 64};
  g.branch_panel_open = 1;
  return Task::none();
}

}  // namespace veknative::app::git
