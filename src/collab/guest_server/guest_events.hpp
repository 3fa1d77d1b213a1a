// The compact JSON text of the room events the guest server sends over the room socket, one event
// per text message: members in a fixed order, `type` first, strings escaped by base::append_json_string
// (any bytes, never an exception).
#pragma once

#include <string>

#include "collab/owner/room_access.hpp"

namespace veknative::collab {

// Each appends the record's JSON text to `out`.
void write_room_tool(const RoomItemTool& tool, std::string& out);
void write_room_item(const RoomItem& item, std::string& out);
void write_room_queue_item(const RoomQueueItem& item, std::string& out);
void write_room_event(const RoomEvent& event, std::string& out);
std::string room_event_text(const RoomEvent& event);

}  // namespace veknative::collab
