// The fold's notes for the status line, as the window words them.
#pragma once

#include "app/core/notice.hpp"
#include "model/status_note.hpp"

namespace veknative::app {

// The note as a line for the status line: its text key with the values it names.
NoticeText status_note_text(const model::StatusNote& note);

}  // namespace veknative::app
