// The prompt queue's work with the store beside the main thread's connection: the background jobs
// on a connection of their own, the attachments of queued prompts encoded for the store and decoded
// from it, the load of an accepted offer's attachments, and the attachments kept in step with the
// Host's queue of a session.
#include "app/composer/queue_jobs.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include <sqlite3.h>

#include "app/composer/actions.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "protocol/helpers.hpp"

namespace veknative::app {

namespace {

using queue_store::QueuedFile;
using queue_store::QueuedImage;
using queue_store::QueuedPayload;

// Where background jobs reach the database the App has open: none when it is not there (or,
// `make`, cannot be made).
std::optional<std::filesystem::path> database_path(ComposerRoom& room, bool make) {
  // What stores something makes the database on its own connection: the window's thread makes no
  // file.
  if (make && room.queue_store && !room.queue_store.opened() && room.queue_store.file()) return room.queue_store.file();
  queue_store::QueueStore* store = room.queue_store.existing();
  if (!store) return std::nullopt;
  if (!room.composer.prompt_queue.database) {
    sqlite3* db = store->native_handle();
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    if (!file || !*file) return std::nullopt;
    room.composer.prompt_queue.database = std::filesystem::path(file);
    // The main thread's connection waits briefly for a background writer instead of failing.
    sqlite3_busy_timeout(db, 2000);
  }
  return room.composer.prompt_queue.database;
}

QueuedPayload encode_payload(const PromptAttachments& attachments) {
  QueuedPayload payload;  // the text stays empty: the queue row holds the item's current text
  for (const auto& image : attachments.images)
    payload.images.push_back(QueuedImage{image.media_type,
                                         protocol::base64_encode(image.bytes ? *image.bytes : std::string()),
                                         image.name, std::nullopt});
  for (const auto& file : attachments.files)
    payload.files.push_back(
        QueuedFile{file.name, protocol::base64_encode(file.bytes ? *file.bytes : std::string()), std::nullopt});
  return payload;
}

}  // namespace

namespace queue_jobs {

std::vector<std::string> item_ids(const std::vector<vek::wire::InboxItem>& items) {
  std::vector<std::string> ids;
  for (const auto& i : items) ids.push_back(i.id);
  return ids;
}

std::optional<std::string> on_own_connection(const std::filesystem::path& file, bool make,
                                             const std::function<Status(queue_store::QueueStore&)>& work) {
  if (!make) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return std::nullopt;
  }
  std::string why;
  auto store = queue_store::QueueStore::open_at(file, &why);
  if (!store) return why;
  sqlite3_busy_timeout(store->native_handle(), 10000);
  if (auto done = work(*store); !done) return done.error();
  return std::nullopt;
}

effect::StoreWrite prune_payloads_write(std::filesystem::path file) {
  return {kQueueStore,
          [file = std::move(file)] {
            return on_own_connection(file, false, [](queue_store::QueueStore& store) {
              return queue_store::queue_store_prune_payloads(store, std::chrono::hours(24 * 7));
            });
          },
          {}};
}

Task store_job(ComposerRoom& room, bool make, std::function<void(queue_store::QueueStore&)> work) {
  auto path = database_path(room, make);
  if (!path) return {};
  return toolkit::Task::blocking(
      [path = *path, make, work = std::move(work)]() -> toolkit::Msg {
        (void)on_own_connection(path, make, [&](queue_store::QueueStore& store) {
          work(store);
          return Status();
        });
        return {};
      },
      [](std::string) -> toolkit::Msg { return {}; });
}

bool write_on_lane(ComposerRoom& room, bool make, std::function<Status(queue_store::QueueStore&)> work,
                   std::function<Message(std::optional<std::string>)> answer) {
  const auto& file = room.queue_store.file();
  if (!file) return false;
  room.effects.write_store(
      kQueueStore, [file = *file, make, work = std::move(work)] { return on_own_connection(file, make, work); },
      std::move(answer));
  return true;
}

PromptAttachments decode_payload(const QueuedPayload& payload) {
  PromptAttachments out;
  for (const auto& image : payload.images) {
    auto bytes = protocol::base64_decode(image.data_base64);
    if (!bytes) continue;
    out.images.push_back(ComposerImage{image.name.value_or("image.png"), image.media_type,
                                       std::make_shared<const std::string>(std::move(*bytes)), std::nullopt});
  }
  for (const auto& file : payload.files) {
    auto bytes = protocol::base64_decode(file.bytes_base64);
    if (!bytes) continue;
    ComposerFile f;
    f.name = file.name;
    f.bytes = std::make_shared<const std::string>(std::move(*bytes));
    out.files.push_back(std::move(f));
  }
  return out;
}

bool load_matches(const RestoreLoad& load, const QueueRestoreOffer& offer) {
  if (load.session_id != offer.session_id || load.item_ids.size() != offer.items.size()) return false;
  for (std::size_t i = 0; i < offer.items.size(); ++i)
    if (load.item_ids[i] != offer.items[i].item_id) return false;
  return true;
}

}  // namespace queue_jobs

