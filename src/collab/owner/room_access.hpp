// What the guest server reaches of the owner's rooms: the spaces and their passcode verifiers, the
// live room of a space (its transcript, queue and questions, and a subscription to its events),
// the room session's commands (prompts, answers, stopping the turn) and the space's guests.
// The collaboration service implements it; every call is safe from any thread and holds no lock
// across a call into the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "collab/owner/audit.hpp"
#include "collab/owner/config.hpp"
#include "collab/owner/sessions.hpp"
#include "collab/owner/space.hpp"

namespace veknative::collab {

class CollabStore;

// One tool step of a transcript item.
struct RoomItemTool {
  std::string name, label, state;  // state: "running", "done" or "error"
  bool error = false;
  std::string detail;
  friend bool operator==(const RoomItemTool&, const RoomItemTool&) = default;
};

// One entry of a room's transcript; every text is already redacted.
struct RoomItem {
  std::uint64_t seq = 0;
  std::string role;  // "user", "assistant" or "system"
  std::string kind;  // "message", "tool", "notice" ("internal" items never leave the room)
  std::string text;
  std::optional<RoomItemTool> tool;
  std::optional<std::string> guest;  // a user prompt's author, when a guest sent it through the room
  friend bool operator==(const RoomItem&, const RoomItem&) = default;
};

// One prompt waiting in the room session's next-turn queue.
struct RoomQueueItem {
  std::string id, text;
  std::uint32_t images = 0;
  std::vector<std::string> files;
  std::optional<std::string> guest;  // the guest whose prompt it is; never written to guests
  friend bool operator==(const RoomQueueItem&, const RoomQueueItem&) = default;
};

// An open question of the room session, for the guests to answer.
struct RoomQuestion {
  std::string id, title;
  std::vector<std::string> options;
  bool multi = false;
  friend bool operator==(const RoomQuestion&, const RoomQuestion&) = default;
};

// One event of a room's broadcast; the fields that a kind does not use stay empty.
struct RoomEvent {
  enum class Kind : std::uint8_t { Snapshot, Upsert, Delta, Status, Notice, Question, QuestionAnswered };
  Kind kind = Kind::Notice;
  std::vector<RoomItem> items;       // Snapshot
  std::uint64_t last_seq = 0;        // Snapshot
  std::optional<RoomItem> item;      // Upsert
  std::string text;                  // Delta, Notice
  bool busy = false;                 // Status
  std::vector<RoomQueueItem> queue;  // Status
  RoomQuestion question;             // Question (its id also for QuestionAnswered)
};

// The socket forms: {"type": "snapshot", "items": …, "last_seq": …} and so on.
nlohmann::ordered_json room_item_json(const RoomItem& item);
nlohmann::ordered_json room_event_json(const RoomEvent& event);

// A copy of a room's read-only terminal.
struct RoomTerminal {
  std::string id, title, status;
  std::uint32_t cols = 0, rows = 0;
  std::vector<std::string> lines;
};

// A Host request the room prepared an answer to, for the App to send through its own client.
struct RoomReply {
  std::string client_id, event_id;
  nlohmann::json outcome;
};

// A copy of a room's state.
struct RoomSnapshot {
  std::string room_session_id;
  std::vector<RoomItem> items;
  std::uint64_t last_seq = 0;
  bool busy = false;
  std::vector<RoomQueueItem> queue;
  std::vector<RoomQuestion> questions;
};

// A subscriber's end of a room's broadcast. The room keeps the newest kRoomEventCapacity events
// for each subscriber; one that falls further behind loses the oldest and is told how many.
inline constexpr std::size_t kRoomEventCapacity = 256;

class RoomSubscription {
 public:
  virtual ~RoomSubscription() = default;
  // The events since the last call, oldest first; `missed` counts the events dropped meanwhile.
  virtual std::vector<RoomEvent> take(std::size_t* missed = nullptr) = 0;
  // True once the room has ended: no further event comes.
  virtual bool closed() const = 0;
};

// Called once for a prompt sent with a request id: true when the Host accepted it, false when
// the wait ended without that (the same id was sent again, the waiter was forgotten, the room
// ended). Runs on a room thread: post it on to your own.
using PromptAccepted = std::function<void(bool accepted)>;

class RoomAccess {
 public:
  virtual ~RoomAccess() = default;

