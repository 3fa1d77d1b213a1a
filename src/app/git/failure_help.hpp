// The built-in help card of a failed git operation, in the interface language.
#pragma once

#include <string>

#include "app/git/state.hpp"
#include "git/failure.hpp"
#include "ui/language.hpp"

namespace veknative::app::git {

// The title, explanation and steps of the card for `kind`, and the commands with `branch` filled in.
::veknative::git::GitFailureHelp git_failure_help(::veknative::git::GitFailureKind kind, const std::string& branch,
                                                  ui::UiLanguage language);

// The help the dialog shows: the AI's answer as it came, else the built-in help in `language`.
::veknative::git::GitFailureHelp shown_help(const GitFailureDialog& dialog, ui::UiLanguage language);

}  // namespace veknative::app::git
