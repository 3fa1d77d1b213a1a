// What the window takes of the branch panel and the git error dialog (core/entries.hpp): the answers to Escape, each
// with the layer it closes: (stack, layer, depth inside it, record member, function), asked
// topmost first as the window stacks those layers (core/entries.hpp).
#pragma once

#include "app/core/entries.hpp"
#include "app/core/key_answers.hpp"
#include "app/git/views.hpp"
#include "app/git/state.hpp"
#include "app/git/update.hpp"

#define VEK_GIT_ESCAPES(X) \
  X(BodyLayer, git::failure_layer, 0, git, escape_git_failure) \
  X(Popover, git::view_branches_popover, 0, git, escape_branch_panel)

// The layers over the window's body: (rank, record member, the view, qualified from veknative::app).
#define VEK_GIT_LAYERS(X) X(20, git, git::failure_layer)

// Its views in their places: (place, rank, record member, the view, its height), qualified from
// veknative::app. The branch panel is the popover slot's thirteenth member.
#define VEK_GIT_VIEWS(X) X(ViewPlace::Popover, 13, git, git::view_branches_popover, git::branches_popover_height)

namespace veknative::app::git {

// Escape puts the dialog away as its Close button does: the failure stays to be shown again.
inline EscapeAnswer escape_git_failure(GitSlice& s, OverlaySlot&, const EscapeFacts&) {
  if (!s.git_failure_dialog) return EscapeAnswer::not_open();
  return EscapeAnswer::by(msg::GitErrorClose());
}
inline EscapeAnswer escape_branch_panel(GitSlice& s, OverlaySlot& slot, const EscapeFacts&) {
  if (!overlay_is<overlay::BranchPanel>(slot)) return EscapeAnswer::not_open();
  close_branch_panel(s, slot);
  return EscapeAnswer::closed();
}

}  // namespace veknative::app::git

// The answers to the keys: (rank, record member, function), asked by rank, lowest first
// (core/key_answers.hpp).
#define VEK_GIT_KEYS(X) X(72, git, failure_dialog_enter)

namespace veknative::app::git {

// Enter closes the git error dialog (it only tells); Escape closes it in the Escape order.
KeyAnswer failure_dialog_enter(const GitSlice& s, const KeyPress& press, KeyContext& context);

}  // namespace veknative::app::git
