// Handlers of the window on its own record.
#include "app/core/window_payloads.hpp"
#include "app/window/update.hpp"

#include <cstdint>
#include "app/window/messages.hpp"

namespace veknative::app::window {

Task menu_close(WindowSlice&, Context& ctx, Message&) {
  close_overlay<overlay::TitleMenu>(ctx.overlay);
  return Task::none();
}

Task sidebar_toggle(WindowSlice& w, Context&, Message&) {
  w.sidebar_visible = !w.sidebar_visible;
  return Task::none();
}

Task sidebar_splitter_hover(WindowSlice& w, Context&, Message& m) {
  w.sidebar_splitter_hover = m.get<kind::SidebarSplitterHover>();
  return Task::none();
}

Task right_splitter_hover(WindowSlice& w, Context&, Message& m) {
  w.right_splitter_hover = m.get<kind::RightSplitterHover>();
  return Task::none();
}

// Modifier releases while the window had no focus never arrive: the bits start again from none.
Task window_focus_changed(WindowSlice& w, Context&, Message&) {
  w.keyboard_modifiers = 0;
  return Task::none();
}

// A press on a modal's backdrop stops there: nothing underneath sees it, and nothing changes.
Task backdrop_pressed(WindowSlice&, Context&, Message&) { return Task::none(); }

// A grab's start begins the selection in its block; a move carries on the selection of the same
// block. Whatever block drew it, a new selection replaces the one before.
Task pointer_grab(WindowSlice& w, Context&, Message& m) {
  const auto& grab = m.get<kind::PointerGrab>();
  if (grab.start) {
    w.text_selection = TextSelection{grab.handle, grab.companion, grab.id, grab.value, grab.value, grab.text};
  } else if (w.text_selection && w.text_selection->id == grab.id) {
    w.text_selection->current = grab.value;
  }
  return Task::none();
}

// A press that no widget took drops the selection.
Task pointer_pressed(WindowSlice& w, Context&, Message&) {
  w.text_selection.reset();
  return Task::none();
}

// The selection goes (another part of the window took the pointer's work, or its text went).
Task text_selection_drop(WindowSlice& w, Context&, Message&) {
  if (!w.text_selection) return Task::unchanged();
  w.text_selection.reset();
  return Task::none();
}

// Ctrl+C: the selected part goes onto the clipboard; the status line says so.
Task text_selection_copy(WindowSlice& w, Context& context, Message&) {
  context.effects.status(copy_selection(w));
  return Task::unchanged();
}

// Why something the user did in the window itself was not kept (its own preferences' write).
Task window_notice_show(WindowSlice& w, Context&, Message& m) {
  w.notice_line = m.get<kind::WindowNoticeShow>();
  return Task::none();
}

Task window_notice_clear(WindowSlice& w, Context&, Message&) {
  w.notice_line.reset();
  w.status_notice.reset();
  return Task::unchanged();
}

// A notice that no longer holds (what it told of was done another way) goes; another stays.
Task window_notice_withdraw(WindowSlice& w, Context&, Message& m) {
  const NoticeText& gone = m.get<kind::WindowNoticeWithdraw>();
  bool went = false;
  if (w.status_notice && w.status_notice->text == gone) {
    w.status_notice.reset();
    went = true;
  }
  if (w.notice_line && *w.notice_line == gone) {
    w.notice_line.reset();
    went = true;
  }
  return went ? Task::none() : Task::unchanged();
}

// The window's native handle, asked for once while it is not known.
Task window_handle_request(WindowSlice& w, Context&, Message&) {
  if (w.window_handle || w.window_handle_requested) return Task::unchanged();
  w.window_handle_requested = true;
  return toolkit::Task::native_handle([](toolkit::NativeHandle h) -> toolkit::Msg {
    WindowHandle handle;
    handle.kind_tag = h.kind.empty() ? 0u : 1u;
    handle.handle = static_cast<std::uint64_t>(h.id);
    handle.scale_factor = h.scale;
    return msg::WindowOpened(handle);
  });
}

Task window_handle_keep(WindowSlice& w, Context&, Message& m) {
  const auto& h = m.get<kind::WindowHandleKeep>();
  w.window_handle_requested = false;
  w.window_handle =
      toolkit::NativeHandle{h.kind_tag ? "native" : "", static_cast<std::uintptr_t>(h.handle), h.scale_factor};
  return Task::unchanged();
}

}  // namespace veknative::app::window
