// The prompt queue's work with the store beside the main thread's connection, for the queue's own
// files: background jobs on a connection of their own, the attachments of a queued prompt as the
// store keeps them, and the load of an accepted offer's attachments.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/composer/room.hpp"
#include "queue_store/payload.hpp"
#include "queue_store/queue_store.hpp"
#include "vek/wire/records/session_items.hpp"

namespace veknative::app::queue_jobs {

// The ids of the Host's queued items, in order.
std::vector<std::string> item_ids(const std::vector<vek::wire::InboxItem>& items);
// The queue's store as the App's lanes name it: its writes land in the order they were asked.
inline constexpr const char* kQueueStore = "queued-prompts";
// Runs `work` on a connection of its own to the database at `file`, made first when `make` (when
// not, a file that is not there stays so and nothing runs): none, or why the database did not open
// or `work` failed. It blocks on the disk: the blocking pool's only.
std::optional<std::string> on_own_connection(const std::filesystem::path& file, bool make,
                                             const std::function<Status(queue_store::QueueStore&)>& work);
// The payloads stored over a week ago go: a write of the store's lane, asked at start.
effect::StoreWrite prune_payloads_write(std::filesystem::path file);
// One background job on its own connection; store errors are dropped as everywhere in the queue.
// A job that stores something (`make`) makes the database; one that only deletes needs none.
Task store_job(ComposerRoom& room, bool make, std::function<void(queue_store::QueueStore&)> work);
// A change of the queue's rows on the store's lane, after the ones asked before it; `answer`
// (none: nothing is answered) makes the message of its outcome. False when the store has no file.
bool write_on_lane(ComposerRoom& room, bool make, std::function<Status(queue_store::QueueStore&)> work,
                   std::function<Message(std::optional<std::string>)> answer = {});
// A stored payload's attachments as the composer holds them (an entry that does not decode is left out).
PromptAttachments decode_payload(const queue_store::QueuedPayload& payload);
// The load was started for this offer's rows.
bool load_matches(const RestoreLoad& load, const QueueRestoreOffer& offer);

}  // namespace veknative::app::queue_jobs
