// The views of the git feature: the branch panel and the git failure dialog. Pure functions of
// the feature's record, the interface language and the palette.
#pragma once

#include <string>

#include "app/git/state.hpp"
#include "toolkit/widgets.hpp"
#include "ui/palette.hpp"

namespace veknative::app::git {

toolkit::Element view_branches(const GitSlice& state, bool zh, const ui::Palette& p, float spinner_phase);
// The dialog card; an empty element when no dialog is open.
toolkit::Element view_failure_dialog(const GitSlice& state, bool zh, const ui::Palette& p, float window_height,
                                     float spinner_phase);

// The label of an operation ("Pull" / "拉取", …).
std::string op_label(bool zh, GitOpKind op);

// Which repairs the dialog offers (none while a retry runs, none for a delete or create).
bool offers_credentials(const GitFailureDialog& d);
bool offers_ssh(const GitFailureDialog& d);
bool offers_upstream(const GitFailureDialog& d);
// The height of the dialog's scrolling body for a window of that height.
float failure_body_height(float window_height);

}  // namespace veknative::app::git
