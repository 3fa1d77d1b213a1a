// The events the guest server sends to a guest's page over the room socket, and their compact JSON
// form (one event per text message). Members stand in a fixed order; `type` comes first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace veknative::collab {

struct RoomTool {
  std::string name, label, state;
  bool error = false;
  std::string detail;
  friend bool operator==(const RoomTool&, const RoomTool&) = default;
};

struct RoomItem {
  std::uint64_t seq = 0;
  std::string role, kind, text;
  std::optional<RoomTool> tool;
  friend bool operator==(const RoomItem&, const RoomItem&) = default;
};

struct RoomQueueItem {
  std::string id, text;
  std::uint64_t images = 0;
  std::vector<std::string> files;
  friend bool operator==(const RoomQueueItem&, const RoomQueueItem&) = default;
};

namespace room_event {
struct Snapshot {
  std::vector<RoomItem> items;
  std::uint64_t last_seq = 0;
};
struct Upsert {
  RoomItem item;
};
struct Delta {
  std::string text;
};
struct Status {
  bool busy = false;
  std::vector<RoomQueueItem> queue;
};
struct Notice {
  std::string text;
};
struct Question {
  std::string id, title;
  std::vector<std::string> options;
  bool multi = false;
};
struct QuestionAnswered {
  std::string id;
};
}  // namespace room_event

using RoomEvent = std::variant<room_event::Snapshot, room_event::Upsert, room_event::Delta, room_event::Status,
                               room_event::Notice, room_event::Question, room_event::QuestionAnswered>;

// Each appends the record's JSON text to `out`.
void write_room_tool(const RoomTool& tool, std::string& out);
void write_room_item(const RoomItem& item, std::string& out);
void write_room_queue_item(const RoomQueueItem& item, std::string& out);
void write_room_event(const RoomEvent& event, std::string& out);
std::string room_event_json(const RoomEvent& event);

}  // namespace veknative::collab
