// The git feature's handlers: each takes the feature's record, the handler context and the
// message. Each entry X(Kind, function) registers `git::function` for `MessageKind::Kind`.
#pragma once

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/git/state.hpp"

#define VEK_GIT_HANDLERS(X) X(BranchPanelToggle, branch_panel_toggle)

namespace veknative::app::git {

using toolkit::Task;

#define VEK_DECLARE_GIT_HANDLER(Kind, fn) Task fn(GitSlice& state, Context& context, Message& message);
VEK_GIT_HANDLERS(VEK_DECLARE_GIT_HANDLER)
#undef VEK_DECLARE_GIT_HANDLER

// Closes the branch panel and forgets what it listed.
void close_branch_panel(GitSlice& state);

}  // namespace veknative::app::git
