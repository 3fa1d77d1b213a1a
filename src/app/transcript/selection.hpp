// The selection in the transcript's selectable texts, as the keyboard's copy takes it.
#pragma once

#include <string>

#include "app/core/notice.hpp"

namespace veknative::app {
class Queries;
struct TranscriptSlice;
}  // namespace veknative::app

namespace veknative::app::transcript {

// Copies the selected part of a selectable text onto the clipboard; the status line's text after
// it ("selection copied", "nothing selected" or why the clipboard refused it).
NoticeText copy_selection(const TranscriptSlice& transcript, const Queries& ask);

}  // namespace veknative::app::transcript
