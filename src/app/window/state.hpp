// The main window itself: its layout drags, the keyboard's modifiers, the clipboard and links, the
// short notices and the native handle: the feature's record. Its menus and dialogs open in the
// overlay slot (app/core/overlay.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/language.hpp"
#include "app/core/notice.hpp"
#include "app/core/frame_log.hpp"
#include "app/core/text_selection.hpp"
#include "app/kit/input.hpp"
#include "base/result.hpp"
#include "toolkit/core.hpp"
#include "toolkit/runtime/task.hpp"

namespace veknative::app {

// Frame timing: whether it is on, and its figures.
struct ViewFlags {
  bool frame_log_enabled = false;
  std::optional<FrameLog> frame_stats;  // present only while frame timing is on
};

struct WindowSlice {
  ViewFlags view_flags;
  bool sidebar_drag = false;
  bool right_panel_drag = false;
  bool right_splitter_hover = false;  // the pointer is over a side pane's splitter strip
  float sidebar_drag_offset = 0.0f;
  float right_panel_drag_offset = 0.0f;
  std::optional<NoticeText> notice_line;  // worded when drawn
  // The window's status line: the last notice of an action (or of a session's event).
  std::optional<StatusNotice> status_notice;
  // The last line an action put on the session model's status line, and the language it was
  // worded in: while the status line still reads it, a change of language words it again.
  std::optional<NoticeText> status_text;
  UiLanguage status_language = UiLanguage::English;
  // The address typed after the Host refused the window's token, and why the last one was not taken.
  std::string host_address_text;
  std::optional<NoticeText> host_address_error;  // why the typed address was refused, worded when drawn
  bool window_handle_requested = false;
  std::optional<toolkit::NativeHandle> window_handle;
  bool sidebar_visible = true;
  bool window_maximized = false;
  // keyboard, clipboard and links
  std::uint32_t keyboard_modifiers = 0;  // the modifier bits last reported
  std::shared_ptr<TextClipboard> clipboard = std::make_shared<TextClipboard>();
  std::function<Status(std::string_view)> open_url;  // none: the system's browser
  // The mouse selection in a selectable text (message 416): every view hands it to the block
  // whose id it names; the copy key copies its part.
  std::optional<TextSelection> text_selection;
  bool sidebar_splitter_hover = false;
  bool sidebar_pressed = false;
};

}  // namespace veknative::app
