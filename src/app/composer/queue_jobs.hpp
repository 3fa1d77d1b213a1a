// The prompt queue's work with the store beside the main thread's connection, for the queue's own
// files: background jobs on a connection of their own, the attachments of a queued prompt as the
// store keeps them, and the load of an accepted offer's attachments.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/composer/room.hpp"
#include "queue_store/payload.hpp"
#include "queue_store/queue_store.hpp"
#include "vek/wire/records/session_items.hpp"

namespace veknative::app::queue_jobs {

// The ids of the Host's queued items, in order.
std::vector<std::string> item_ids(const std::vector<vek::wire::InboxItem>& items);
// One background job on its own connection; store errors are dropped as everywhere in the queue.
// A job that stores something (`make`) makes the database; one that only deletes needs none.
Task store_job(ComposerRoom& room, bool make, std::function<void(queue_store::QueueStore&)> work);
// A stored payload's attachments as the composer holds them (an entry that does not decode is left out).
PromptAttachments decode_payload(const queue_store::QueuedPayload& payload);
// The load was started for this offer's rows.
bool load_matches(const RestoreLoad& load, const QueueRestoreOffer& offer);

}  // namespace veknative::app::queue_jobs
