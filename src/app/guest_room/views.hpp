// The guest rooms' views: the sidebar's list of saved remote rooms.
#pragma once

#include "app/guest_room/view_input.hpp"
#include "toolkit/widget.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app::views {

// The saved rooms with their open and forget buttons, or the import button while there are none.
toolkit::Element view_remote_rooms(const GuestRoomView& app, const ui::Palette& p);

// The "Join collaboration" page: the invite form, or the joined room with its tabs.
toolkit::Element view_guest_room_page(const GuestRoomView& app, const ui::Palette& p);

}  // namespace veknative::app::views
