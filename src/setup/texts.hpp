// The setup screen's interface texts in English and Chinese, from the shared text catalogue.
#pragma once

#include <string>
#include <string_view>

#include "host/failure.hpp"
#include "runtime/download.hpp"
#include "ui/text_keys.hpp"
#include "ui/texts.hpp"

namespace veknative::setup {

// The text of an interface key.
std::string_view ui_text(ui::UiTextKey key, bool chinese);
// Replaces every "{name}" in `text` by `value`; with several names, in one pass, so that a value
// holding another placeholder's name stays as it is.
std::string ui_fill(std::string_view text, std::string_view name, std::string_view value);
std::string ui_fill(std::string_view text, const ui::FillPairs& pairs);

// The texts of the setup actions' failures.
enum class ActionText { NoNpmBesideNode, NoLaunchMethod0, NoLaunchMethod1, NoLaunchMethod2 };
std::string_view action_text(ActionText which, bool chinese);
// The line a failed runtime preparation is shown with: which file failed and why.
std::string runtime_failure_text(const runtime::RuntimeFailed& failure, bool chinese);
// The sentence a failed Host start is shown with, by its kind.
std::string_view launch_failure_text(host::LaunchFailureKind kind, bool chinese);

}  // namespace veknative::setup
