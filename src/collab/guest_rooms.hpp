// What the guest server asks of the live rooms: whether a space's room runs, and (for the room
// socket) its snapshot, open questions and events, and the stop and answer operations. The room
// peers implement it; tests give a double of their own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collab/guest_events.hpp"

namespace veknative::collab {

// A live subscription to one room's events; dropping it ends the subscription.
class RoomSubscription {
 public:
  virtual ~RoomSubscription() = default;
};

class GuestRooms {
 public:
  virtual ~GuestRooms() = default;
  // Whether the room of the space runs (none: "the collaboration room is still starting").
  virtual bool room_live(std::string_view slug) const = 0;
  // The room's timeline, its status and its unanswered questions, in the order a new socket sends them.
  virtual std::vector<RoomEvent> room_opening_events(std::string_view slug) const = 0;
  // Calls `on_event` (from any thread) for every event of the room until the subscription is dropped;
  // none when the room does not run.
  virtual std::unique_ptr<RoomSubscription> subscribe(std::string_view slug,
                                                      std::function<void(const RoomEvent&)> on_event) = 0;
  virtual void stop_turn(std::string_view slug) = 0;
  // None when answered, else the refusal text ("unknown question", …).
  virtual std::optional<std::string> answer_question(std::string_view slug, std::string_view question_id,
                                                     const std::vector<std::string>& selected,
                                                     std::string_view guest_name) = 0;
};

}  // namespace veknative::collab
