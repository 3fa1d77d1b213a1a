// The window's layout messages: resizing, the two splitters and the pointer that drags them. The
// chosen widths are written to the preferences file when a drag ends.
#include <algorithm>

#include "app/settings/messages.hpp"
#include "app/terminal/messages.hpp"
#include "app/window/frame_update.hpp"
#include "app/window/messages.hpp"

namespace veknative::app {

float clamp_sidebar_width(float width, float window_width) {
  const float upper = std::clamp(window_width - 520.0f, 220.0f, 420.0f);
  return std::clamp(width, 220.0f, upper);
}

float clamp_preview_pane_width(float width, float window_width, float sidebar_width) {
  const float upper = std::clamp(window_width - sidebar_width - 380.0f, 280.0f, 680.0f);
  return std::clamp(width, 280.0f, upper);
}

namespace window {

Task window_resized(FrameRoom& room, FrameContext& context, Message& m) {
  const auto& size = m.get<kind::WindowResized>();
  room.size = size;
  room.prefs.sidebar_width = clamp_sidebar_width(room.prefs.sidebar_width, size.width);
  room.prefs.preview_pane_width =
      clamp_preview_pane_width(room.prefs.preview_pane_width, size.width, room.prefs.sidebar_width);
  context.effects.post(msg::TerminalSizeSync());
  return Task::none();
}

Task sidebar_splitter_press(FrameRoom& room, FrameContext&, Message&) {
  room.window.sidebar_drag = true;
  room.window.sidebar_drag_offset = room.cursor.x - room.prefs.sidebar_width;
  return Task::none();
}

Task right_splitter_press(FrameRoom& room, FrameContext&, Message&) {
  room.window.right_panel_drag = true;
  room.window.right_panel_drag_offset = room.cursor.x + room.prefs.preview_pane_width;
  return Task::none();
}

Task pointer_released_after_drag(FrameRoom& room, FrameContext& context, Message&) {
  if (!room.window.sidebar_drag && !room.window.right_panel_drag) return Task::none();
  room.window.sidebar_drag = false;
  room.window.right_panel_drag = false;
  context.effects.post(msg::PreferencesSave(PrefsChange::PaneWidths));
  return Task::none();
}

Task cursor_moved(FrameRoom& room, FrameContext&, Message& m) {
  room.cursor = m.get<kind::CursorMoved>();
  const float x = room.cursor.x;
  const float w = room.size.width;
  if (room.window.sidebar_drag) room.prefs.sidebar_width = clamp_sidebar_width(x - room.window.sidebar_drag_offset, w);
  if (room.window.right_panel_drag) {
    room.prefs.preview_pane_width =
        clamp_preview_pane_width(room.window.right_panel_drag_offset - x, w, room.prefs.sidebar_width);
  }
  return Task::none();
}

}  // namespace window
}  // namespace veknative::app
