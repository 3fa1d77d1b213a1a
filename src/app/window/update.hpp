// Handlers of the window that need only its own record: the title-bar menu closing, the sidebar
// shown or hidden, the splitters' hovers, the keyboard's modifiers forgotten on a focus change, the
// notices shown and cleared, the window's native handle asked for and kept, and the text selection
// made, dropped and copied.
#pragma once

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/window/messages.hpp"
#include "app/window/state.hpp"
#include "ui/language.hpp"

#define VEK_WINDOW_HANDLERS_SLICED(X) \
  X(MenuClose, menu_close) \
  X(SidebarToggle, sidebar_toggle) \
  X(SidebarSplitterHover, sidebar_splitter_hover) \
  X(RightSplitterHover, right_splitter_hover) \
  X(WindowFocusChanged, window_focus_changed) \
  X(BackdropPressed, backdrop_pressed) \
  X(WindowNoticeShow, window_notice_show) \
  X(WindowNoticeClear, window_notice_clear) \
  X(WindowNoticeWithdraw, window_notice_withdraw) \
  X(WindowHandleRequest, window_handle_request) \
  X(WindowHandleKeep, window_handle_keep) \
  X(PointerGrab, pointer_grab) \
  X(PointerPressed, pointer_pressed) \
  X(TextSelectionDrop, text_selection_drop) \
  X(TextSelectionCopy, text_selection_copy)

namespace veknative::app::window {

using toolkit::Task;

#define VEK_DECLARE_WINDOW_HANDLER(Kind, fn) Task fn(WindowSlice& state, Context& context, Message& message);
VEK_WINDOW_HANDLERS_SLICED(VEK_DECLARE_WINDOW_HANDLER)
#undef VEK_DECLARE_WINDOW_HANDLER

// Puts the text on the window's clipboard; the status line's text: the confirmation, or why the
// clipboard refused it.
NoticeText copy_text(WindowSlice& window, const std::string& text, const NoticeText& confirmation);
// A code block's copy: an empty one is refused. Whether the text went onto the clipboard, and the
// status line's text.
struct CodeCopy {
  bool copied = false;
  NoticeText status;
};
CodeCopy copy_code_to_clipboard(WindowSlice& window, std::string_view text);
// Copies the selected part of the window's text selection: only whole characters, never an empty
// part. The status line's text after it ("selection copied", "nothing selected" or why the
// clipboard refused it).
NoticeText copy_selection(WindowSlice& window);

}  // namespace veknative::app::window
