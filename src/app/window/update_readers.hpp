// Handlers of the window's part in the readers: the sidebar's press, the code reader's Copy (onto
// the window's clipboard) and Ctrl with the wheel over a drawn diagram. They work on the window's
// record; what they read of the code reader comes as facts, and what changes
// there they post as the files feature's messages. The readers themselves, the picture viewer and
// the pointer's selection are the files', pictures' and transcript's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/window/messages.hpp"
#include "app/window/state.hpp"
#include "ui/language.hpp"

// The sidebar's press, the code reader's Copy and the wheel over a diagram.
#define VEK_WINDOW_READER_HANDLERS(X) \
  X(SidebarPressSet, sidebar_press_set) \
  X(CodeCopy, code_copy) \
  X(WheelScrolled, wheel_scrolled)

namespace veknative::app::window {

using toolkit::Task;

// What the reader handlers work on: the window's record (the status line's text goes among the
// effects).
struct ReaderRoom {
  WindowSlice& window;
};

// The readers and the viewer as they stand when the handler runs.
struct ReaderFacts {
  bool code_reader = false;      // the code reader is open
  bool diagram = false;          // ... and shows a diagram's source (drawn unless `source`)
  bool diagram_source = false;   // ... as its text
  std::uint64_t zoom_level = 2;  // the code reader's zoom step
};

struct ReaderContext {
  ui::UiLanguage language = ui::UiLanguage::English;  // the language the interface speaks
  ReaderFacts reader;
  EffectSink& effects;  // the core's effects, the messages for the files' readers among them
};

#define VEK_DECLARE_WINDOW_READER_HANDLER(Kind, fn) Task fn(ReaderRoom& room, ReaderContext& context, Message& message);
VEK_WINDOW_READER_HANDLERS(VEK_DECLARE_WINDOW_READER_HANDLER)
#undef VEK_DECLARE_WINDOW_READER_HANDLER

}  // namespace veknative::app::window
