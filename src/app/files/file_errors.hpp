// A failed file operation of the project tree as a notice. The operations report in Chinese in
// either interface language; a broken naming rule reads in the window's language.
#pragma once

#include <string>

#include "app/core/notice.hpp"
#include "project_files/errors.hpp"
#include "ui/language.hpp"

namespace veknative::app {

// The broken naming rule; `name` is the name the user typed.
NoticeText name_problem_notice(project_files::NameProblem problem, const std::string& name);
// The whole failure, the one beneath it included, in Chinese; the system's own words as they came.
NoticeText file_error_notice(const project_files::FileError& error);
// The same, worded in `language`.
std::string file_error_text(ui::UiLanguage language, const project_files::FileError& error);

}  // namespace veknative::app
