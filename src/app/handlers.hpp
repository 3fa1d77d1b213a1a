// Handlers of the message kinds that are built, one per kind. The dispatch table points every
// other kind at the shared no-op of unbuilt features.
#pragma once

#include "app/app.hpp"
#include "app/message_payloads.hpp"

namespace veknative::app::handlers {

using Handler = Task (*)(App&, Message&);

Task unbuilt(App& app, Message& message);  // logs at debug level and does nothing

Task tick(App& app, Message& message);                // 0
Task attach_image_pick(App& app, Message& message);   // 237

// The handler of each kind; `unbuilt` unless one is listed here.
template <MessageKind K>
constexpr Handler handler_for() {
  return &unbuilt;
}
template <>
constexpr Handler handler_for<MessageKind::Tick>() {
  return &tick;
}
template <>
constexpr Handler handler_for<MessageKind::AttachImagePick>() {
  return &attach_image_pick;
}

}  // namespace veknative::app::handlers