RestoreLoadState restore_load_state(ComposerRoom& room) {
  if (!room.composer.queue_restore_offer || !room.queue_store) return RestoreLoadState::Ready;
  const auto& load = room.composer.prompt_queue.restore_load;
  if (!load || !queue_jobs::load_matches(*load, *room.composer.queue_restore_offer))
    return RestoreLoadState::NotStarted;
  std::lock_guard lock(load->mutex);
  return load->done ? RestoreLoadState::Ready : RestoreLoadState::Loading;
}

Task start_restore_load(ComposerRoom& room) {
  if (!room.composer.queue_restore_offer) return {};
  auto path = database_path(room, false);
  if (!path) return {};  // no database file: the requeue takes the attachments itself
  const auto& offer = *room.composer.queue_restore_offer;
  auto load = std::make_shared<RestoreLoad>();
  load->session_id = offer.session_id;
  for (const auto& row : offer.items) load->item_ids.push_back(row.item_id);
  room.composer.prompt_queue.restore_load = load;
  auto finish = [load](std::map<std::string, PromptAttachments> attachments) {
    std::lock_guard lock(load->mutex);
    load->attachments = std::move(attachments);
    load->done = true;
  };
  return toolkit::Task::blocking(
      [path = *path, load, finish]() -> toolkit::Msg {
        std::map<std::string, PromptAttachments> out;
        if (auto store = queue_store::QueueStore::open_at(path)) {
          sqlite3_busy_timeout(store->native_handle(), 10000);
          for (const auto& id : load->item_ids) {
            // Read, not taken: the attachments stay stored until the Host takes the prompt.
            auto kept = queue_store::queue_store_read_payload(*store, queue_payload_key(load->session_id, id), "");
            if (kept && *kept) out[id] = queue_jobs::decode_payload(**kept);
          }
        }
        finish(std::move(out));
        return msg::QueueRestoreAccept();
      },
      [finish](std::string) -> toolkit::Msg {
        finish({});
        return msg::QueueRestoreAccept();
      });
}

Task sync_queue_payloads(ComposerRoom& room, const std::string& session_id) {
  auto& q = room.composer.prompt_queue;
  const auto items = session_queued_items(room, session_id);
  const auto now = queue_jobs::item_ids(items);
  auto known_it = q.known_items.find(session_id);
  const std::vector<std::string> known =
      known_it == q.known_items.end() ? std::vector<std::string>{} : known_it->second;
  q.known_items[session_id] = now;

  // Items that appeared are marked with the last record held before their prompt was queued: the
  // prompt's own mark when the window sent it, else the last record held now (the item waits, so
  // the Host has not run it yet).
  // An item the Host names no request for is the window's oldest prompt of its text not seen
  // queued yet: the row keeps the request id the window sent.
  for (const auto& item : items) {
    if (std::find(known.begin(), known.end(), item.id) != known.end()) continue;
    PromptQueueState::ItemOrigin origin{item.request_id, std::nullopt};
    auto sent = std::find_if(q.sent.begin(), q.sent.end(), [&](const PromptQueueState::SentPrompt& s) {
      return s.session_id == session_id && (item.request_id ? s.request_id == *item.request_id : s.text == item.text);
    });
    if (sent != q.sent.end()) {
      origin = {sent->request_id, sent->after_seq};
      q.sent.erase(sent);
    }
    if (!origin.after_seq) origin.after_seq = last_record_held(room, session_id);
    q.item_origins[queue_payload_key(session_id, item.id)] = std::move(origin);
  }
  // An item seen before the session's records came takes the last record held once they are in:
  // it still waits, so the Host has not run it yet.
  if (const auto held = last_record_held(room, session_id))
    for (const auto& item : items)
      if (auto origin = q.item_origins.find(queue_payload_key(session_id, item.id));
          origin != q.item_origins.end() && !origin->second.after_seq)
        origin->second.after_seq = held;
  for (const auto& id : known)
    if (std::find(now.begin(), now.end(), id) == now.end()) q.item_origins.erase(queue_payload_key(session_id, id));
  if (!room.queue_store) return {};

  // Items that appeared take the attachments of the oldest sent prompt with the same text.
  std::vector<std::pair<std::string, PromptAttachments>> bind;
  for (const auto& item : items) {
    if (std::find(known.begin(), known.end(), item.id) != known.end()) continue;
    auto p = std::find_if(q.pending_payloads.begin(), q.pending_payloads.end(), [&](const PendingQueuePayload& p) {
      return p.session_id == session_id && p.text == item.text;
    });
    if (p == q.pending_payloads.end()) continue;
    bind.emplace_back(queue_payload_key(session_id, item.id), std::move(p->attachments));
    q.pending_payloads.erase(p);
  }
  // Items that left the queue were delivered, removed or steered: their attachments go.
  std::vector<std::string> gone;
  for (const auto& id : known)
    if (std::find(now.begin(), now.end(), id) == now.end()) gone.push_back(queue_payload_key(session_id, id));
  if (bind.empty() && gone.empty()) return {};
  const bool stores = !bind.empty();
  return queue_jobs::store_job(room, stores,
                               [bind = std::move(bind), gone = std::move(gone)](queue_store::QueueStore& store) {
                                 for (const auto& key : gone) (void)queue_store::queue_store_clear_session(store, key);
                                 for (const auto& [key, attachments] : bind)
                                   (void)queue_store::queue_store_put_payload(store, key, encode_payload(attachments));
                               });
}

}  // namespace veknative::app
