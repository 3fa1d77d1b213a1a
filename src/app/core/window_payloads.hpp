// Payload types of the window's shared messages: the native window's handle, a selectable text's
// pointer grab and a code block a reader opens; and the window's one text selection those grabs make.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/messages.hpp"
#include "vek/wire/shared_text.hpp"

namespace veknative::app {

struct WindowHandle {
  std::uint32_t kind_tag = 0;
  std::uint64_t handle = 0;
  float scale_factor = 1.0f;
  friend bool operator==(const WindowHandle&, const WindowHandle&) = default;
};
// A selectable text's pointer grab: a start (handle, companion word, id, value and the block's
// text) or a move (id, value).
struct PointerGrab {
  bool start = false;
  std::uint64_t handle = 0;
  std::uint64_t companion = 0;
  std::uint64_t id = 0;
  double value = 0;
  vek::wire::SharedText text;  // a start's: the whole text of the block, shared
  friend bool operator==(const PointerGrab& a, const PointerGrab& b) {
    return a.start == b.start && a.handle == b.handle && a.companion == b.companion && a.id == b.id &&
           a.value == b.value && ui::same_text(a.text, b.text);
  }
};
// The window's text selection, one for every selectable text it shows (transcript, panes and
// readers): the grab's handle and companion word, the block's id, the start and current byte
// offsets, and the block's text as the press found it (what a copy takes its part of). A new
// selection anywhere replaces it.
struct TextSelection {
  std::uint64_t handle = 0, companion = 0, id = 0;
  double start = 0, current = 0;
  vek::wire::SharedText text;
  friend bool operator==(const TextSelection& a, const TextSelection& b) {
    return a.handle == b.handle && a.companion == b.companion && a.id == b.id && a.start == b.start &&
           a.current == b.current && ui::same_text(a.text, b.text);
  }
};
// A code block of a rendered text: its language and its code (shared with the block that shows it).
struct CodeDoc {
  std::string language;
  vek::wire::SharedText code;
  friend bool operator==(const CodeDoc&, const CodeDoc&) = default;
};

}  // namespace veknative::app
