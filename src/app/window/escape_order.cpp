// What the Escape key closes: the first feature's answer, in the declared order, that has
// something open. The window knows none of the features' records: each answers for its own.
#include "app/window/escape_order.hpp"

namespace veknative::app::window {

EscapeClose close_topmost_overlay(EscapeRoom& room) {
  for (const EscapeEntry& entry : room.order) {
    EscapeAnswer answer = entry.answer(room.app, room.facts);
    if (answer.taken) return {&entry, std::move(answer.message)};
  }
  return {};
}

toolkit::Task topmost_overlay_close(EscapeRoom& room, Context& context, Message&) {
  auto closed = close_topmost_overlay(room);
  if (!closed.by) return toolkit::Task::none();
  // Its feature closes it once this message is done.
  if (closed.message) context.effects.post(std::move(*closed.message));
  return toolkit::Task::unchanged();
}

}  // namespace veknative::app::window
