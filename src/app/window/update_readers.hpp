// Handlers of the readers (markdown and code), the diagram zoom, the picture viewer and its
// results, and the pointer's selection grab, hover and press messages. They work on the window's
// record and the status line; what they read of the readers and the viewer comes as facts, and
// what they change there (the files' readers, the transcript's selection and scrolling, the
// pictures' viewer, the sidebar's hover) they ask for as App operations, in order with the core's
// effects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/window/state.hpp"

// Readers, the picture viewer and the pointer.
#define VEK_WINDOW_READER_HANDLERS(X)                         \
  X(SidebarHoverSet, sidebar_hover_set)                       \
  X(SidebarPressSet, sidebar_press_set)                       \
  X(TranscriptScrollTo, transcript_scroll_to)                 \
  X(TranscriptContextSet, transcript_context_set)             \
  X(FilePreviewToggle, file_preview_toggle)                   \
  X(MarkdownReaderOpen, markdown_reader_open)                 \
  X(MarkdownReaderClose, markdown_reader_close)               \
  X(CodeCopy, code_copy)                                      \
  X(PointerGrab, pointer_grab)                                \
  X(PointerPressed, pointer_pressed)                          \
  X(CodeReaderOpen, code_reader_open)                         \
  X(CodeReaderClose, code_reader_close)                       \
  X(CodeReaderSourceToggle, code_reader_source_toggle)        \
  X(CodeReaderZoomStep, code_reader_zoom_step)                \
  X(CodeReaderZoomReset, code_reader_zoom_reset)              \
  X(WheelScrolled, wheel_scrolled)                            \
  X(PictureViewerOpen, picture_viewer_open)                   \
  X(PictureViewerHide, picture_viewer_hide)                   \
  X(PictureViewerClose, picture_viewer_close)                 \
  X(PictureCopy, picture_copy)                                \
  X(PictureSave, picture_save)                                \
  X(PictureCopied, picture_copied)                            \
  X(PictureSaved, picture_saved)

namespace veknative::app::window {

using toolkit::Task;

// What the reader handlers work on: the window's record and the session model's status line.
struct ReaderRoom {
  WindowSlice& window;
  std::string& status_line;
};

// The readers and the viewer as they stand when the handler runs.
struct ReaderFacts {
  bool code_reader = false;          // the code reader is open
  bool diagram = false;              // ... and shows a diagram's source (drawn unless `source`)
  bool diagram_source = false;       // ... as its text
  std::uint64_t zoom_level = 2;      // the code reader's zoom step
  bool picture_to_show = false;      // the files pane or the composer has a picture for the viewer
};

// The App operations of the readers. Those that name "the message's" value take it from the
// message being handled.
enum class ReaderOperation : std::uint8_t {
  HoverWorkspace,        // the sidebar's hovered workspace is the message's
  ScrollTranscript,      // the transcript scrolls to the message's item and stops following
  SetTranscriptContext,  // the transcript's context menu target is the message's, at the pointer
  ToggleFileSource,      // the files pane shows its file's source, or its rendering
  OpenMarkdownReader,    // the message's document opens in the markdown reader (the code reader
                         // and the files pane close)
  CloseMarkdownReader,
  MarkCodeCopied,        // the code reader shows its code as copied
  GrabSelection,         // the message's grab starts or moves the transcript's selection
  DropSelection,         // the transcript's selection goes
  OpenCodeReader,        // the message's code opens in the code reader (the markdown reader and
                         // the picture viewer close)
  CloseCodeReader,
  ToggleCodeSource,      // the code reader shows the diagram's text, or the diagram
  SetCodeZoom,           // the code reader's zoom step is `number`
  StepCodeZoom,          // the diagram zooms by `number` steps, as the zoom message does
  ShowPictureViewer,     // the viewer opens on the files pane's picture (a composer picture it
                         // showed goes)
  HidePictureViewer,     // the viewer hides, keeping what it shows
  ClosePictureViewer,
  CopyPicture,           // the viewer's picture goes onto the clipboard
  SavePicture,           // the viewer's picture is offered to save
  SetPictureStatus,      // the viewer's status line is `text`
};

// An operation comes after the first `after` of the core's effects.
struct PlacedReaderOperation {
  std::size_t after = 0;
  ReaderOperation operation;
  std::int64_t number = 0;
  std::string text{};
};

struct ReaderContext {
  bool zh = false;  // the interface speaks Chinese
  ReaderFacts reader;
  EffectSink& effects;                             // the core's effects
  std::vector<PlacedReaderOperation>& operations;  // the App operations, placed among them
  void operation(ReaderOperation o, std::int64_t number = 0, std::string text = {}) {
    operations.push_back({effects.effects().size(), o, number, std::move(text)});
  }
};

#define VEK_DECLARE_WINDOW_READER_HANDLER(Kind, fn) Task fn(ReaderRoom& room, ReaderContext& context, Message& message);
VEK_WINDOW_READER_HANDLERS(VEK_DECLARE_WINDOW_READER_HANDLER)
#undef VEK_DECLARE_WINDOW_READER_HANDLER

}  // namespace veknative::app::window
