// The room this computer joined as a guest, as the App sees it: the events its link queues, the
// room transcript they build, and the global shortcut events. The link and the shortcut service
// run on threads of their own and wake the window when they queue something; the App then takes
// what they queued without blocking.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "startup/preferences.hpp"

namespace veknative::app {

// One entry of the room's transcript, ordered by its sequence number.
struct GuestRoomItem {
  std::int64_t seq = 0;
  std::string role;
  std::string kind;
  std::string text;
  std::optional<nlohmann::json> tool;
  friend bool operator==(const GuestRoomItem&, const GuestRoomItem&) = default;
};

// An open question of the room; `body` keeps the whole question as the room sent it.
struct GuestRoomQuestion {
  std::string id;
  std::string title;
  std::vector<std::string> options;
  bool multi = false;
  nlohmann::json body;
  friend bool operator==(const GuestRoomQuestion&, const GuestRoomQuestion&) = default;
};

// One room event read from a text frame of the link.
namespace room_event {
struct Snapshot {
  std::vector<GuestRoomItem> items;
  bool busy = false;
  std::uint64_t queue = 0;
};
struct Upsert {
  GuestRoomItem item;
};
struct Delta {
  std::string text;  // the reply so far, not an increment
};
struct Status {
  bool busy = false;
  std::uint64_t queue = 0;
};
struct Notice {
  std::string text;
};
struct Question {
  GuestRoomQuestion question;
};
struct QuestionAnswered {
  std::string id;
};
}  // namespace room_event
using RoomEvent = std::variant<room_event::Snapshot, room_event::Upsert, room_event::Delta, room_event::Status,
                               room_event::Notice, room_event::Question, room_event::QuestionAnswered>;

// The room event of one JSON text frame, by its "type"; none for anything else.
std::optional<RoomEvent> read_room_event(std::string_view frame);

// What the link queues: it connected (tag 0), a text frame (tag 1), it closed (tag 2, with an
// optional reason). Other tags end a batch.
struct RoomLinkEvent {
  std::uint8_t tag = 0;
  std::string text;
  std::optional<std::string> reason;
};

// The open link to the joined room. Dropping the App's handle ends it.
class GuestRoomLink {
 public:
  virtual ~GuestRoomLink() = default;
  // The next queued event, without waiting; none when the queue is empty.
  virtual std::optional<RoomLinkEvent> try_next() = 0;
  // Called (from any thread) after each event is queued and when the link ends; nullptr stops it.
  virtual void set_waker(std::function<void()> waker) = 0;
};

// The joined room's transcript and state, filled by the link's events.
struct GuestRoomState {
  std::vector<GuestRoomItem> items;
  std::string live_text;  // the reply streaming in the room
  bool busy = false;
  std::uint64_t queue = 0;
  std::vector<GuestRoomQuestion> questions;
  std::optional<std::string> composer_notice;  // the guest composer's notice
};

// Applies one room event to the room state.
void apply_room_event(GuestRoomState& room, RoomEvent event);

// What the global shortcut service reports: a chord registered, a failure, or a press (flag 1:
// the all-displays screenshot).
namespace shortcut_event {
struct Registered {
  startup::Shortcut shortcut;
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
