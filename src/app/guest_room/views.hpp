// The guest rooms' views: the sidebar's list of saved remote rooms.
#pragma once

#include "app/guest_room/view_input.hpp"
#include "toolkit/widgets/widget.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app::views {

// The saved rooms with their open and forget buttons, or the import button while there are none.
toolkit::Element view_remote_rooms(const GuestRoomView& app, const ui::Palette& p);

// Whether the guest composer offers stop in place of send: the owner's AI answers, the room lets
// guests stop it, and nothing is typed or attached.
bool guest_stop_offered(const CollabRoomsState& s);

// The "Join collaboration" page: the invite form, or the joined room with its tabs; under the
// Chat tab's scrolled transcript, the guest composer.
toolkit::Element view_guest_room_page(const GuestRoomView& app, const ui::Palette& p);

// The bar over that page: the page's own name, not the session left open behind it.
toolkit::Element view_guest_room_header(const GuestRoomView& app, const ui::Palette& p);

}  // namespace veknative::app::views
