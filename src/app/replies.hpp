// The Host event handler's family steps of the prompt road, of file and attachment replies and of
// the prompt queue, registered in composer/host_events.def; each family lives in its
// own source file (composer/replies_prompt.cpp, files/replies.cpp, composer/replies_queue.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "protocol/host_event.hpp"
#include "base/rate_meter.hpp"

namespace veknative::model {
struct SessionModel;
}

namespace veknative::app {
struct ComposerRoom;
}

namespace veknative::app::replies {

// ---- prompt road ----
// Before the fold: the blocked-turn retry, the refusal notice and its clearing on acceptance, the
// prompts a dropped link leaves unconfirmed, a failed command's words.
void prompt_road_before(ComposerRoom& room, const protocol::ev::Event& event);
void prompt_road_before(ComposerRoom& room, const protocol::ev::Error& error);
void prompt_road_before(ComposerRoom& room, const protocol::ev::PromptAccepted& accepted);
void prompt_road_before(ComposerRoom& room, const protocol::ev::Disconnected& gone);
void prompt_road_before(ComposerRoom& room, const protocol::ev::CommandExecuted& ran);
// The selected session's streaming reply counted before the fold, for the throughput meter.
struct ThroughputBefore {
  bool frame = false;      // the event is an AssistantFrame
  std::string session_id;  // the frame's session
  // The bytes of the live reply's text and reasoning before the fold; none: no live reply.
  std::optional<std::array<std::size_t, 2>> lengths;
};
ThroughputBefore throughput_before(const model::SessionModel& model, const protocol::ev::AssistantFrame& frame);
// Counts what the fold added to the live reply into the meter of decoded tokens.
void throughput_after(const model::SessionModel& model, base::RateMeter& meter, base::RateInstant now,
                      const ThroughputBefore& before);

// ---- prompt queue ----
// True for a failed "session/updateQueue" (finished here).
bool queue_consume(ComposerRoom& room, const protocol::ev::Error& error);
// The sessions whose queue the event may have changed; `all`: every session (a baseline).
struct QueueCapture {
  std::vector<std::string> sessions;
  bool all = false;
  std::optional<std::string> records_of;  // a snapshot of the session's records came
  std::optional<std::string> paged;       // an older page of the session's records came
  bool listed = false;                    // the Host's list of sessions came
};
// A prompt the Host took into a session's records: the restore offer is looked at again.
std::optional<QueueCapture> queue_capture(const protocol::ev::Event& event);
QueueCapture queue_capture(const protocol::ev::Snapshot& snapshot);
QueueCapture queue_capture(const protocol::ev::PageLoaded& page);
QueueCapture queue_capture(const protocol::ev::ControlProjection& projection);
QueueCapture queue_capture(const protocol::ev::ControlBaseline& baseline);
QueueCapture queue_capture(const protocol::ev::SessionList& list);
// After the fold: the queue and the prompts whose answer was lost follow the sessions the event
// changed; false when nothing the composer shows of them changed.
bool queue_sync_after(ComposerRoom& room, const QueueCapture& capture);
// The session whose prompt the Host accepted, and the queue item the Host updated, kept for after
// the fold.
struct AcceptedPrompt {
  std::string session_id;
};
AcceptedPrompt accepted_prompt(const protocol::ev::PromptAccepted& accepted);
struct QueueItemUpdate {
  std::string session_id, item_id;
};
QueueItemUpdate queue_item_update(const protocol::ev::QueueUpdated& update);
// After the fold: an accepted prompt of the open session and an updated item read the session's
// queue again (the item's edit ends).
void queue_prompt_accepted(ComposerRoom& room, const AcceptedPrompt& accepted);
void queue_updated(ComposerRoom& room, const QueueItemUpdate& update);
// The last step of every event: the queue editor's marks against the selected session's queue.
void queue_editor_check(ComposerRoom& room);

}  // namespace veknative::app::replies
