// The global shortcut events. The shortcut service runs on a thread of its own and wakes the
// window when it queues something; the App then takes what it queued without blocking. (The room
// joined as a guest reports through its handle's channel: app/guest_room/state.hpp.)
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/preferences.hpp"

namespace veknative::app {

// What the global shortcut service reports: a chord registered, a failure, or a press (flag 1:
// the all-displays screenshot).
namespace shortcut_event {
struct Registered {
  base::Shortcut shortcut;
};
struct Failed {
  std::string text;
};
struct Pressed {
  std::uint8_t flag = 0;
};
}  // namespace shortcut_event
using ShortcutEvent = std::variant<shortcut_event::Registered, shortcut_event::Failed, shortcut_event::Pressed>;

// The event queue of the system-wide shortcut registration.
class ShortcutEvents {
 public:
  virtual ~ShortcutEvents() = default;
  virtual std::optional<ShortcutEvent> try_next() = 0;
  // Called (from any thread) after each event is queued; nullptr stops it.
  virtual void set_waker(std::function<void()> waker) = 0;
};

}  // namespace veknative::app
