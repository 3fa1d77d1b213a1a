// Handlers of the window's layout (resizing, the two splitters and the pointer that drags them),
// its frame (the menu bar, the window operations, the chat and trajectory views, the transcript's
// follow-the-end scrolling, the panel toggles, the display power toggle) and the session header
// bar's popovers. They run on every pointer move and every scroll of the transcript, so they get
// no core context: a room of references (the window's record and the core's layout, language,
// appearance and overlay), the few facts of other features they read, and a sink for the messages
// they post to the features whose records change (window_runners.cpp). None of them puts a Host
// command or a task in besides its own.
#pragma once

#include <cstdint>

#include "app/core/context.hpp"
#include "app/core/language.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/payloads.hpp"
#include "app/core/message.hpp"
#include "app/window/messages.hpp"
#include "app/core/overlay.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/window/state.hpp"
#include "toolkit/core.hpp"
#include "toolkit/runtime/task.hpp"

// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
// The layout: resizing, the splitters and the pointer that drags them.
#define VEK_WINDOW_LAYOUT_HANDLERS(X) \
  X(WindowResized, window_resized) \
  X(SidebarSplitterPress, sidebar_splitter_press) \
  X(RightSplitterPress, right_splitter_press) \
  X(PointerReleasedAfterDrag, pointer_released_after_drag) \
  X(CursorMoved, cursor_moved)

// The window frame: menus, window operations, views, the transcript's scrolling and the panes.
#define VEK_WINDOW_FRAME_HANDLERS(X) \
  X(MenuToggle, menu_toggle) \
  X(MenuAction, menu_action) \
  X(WindowDrag, window_drag) \
  X(WindowResizeDrag, window_resize_drag) \
  X(WindowMinimize, window_minimize) \
  X(WindowZoom, window_zoom) \
  X(WindowMaximizedReported, window_maximized_reported) \
  X(WindowClose, window_close) \
  X(AppQuit, app_quit) \
  X(DisplayPowerToggle, display_power_toggle) \
  X(ChatViewShow, chat_view_show) \
  X(TrajectoryViewShow, trajectory_view_show) \
  X(TrajectoryViewLeave, trajectory_view_leave) \
  X(TranscriptScrolled, transcript_scrolled) \
  X(TranscriptJumpToEnd, transcript_jump_to_end) \
  X(LanguageToggle, language_toggle) \
  X(FileTreeToggle, file_tree_toggle)

// The session header bar's popovers and the appearance.
#define VEK_WINDOW_POPOVER_HANDLERS(X) \
  X(SubagentsPanelToggle, subagents_panel_toggle) \
  X(UsagePopoverToggle, usage_popover_toggle) \
  X(UsagePopoverClose, usage_popover_close) \
  X(SessionActionsMenuToggle, session_actions_menu_toggle) \
  X(SessionActionsMenuClose, session_actions_menu_close) \
  X(ModalFiveOpen, modal_five_open) \
  X(AppearanceToggled, appearance_toggled)

namespace veknative::app {

// The sidebar's width limited to 220..(window width - 520, itself limited to 220..420).
float clamp_sidebar_width(float width, float window_width);
// The side pane's width limited to 280..(window width - sidebar - 380, itself limited to 280..680).
float clamp_preview_pane_width(float width, float window_width, float sidebar_width);

}  // namespace veknative::app

namespace veknative::app::window {

using toolkit::Task;

// What the frame's handlers work on: the window's record and the core's members they set.
struct FrameRoom {
  WindowSlice& window;
  UiPrefs& prefs;  // the pane widths, keep-awake
  UiLanguage& language;
  std::uint8_t& appearance;  // 1 light, else dark
  toolkit::Point& cursor;    // the pointer's last position in the window
  toolkit::Size& size;       // the window's size
  OverlaySlot& overlay;
  bool& trajectory_view;  // the trajectory tab is shown instead of the chat
};

// The transcript's follow-the-end scrolling (message_payloads.hpp), as the frame reads and sets it.
using app::TranscriptFollow;

// What the frame's handlers read of other features.
struct FrameFacts {
  TranscriptFollow transcript;
  bool transcript_item_hovered = false;  // the pointer is over an item of the transcript
  bool markdown_reader_open = false;
  bool files_tree_open = false;  // the rail's files mode shows the project tree
};

// What a frame handler is given besides its room: the facts above and the sink of its effects,
// where what other features change goes as their messages.
struct FrameContext {
  const FrameFacts& facts;
  EffectSink& effects;
};

#define VEK_DECLARE_WINDOW_FRAME_HANDLER(Kind, fn) Task fn(FrameRoom& room, FrameContext& context, Message& message);
VEK_WINDOW_LAYOUT_HANDLERS(VEK_DECLARE_WINDOW_FRAME_HANDLER)
VEK_WINDOW_FRAME_HANDLERS(VEK_DECLARE_WINDOW_FRAME_HANDLER)
VEK_WINDOW_POPOVER_HANDLERS(VEK_DECLARE_WINDOW_FRAME_HANDLER)
#undef VEK_DECLARE_WINDOW_FRAME_HANDLER

}  // namespace veknative::app::window
