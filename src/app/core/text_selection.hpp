// The window's one text selection, which the selectable texts' pointer grabs make.
#pragma once

#include <cstdint>

#include "ui/messages.hpp"
#include "vek/wire/shared_text.hpp"

namespace veknative::app {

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

}  // namespace veknative::app
