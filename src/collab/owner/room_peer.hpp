// A live room: the peer that follows the room session through a Host client of its own and keeps
// the room's redacted transcript, queue and busy flag; the broadcast of room events to guests; the
// waits for a prompt's acceptance and for the worktree; the question the room answers; and the
// set-up that forks or creates the room session.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "collab/common/failure.hpp"
#include "collab/common/redact.hpp"
#include "collab/owner/room_access.hpp"
#include "protocol/client.hpp"
#include "vek/wire/goal.hpp"
#include "vek/wire/projection.hpp"

namespace veknative::collab {

// The fold of the room session's events into transcript items (the peer's private state).
class RoomProjection {
 public:
  explicit RoomProjection(RedactionRules labels) : labels_(std::move(labels)), reply_(labels_) {}
  // Folds one event; the items that are new or changed and not internal, in transcript order.
  std::vector<RoomItem> items_for_event(const protocol::SessionWireEvent& event);
  // Rebuilds from a snapshot's events; every visible item, ascending by seq.
  std::vector<RoomItem> items_from_snapshot(const std::vector<protocol::SessionWireEvent>& events);
  std::vector<RoomItem> visible_items() const;
  // The whole reply so far, redacted, when a stream frame leaves one that is not blank.
  std::optional<std::string> delta_for_frame(const nlohmann::json& frame);
  // Folds a frame, then the chunks that came right behind it, and gives the one delta that would
  // have been sent last had each been taken alone (the guest shows only the newest): the whole
  // reply at the last frame that leaves one not blank, redacted once.
  std::optional<std::string> delta_for_frames(const nlohmann::json& first,
                                              const std::vector<const nlohmann::json*>& chunks);
  std::vector<RoomQueueItem> queue_from_inbox(const nlohmann::json& inbox) const;
  std::uint64_t last_seq() const { return items_.empty() ? 0 : items_.rbegin()->first; }
  std::string redact(std::string_view text) const { return redact_for_guests(labels_, text); }

 private:
  RoomItem item_from_entry(const vek::wire::TranscriptEntry& entry) const;
  // Notes which guest sent a user prompt (the collaboration tag its source carries).
  void note_author(const protocol::SessionWireEvent& event);
  RedactionRules labels_;
  // The streamed reply's redaction: its lines before the newest are redacted once.
  GrowingRedaction reply_;
  std::vector<vek::wire::TranscriptEntry> entries_;
  std::vector<vek::wire::TranscriptEntry> derived_;  // the entries as last derived
  vek::wire::ToolIndex tool_index_;
  std::optional<vek::wire::StreamingAttempt> stream_;
  std::map<std::uint64_t, RoomItem> items_;
  std::map<std::uint64_t, std::string> authors_;  // the guest of each user prompt a guest sent, by seq
};

// The request a user message's text is when it is a precheck prompt: what follows its last
// "用户需求："; else the text unchanged.
std::string extract_precheck_request(std::string_view text);
// One entry of the Host's next-turn queue; none when it is no entry.
std::optional<RoomQueueItem> room_queue_item_from_entry(const nlohmann::json& entry, const RedactionRules& labels);

// Whether two paths name the same place (as written, by components, or resolved on disk).
bool same_path(const std::string& a, const std::string& b);

// The question of the room session that guests answer, item by item.
struct PendingQuestion {
  std::string event_id, client_id;
  struct Item {
    std::string item_id, question_id;
    std::vector<std::string> options;
    std::vector<std::string> shown;  // the options as guests read them (redacted), in the same order
    std::optional<std::vector<std::string>> answers;
  };
  std::vector<Item> items;
};

struct RoomShared;  // the state the peer thread and the handle share

// The handle of one live room. Dropping the last holder stops the peer and its Host client.
class RoomPeer {
 public:
  // Starts the peer thread over the room's own Host client (moved in).
  RoomPeer(protocol::HostClient client, std::string room_session_id, RedactionRules labels);
  // Over a bare command sender and event receiver (the room client's two ends); for tests too.
  RoomPeer(protocol::Sender<protocol::HostCommand> commands, protocol::Receiver<protocol::HostEvent> events,
           std::string room_session_id, RedactionRules labels);
  ~RoomPeer();
  RoomPeer(const RoomPeer&) = delete;
  RoomPeer& operator=(const RoomPeer&) = delete;

  const std::string& room_session_id() const { return session_id_; }
  RoomSnapshot snapshot() const;
  std::shared_ptr<RoomSubscription> subscribe(std::function<void()> waker);

  // The tier: records it and types the matching permission command into the room session.
  void set_tier(bool write);
  void send_permission(bool write);
  bool submit_prompt(RoomAccess::RoomPrompt prompt, PromptAccepted accepted);
  void forget_waiter(const std::string& request_id);
  void cancel_turn();
  // The room session's terminal: opening asks the Host for one unless a terminal is running
  // already; closing ends it. The mirror is none until the Host reports a terminal.
  void open_terminal();
  void close_terminal();
  std::optional<RoomTerminal> terminal() const;
  // Sends any command of the room's client (tests, the set-up).
  bool send(protocol::HostCommand command);

  // A user-questions request of the room session: its questions become the room's open
  // questions; false when it carries none.
  bool offer_question(const std::string& event_id, const std::string& client_id, const nlohmann::json& request);
  std::optional<std::string> answer_question(std::string_view item_id, std::vector<std::string> selected);
  std::vector<RoomReply> take_replies();
  // Called (outside the room's locks, from the thread that answered) after each answer is queued.
  void set_reply_waker(std::function<void()> waker);

  // The set-up's waits: the outcome of entering the worktree (path or the Host's message), and
  // the room session's working directory becoming a path.
  using WorktreeOutcome = Result<std::string, std::string>;
  void expect_worktree(std::function<void(WorktreeOutcome)> reply);
  void clear_worktree_wait();

 private:
  void start(protocol::Receiver<protocol::HostEvent> events);
  std::string session_id_;
  protocol::Sender<protocol::HostCommand> commands_;
  std::optional<protocol::HostClient> client_;
  std::shared_ptr<RoomShared> shared_;
  // Ends the peer thread's wait for the next event when the room goes.
  protocol::Sender<protocol::HostEvent>::Closer events_closer_;
  std::thread thread_;
};

// What the room set-up reports when it fails: the Host's code (empty for the set-up's own
// failures) and why (the Host's message as Other).
struct RoomSetupError {
  std::string code;
  CollabError error;
};
struct RoomSetupTimes {
  std::chrono::milliseconds session{20000};
  std::chrono::milliseconds worktree{30000};
  std::function<bool()> cancelled;  // ends a wait early (the service is going)
};
using RoomSetup = Result<std::shared_ptr<RoomPeer>, RoomSetupError>;
// Forks `source` into the room session, follows it, moves it into the worktree (the Host must
// enter `expected_path`) and starts its peer.
RoomSetup fork_collab_session(protocol::HostClient client, const std::string& source, const std::string& expected_path,
                              const std::string& worktree_name, RedactionRules labels, RoomSetupTimes times = {});
// Creates a fresh room session in the workspace (or the folder) and starts its peer.
RoomSetup create_collab_session(protocol::HostClient client, const std::optional<std::string>& workspace_id,
                                const std::optional<std::string>& cwd, RedactionRules labels,
                                RoomSetupTimes times = {});

}  // namespace veknative::collab
