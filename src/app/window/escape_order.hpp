// What the Escape key closes: the features' declared answers are asked in their order, topmost
// first, and the first that has something open answers (core/entries.hpp). Each entry
// X(Kind, function) registers `function` as the handler of `kind::Kind`; its room is the App with
// the facts the answers read, which the App gathers (room_builders.cpp).
#pragma once

#include <optional>
#include <span>

#include "app/core/context.hpp"
#include "app/core/entries.hpp"
#include "app/core/message.hpp"
#include "toolkit/runtime/task.hpp"

#define VEK_WINDOW_ESCAPE_HANDLERS(X) X(TopmostOverlayClose, topmost_overlay_close)

namespace veknative::app::window {

// The App, whose records the answers close things in, and what they read besides.
struct EscapeRoom {
  App& app;
  EscapeFacts facts;
  std::span<const EscapeEntry> order = escape_order();
};

// What Escape did: the answer that had something open (none: nothing was) and the message that
// closes it, for the App to dispatch (none: closed in place, or it stays).
struct EscapeClose {
  const EscapeEntry* by = nullptr;
  std::optional<Message> message;
};

// Asks the answers in the room's order; the first that has something open closes it.
EscapeClose close_topmost_overlay(EscapeRoom& room);

// Escape: the topmost open overlay closes, in place or by its closing message, which is posted.
toolkit::Task topmost_overlay_close(EscapeRoom& room, Context& context, Message& message);

}  // namespace veknative::app::window
