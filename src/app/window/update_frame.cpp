// The window frame's messages: the menu bar, the window operations, the chat and trajectory
// views, the transcript's follow-the-end scrolling, the panel toggles and the display power toggle.
#include <algorithm>

#include "app/core/message_payloads.hpp"
#include "app/files/messages.hpp"
#include "app/git/messages.hpp"
#include "app/settings/messages.hpp"
#include "app/phone_preview/messages.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/payloads.hpp"
#include "app/window/frame_update.hpp"
#include "app/kit/input.hpp"
#include "app/window/messages.hpp"

namespace veknative::app::window {

namespace {

// Every popover and row menu that a menu of the menu bar covers.
void close_popovers(OverlaySlot& slot) {
  close_overlay<overlay::PlusMenu, overlay::PermissionPicker, overlay::ReasoningPicker, overlay::ModelPicker,
                overlay::TasksMenu, overlay::SubagentsPanel, overlay::UsagePopover, overlay::SessionActionsMenu,
                overlay::SessionMenu, overlay::WorkspaceMenu, overlay::LinkPrompt, overlay::FileMenu>(slot);
}

toolkit::ResizeEdge resize_edge(std::uint8_t direction) {
  using E = toolkit::ResizeEdge;
  switch (direction) {
    case 0: return E::North;
    case 1: return E::South;
    case 2: return E::East;
    case 3: return E::West;
    case 4: return E::NorthEast;
    case 5: return E::NorthWest;
    case 6: return E::SouthEast;
    default: return E::SouthWest;
  }
}

constexpr const char* kTranscriptView = kTranscriptScrollId;

Task scroll_transcript_to(float offset) { return toolkit::scroll_to(kTranscriptView, toolkit::Point{0.0f, offset}); }

// The transcript's scrolling after a scroll report: the task that stops the transcript where the
// user scrolled it to, when it stopped following the end.
Task follow_transcript(TranscriptFollow& t, const ScrollReport& r) {
  const float previous = t.offset;
  t.offset = r.offset;
  t.viewport_height = std::max(r.viewport_height, 1.0f);
  const float distance = std::max(r.content_height - t.viewport_height - r.offset, 0.0f);
  const bool was_following = t.follow;
  if (t.jump_pending) {
    if (distance > 0.5f) t.jump_pending = false;
    t.follow = distance <= 24.0f;
    if (was_following && !t.follow) return scroll_transcript_to(r.offset);
    return Task::none();
  }
  if (t.viewport_height + 1.0f >= r.content_height || distance <= 24.0f) t.follow = true;
  if (r.offset + 0.5f < previous) {
    t.follow = false;
    if (was_following) {
      t.jump_pending = false;
      t.scroll_pending = false;
      return scroll_transcript_to(r.offset);
    }
  }
  return Task::none();
}

// The transcript's follow-the-end scrolling is the transcript's to keep: the new one goes back to it.
void store_follow(FrameContext& context, const TranscriptFollow& follow) {
  context.effects.post(msg::TranscriptFollowStore(follow));
}

}  // namespace

Task display_power_toggle(FrameRoom&, FrameContext& context, Message& message) {
  context.effects.post(msg::DisplayPowerSwitch(message.get<kind::DisplayPowerToggle>()));
  return Task::none();
}

Task menu_toggle(FrameRoom& room, FrameContext& context, Message& m) {
  const auto index = m.get<kind::MenuToggle>();
  // The branch panel closes once the menu is open (a title menu in the slot leaves its overlay closed).
  context.effects.post(msg::BranchPanelClose());
  close_popovers(room.overlay);
  if (open_title_menu(room.overlay) == index) {
    room.overlay.reset();
  } else {
    room.overlay = overlay::TitleMenu{index, room.cursor};
  }
  return Task::none();
}

Task menu_action(FrameRoom& room, FrameContext& context, Message& m) {
  close_overlay<overlay::TitleMenu>(room.overlay);
  // A command no feature registered does nothing: the menu only sends the ones it lists.
  if (auto message = menu_command_message(m.get<kind::MenuAction>())) context.effects.post(std::move(*message));
  return Task::none();
}

Task window_drag(FrameRoom& room, FrameContext&, Message&) {
  close_overlay<overlay::TitleMenu>(room.overlay);
  return toolkit::window::drag();
}

Task window_resize_drag(FrameRoom& room, FrameContext&, Message& m) {
  close_overlay<overlay::TitleMenu>(room.overlay);
  return toolkit::window::resize(resize_edge(m.get<kind::WindowResizeDrag>()));
}

Task window_minimize(FrameRoom& room, FrameContext&, Message&) {
  close_overlay<overlay::TitleMenu>(room.overlay);
  return toolkit::window::minimize();
}

Task window_zoom(FrameRoom& room, FrameContext&, Message&) {
  close_overlay<overlay::TitleMenu>(room.overlay);
  room.window.window_maximized = !room.window.window_maximized;
  return toolkit::window::toggle_maximize();
}

Task window_maximized_reported(FrameRoom& room, FrameContext&, Message& m) {
  room.window.window_maximized = m.get<kind::WindowMaximizedReported>() == 1;
  return Task::none();
}

Task window_close(FrameRoom& room, FrameContext&, Message&) {
  close_overlay<overlay::TitleMenu>(room.overlay);
  return toolkit::window::close();
}

Task app_quit(FrameRoom& room, FrameContext& context, Message&) {
  // Released before the process ends, also when the holder's drop never runs.
  room.prefs.keep_awake_mode = 0;
  context.effects.post(msg::KeepAwakeRelease());
  return Task::exit();
}

Task chat_view_show(FrameRoom& room, FrameContext&, Message&) {
  room.trajectory_view = false;
  return Task::none();
}

Task trajectory_view_show(FrameRoom& room, FrameContext& context, Message&) {
  room.trajectory_view = true;
  context.effects.post(msg::MarkdownReaderClose());
  return Task::none();
}

Task trajectory_view_leave(FrameRoom& room, FrameContext&, Message&) {
  room.trajectory_view = false;
  return Task::unchanged();
}

Task transcript_scrolled(FrameRoom&, FrameContext& context, Message& m) {
  TranscriptFollow follow = context.facts.transcript;
  Task task = follow_transcript(follow, m.get<kind::TranscriptScrolled>());
  store_follow(context, follow);
  // The transcript says, as it stores the scrolling, whether its views show it otherwise.
  return Task::unchanged(std::move(task));
}

Task transcript_jump_to_end(FrameRoom&, FrameContext& context, Message&) {
  TranscriptFollow follow = context.facts.transcript;
  follow.follow = true;
  follow.jump_pending = true;
  follow.offset = 0.0f;
  store_follow(context, follow);
  return toolkit::snap_to(kTranscriptView, 1.0f);
}

Task language_toggle(FrameRoom& room, FrameContext& context, Message&) {
  room.language = ui_language_for(!is_chinese(room.language));
  room.prefs.look_chosen = true;
  context.effects.post(msg::PreferencesSave(PrefsChange::WindowLook));
  return Task::none();
}

// The header's files button: the one road to the rail's files mode, the project tree with its
// actions. A markdown reader over the window closes first; an open tree closes; else the rail shows
// (hidden, the tree would open out of sight) and the tree opens on the session's folder.
Task file_tree_toggle(FrameRoom& room, FrameContext& context, Message&) {
  const auto& facts = context.facts;
  if (facts.markdown_reader_open) {
    context.effects.post(msg::MarkdownReaderClose());
  } else if (facts.files_tree_open) {
    context.effects.post(msg::FilesPaneToggle());
  } else if (!facts.transcript_item_hovered) {
    room.window.sidebar_visible = true;
    context.effects.post(msg::FilesPaneToggle());
  }
  return Task::none();
}

}  // namespace veknative::app::window
