// Payload types of the window's shared messages: the native window's handle, a selectable text's
// pointer grab and a code block a reader opens (their names are in payload_names.hpp, which the
// messages.hpp include; the selection the grabs make is text_selection.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/core/payload_names.hpp"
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
// A code block of a rendered text: its language and its code (shared with the block that shows it).
struct CodeDoc {
  std::string language;
  vek::wire::SharedText code;
  friend bool operator==(const CodeDoc&, const CodeDoc&) = default;
};

}  // namespace veknative::app
