// Internal: the native file dialog runs in veknative-file-dialog beside the program (see
// file_dialog_main.cpp), so that the window itself never loads the widget library. What the
// runtime hands that program and how it reads the answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "toolkit/runtime/task.hpp"

namespace veknative::toolkit::detail {

// The dialog program next to the running one.
QString file_dialog_program();

// Its arguments for one dialog; `parent` is the X window it belongs to (0: none).
QStringList file_dialog_arguments(Task::DialogKind kind, const FileDialogOptions& options, std::uintptr_t parent);

// The paths it wrote, each ended by a NUL byte (a path may hold any other byte); an unended last
// piece is dropped.
std::vector<std::string> chosen_paths(const QByteArray& output);

}  // namespace veknative::toolkit::detail
