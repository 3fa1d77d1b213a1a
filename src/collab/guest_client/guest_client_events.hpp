// The joined room's live timeline: each text frame of the room socket read into a room event, and
// the events folded into the timeline the guest screen draws. The reader is lenient: a frame it
// cannot use gives no event, a member missing or of the wrong kind takes its default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veknative::collab {

// The tool call of a "tool" item: its name, the owner's label for it, "running", "done" or
// "error", and a line telling what it was called with.
struct GuestRoomTool {
  std::string name;
  std::string label;
  std::string state;
  std::string detail;
  bool error = false;
  friend bool operator==(const GuestRoomTool&, const GuestRoomTool&) = default;
};

// One entry of the room's transcript, ordered by `seq`.
struct GuestRoomItem {
  std::uint64_t seq = 0;
  std::string role;
  std::string kind;
  std::string text;
  std::optional<GuestRoomTool> tool;  // the item's "tool" object, when it has one
  std::optional<std::string> guest;   // "guest": the guest who sent a user prompt; none: the owner
  friend bool operator==(const GuestRoomItem&, const GuestRoomItem&) = default;
};

// A question the room asks its guests.
struct GuestRoomQuestion {
  std::string id;
  std::string title;
  std::vector<std::string> options;
  bool multi = false;
  friend bool operator==(const GuestRoomQuestion&, const GuestRoomQuestion&) = default;
};

namespace guest_event {
struct Snapshot {
  std::vector<GuestRoomItem> items;
  bool busy = false;
  std::uint64_t queue = 0;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};
struct Upsert {
  GuestRoomItem item;
  friend bool operator==(const Upsert&, const Upsert&) = default;
};
struct Delta {
  std::string text;  // the whole reply so far
  friend bool operator==(const Delta&, const Delta&) = default;
};
struct Status {
  bool busy = false;
  std::uint64_t queue = 0;
  friend bool operator==(const Status&, const Status&) = default;
};
struct Notice {
  std::string text;  // never empty
  friend bool operator==(const Notice&, const Notice&) = default;
};
struct Question {
  GuestRoomQuestion question;
  friend bool operator==(const Question&, const Question&) = default;
};
struct QuestionAnswered {
  std::string id;
  friend bool operator==(const QuestionAnswered&, const QuestionAnswered&) = default;
};
}  // namespace guest_event

using GuestRoomEvent = std::variant<guest_event::Snapshot, guest_event::Upsert, guest_event::Delta, guest_event::Status,
                                    guest_event::Notice, guest_event::Question, guest_event::QuestionAnswered>;

// The event of one text frame, by its exact "type"; none for anything else.
std::optional<GuestRoomEvent> read_room_event(std::string_view frame);

// What the events have told of the room.
struct GuestRoomTimeline {
  std::vector<GuestRoomItem> items;  // ascending seq
  std::string live_text;             // the reply being written
  bool busy = false;
  std::uint64_t queue = 0;
  std::vector<GuestRoomQuestion> questions;
  std::optional<std::string> notice;
  friend bool operator==(const GuestRoomTimeline&, const GuestRoomTimeline&) = default;
};

void apply_room_event(GuestRoomTimeline& room, GuestRoomEvent event);

}  // namespace veknative::collab
