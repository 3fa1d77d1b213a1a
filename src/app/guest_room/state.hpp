// The rooms this computer joined as a guest and the open one's link and state: the feature's record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/guest_room/room.hpp"

namespace veknative::app {

// A room this computer joined as a guest (collab-guest.json).
struct GuestRoom {
  std::string room_base;
  std::string slug;
  std::string cookie;
  std::optional<std::string> title;
  std::string tier = "read";
  std::string role = "viewer";
  std::uint64_t last_seen_ms = 0;
  friend bool operator==(const GuestRoom&, const GuestRoom&) = default;
};
// The rooms of collab-guest.json; a missing, unreadable or malformed file gives none.
std::vector<GuestRoom> read_guest_rooms(const std::filesystem::path& file);

struct CollabRoomsState {
  std::vector<GuestRoom> rooms;
  std::optional<std::string> current_room_key;  // "<room_base>|<slug>" of the open remote room
  std::shared_ptr<GuestRoomLink> guest_connection;  // the open link to the joined room
  GuestRoomState room;                              // what the link has told of the room
};

// Folds what the joined room's link delivered into the room (true when it had events); after a
// disconnect the batch's later events still apply and the link is dropped; a disconnect without a
// reason is told in the window's language (`zh`).
bool pump_room_events(CollabRoomsState& rooms, bool zh);

}  // namespace veknative::app
