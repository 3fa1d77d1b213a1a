// What the window takes of the guest room page (core/key_answers.hpp): its answers to the keys,
// each with its rank in the window's order (the lower rank is asked first).
#pragma once

#include "app/core/key_answers.hpp"
#include "app/guest_room/state.hpp"

// The answers to the keys: (rank, record member, function). The page's composer answers before the
// window's own composer, which lies under the page.
#define VEK_GUEST_ROOM_KEYS(X) X(85, collab_rooms, guest_composer_key)

namespace veknative::app::guest_room {

// While the "Join collaboration" page is open: Enter submits the page's composer when it has the
// focus (Shift+Enter is a new line there), and the paste chord pastes a picture into it.
KeyAnswer guest_composer_key(const CollabRoomsState& s, const KeyPress& press, KeyContext& context);

}  // namespace veknative::app::guest_room
