// A failed file operation of the project tree worded in the window's language.
#pragma once

#include <string>

#include "project_files/errors.hpp"
#include "ui/language.hpp"

namespace veknative::app {

// The broken naming rule; `name` is the name the user typed.
std::string name_problem_text(ui::UiLanguage zh, project_files::NameProblem problem, const std::string& name);
// The whole failure, the one beneath it included.
std::string file_error_text(ui::UiLanguage zh, const project_files::FileError& error);

}  // namespace veknative::app
