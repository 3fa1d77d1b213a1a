// What the guest rooms' views read: the core's facts and the saved rooms.
#pragma once

#include "app/core/view_facts.hpp"

namespace veknative::app {

struct CollabRoomsState;

struct GuestRoomView : ViewFacts {
  GuestRoomView(const App& app);  // NOLINT(google-explicit-constructor): views are called with the App
  const CollabRoomsState& collab_rooms;
};

}  // namespace veknative::app