  virtual CollabConfig collab_config_snapshot() const = 0;
  // A copy of the space whose id is exactly `space_id` (the room's slug), whatever its state.
  virtual std::optional<Space> space_for_slug(std::string_view space_id) const = 0;
  // The first space (in id order) with a link whose raw token is exactly `token`, not revoked and
  // not expired at `now_ms`, with the index of that link; an empty token matches none.
  struct LiveLink {
    Space space;
    std::size_t link = 0;
  };
  virtual std::optional<LiveLink> find_live_link_by_token(std::string_view token, std::uint64_t now_ms) const = 0;

  // Runs `body` with the guest session store locked; `body` must not call back into this object.
  virtual void with_sessions(const std::function<void(GuestSessionStore&)>& body) = 0;
  virtual std::vector<GuestSession> list_space_guests(std::string_view space_id) const = 0;
  // Called with no lock held after a guest of the space came (its first socket opened) or went
  // (its last socket closed, or it left while connected): the guests `list_space_guests` gives
  // changed.
  virtual void guests_changed(std::string_view /*space_id*/) {}
  // Removes the guest (by the session-id hash) when it belongs to that space; false otherwise.
  virtual bool kick_guest(std::string_view space_id, std::string_view guest_id) = 0;

  // The room of a space is ready once its peer follows the room session.
  virtual bool room_ready(std::string_view space_id) const = 0;
  virtual std::optional<RoomSnapshot> room_snapshot(std::string_view space_id) const = 0;
  // `waker` is called on a room thread after each event is queued (and once when the room ends);
  // none when the space has no room.
  virtual std::shared_ptr<RoomSubscription> subscribe_room(std::string_view space_id, std::function<void()> waker) = 0;

  // Sends the permission command for the guest's tier and then the prompt to the room session.
  // With a request id, `accepted` is called once (see PromptAccepted); false when there is no room.
  struct RoomPrompt {
    std::string text;
    std::optional<std::string> request_id;                    // the collab tag of the prompt
    std::vector<std::pair<std::string, std::string>> images;  // (media type, base64 data)
    bool write = false;
  };
  virtual bool submit_room_prompt(std::string_view space_id, RoomPrompt prompt, PromptAccepted accepted) = 0;
  // Ends the wait of a prompt sent with that request id (its callback gets false).
  virtual void forget_room_waiter(std::string_view space_id, std::string_view request_id) = 0;
  // Stops the room session's running turn; nothing when there is no room.
  virtual void cancel_room_turn(std::string_view space_id) = 0;
  // A guest's answer to an open question: the chosen options (one unless the question is multi).
  // Returns an error text ("no such question", …) or none when the answer was taken.
  virtual std::optional<std::string> answer_room_question(std::string_view space_id, std::string_view question_id,
                                                          std::vector<std::string> answers,
                                                          std::string_view guest_name) = 0;

  // Appends an audit event made by the guest server; dropped while audit is off.
  virtual void record_audit(AuditEvent event) = 0;

  // Runs `body` with the collaboration store locked; null when the service has no store.
  virtual void with_collab_store(const std::function<void(CollabStore*)>& body) { body(nullptr); }

  // The room's read-only terminal: open and close requests go to the room; none while the room
  // has no terminal.
  virtual void open_room_terminal(std::string_view /*space_id*/) {}
  virtual void close_room_terminal(std::string_view /*space_id*/) {}
  virtual std::optional<RoomTerminal> room_terminal_snapshot(std::string_view /*space_id*/) const {
    return std::nullopt;
  }
};

}  // namespace veknative::collab
