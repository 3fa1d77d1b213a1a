// The prompt queue's mirror in the store: each session's Host queue written after every change
// once the session was compared with what an earlier run left, the restore offer, and the
// attachments of queued prompts kept per queued item while it waits.
#include <algorithm>

#include <sqlite3.h>

#include "app/composer/actions.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "protocol/helpers.hpp"
#include "vek/wire/titles.hpp"
#include "vek/wire/uuid.hpp"

namespace veknative::app {

namespace {

using queue_store::QueuedFile;
using queue_store::QueuedImage;
using queue_store::QueuedPayload;
using queue_store::QueuedPrompt;

bool has_settings(const ComposerRoom& room, const std::string& session_id) {
  return room.session_model.projections.count(session_id) > 0;
}

std::vector<std::string> item_ids(const std::vector<vek::wire::InboxItem>& items) {
  std::vector<std::string> ids;
  for (const auto& i : items) ids.push_back(i.id);
  return ids;
}

// Where background jobs reach the database the App has open: none when it is not there (or,
// `make`, cannot be made).
std::optional<std::filesystem::path> database_path(ComposerRoom& room, bool make) {
  queue_store::QueueStore* store = make ? room.queue_store.made() : room.queue_store.existing();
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

// One background job on its own connection; store errors are dropped as everywhere in the queue.
// A job that stores something (`make`) makes the database; one that only deletes needs none.
Task store_job(ComposerRoom& room, bool make, std::function<void(queue_store::QueueStore&)> work) {
  auto path = database_path(room, make);
  if (!path) return {};
  return toolkit::Task::blocking(
      [path = *path, work = std::move(work)]() -> toolkit::Msg {
        auto store = queue_store::QueueStore::open_at(path);
        if (!store) return {};
        sqlite3_busy_timeout(store->native_handle(), 10000);
        work(*store);
        return {};
      },
      [](std::string) -> toolkit::Msg { return {}; });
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

}  // namespace

std::string queue_payload_key(std::string_view session_id, std::string_view item_id) {
  std::string key(session_id);
  key += '\x1f';
  key += item_id;
  return key;
}

std::vector<vek::wire::InboxItem> session_queued_items(const ComposerRoom& room, std::string_view session_id) {
  return model::read_next_turn_inbox(room.session_model, session_id);
}

void save_prompt_queue(ComposerRoom& room, const std::string& session_id) {
  if (!room.queue_store || !has_settings(room, session_id)) return;
  // Left-overs put away for now stay first, as they were queued before the Host's items.
  std::vector<QueuedPrompt> rows;
  if (auto kept = room.composer.prompt_queue.put_away.find(session_id); kept != room.composer.prompt_queue.put_away.end())
    rows = kept->second;
  const auto items = session_queued_items(room, session_id);
  for (const auto& item : items) {
    if (std::any_of(rows.begin(), rows.end(), [&](const QueuedPrompt& r) { return r.item_id == item.id; })) continue;
    rows.push_back(QueuedPrompt{item.id, item.text, item.files, 0, static_cast<std::int64_t>(item.image_count)});
  }
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].position = static_cast<std::int64_t>(i);
  // An empty queue written where no database is yet leaves none.
  if (auto* store = rows.empty() ? room.queue_store.existing() : room.queue_store.made())
    (void)queue_store::queue_store_replace_session(*store, session_id, rows);
  room.composer.prompt_queue.dirty.erase(session_id);
}

void load_prompt_queue(ComposerRoom& room) {
  auto& q = room.composer.prompt_queue;
  const auto& selected = room.session_model.selected_session_id;
  if (room.composer.queue_restore_offer || !room.queue_store || !selected) return;
  const std::string session_id = *selected;
  if (q.checked_sessions.count(session_id) || !has_settings(room, session_id)) return;

  std::string title = session_id;
  for (const auto& s : room.session_model.sessions)
    if (s.session_id == session_id) title = vek::wire::title_from_values(s);

  std::vector<QueuedPrompt> rows;
  if (auto* store = room.queue_store.existing())
    if (auto stored = queue_store::queue_store_load_session(*store, session_id)) rows = std::move(*stored);
  if (!rows.empty()) {
    const auto still = item_ids(session_queued_items(room, session_id));
    std::erase_if(rows, [&](const QueuedPrompt& r) {
      return std::find(still.begin(), still.end(), r.item_id) != still.end();
    });
    if (!rows.empty()) {
      room.composer.queue_restore_offer = QueueRestoreOffer{session_id, title, std::move(rows)};
      return;
    }
  }
  q.checked_sessions.insert(session_id);
  save_prompt_queue(room, session_id);
}

namespace {
bool load_matches(const RestoreLoad& load, const QueueRestoreOffer& offer) {
  if (load.session_id != offer.session_id || load.item_ids.size() != offer.items.size()) return false;
  for (std::size_t i = 0; i < offer.items.size(); ++i)
    if (load.item_ids[i] != offer.items[i].item_id) return false;
  return true;
}
}  // namespace

RestoreLoadState restore_load_state(ComposerRoom& room) {
  if (!room.composer.queue_restore_offer || !room.queue_store) return RestoreLoadState::Ready;
  const auto& load = room.composer.prompt_queue.restore_load;
  if (!load || !load_matches(*load, *room.composer.queue_restore_offer)) return RestoreLoadState::NotStarted;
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
            auto taken = queue_store::queue_store_take_payload(*store, queue_payload_key(load->session_id, id), "");
            if (taken && *taken) out[id] = decode_payload(**taken);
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

void requeue_leftover_prompts(ComposerRoom& room, QueueRestoreOffer offer) {
  room.composer.prompt_queue.checked_sessions.insert(offer.session_id);
  std::shared_ptr<RestoreLoad> load = std::move(room.composer.prompt_queue.restore_load);
  if (load && !load_matches(*load, offer)) load.reset();
  for (const auto& row : offer.items) {
    PromptAttachments attachments;
    if (load) {
      std::lock_guard lock(load->mutex);
      if (auto it = load->attachments.find(row.item_id); it != load->attachments.end()) attachments = it->second;
    } else if (auto* store = room.queue_store.existing()) {
      auto taken = queue_store::queue_store_take_payload(
          *store, queue_payload_key(offer.session_id, row.item_id), "");
      if (taken && *taken) attachments = decode_payload(**taken);
    }
    PromptDelivery delivery;
    delivery.session_id = offer.session_id;
    delivery.text = row.text;
    delivery.attachments = attachments;
    delivery.from_composer = false;
    delivery.request_id = vek::wire::uuid_hyphenated(vek::wire::new_uuid_v4());
    if (!attachments.empty() && room.queue_store)
      room.composer.prompt_queue.pending_payloads.push_back({offer.session_id, delivery.request_id, row.text, attachments});
    room.reply_tasks.push_back(push_prompt(room, std::move(delivery)));
  }
  if (auto* store = room.queue_store.existing()) (void)queue_store::queue_store_clear_session(*store, offer.session_id);
  save_prompt_queue(room, offer.session_id);
}

void discard_leftover_prompts(ComposerRoom& room) {
  if (!room.composer.queue_restore_offer) return;
  QueueRestoreOffer offer = std::move(*room.composer.queue_restore_offer);
  room.composer.queue_restore_offer.reset();
  room.composer.prompt_queue.checked_sessions.insert(offer.session_id);
  if (auto* store = room.queue_store.existing()) {
    (void)queue_store::queue_store_clear_session(*store, offer.session_id);
    std::vector<std::string> keys;
    for (const auto& row : offer.items) keys.push_back(queue_payload_key(offer.session_id, row.item_id));
    room.reply_tasks.push_back(store_job(room, false, [keys](queue_store::QueueStore& store) {
      for (const auto& key : keys) (void)queue_store::queue_store_clear_session(store, key);
    }));
  }
  save_prompt_queue(room, offer.session_id);
  load_prompt_queue(room);
}

void put_leftover_prompts_away(ComposerRoom& room) {
  if (!room.composer.queue_restore_offer) return;
  QueueRestoreOffer offer = std::move(*room.composer.queue_restore_offer);
  room.composer.queue_restore_offer.reset();
  // The session counts as compared, so its queue is mirrored again from now on, with the
  // left-overs kept ahead of it; their attachments stay stored under their own keys.
  room.composer.prompt_queue.checked_sessions.insert(offer.session_id);
  room.composer.prompt_queue.put_away[offer.session_id] = std::move(offer.items);
  save_prompt_queue(room, offer.session_id);
  load_prompt_queue(room);
}

Task sync_queue_payloads(ComposerRoom& room, const std::string& session_id) {
  auto& q = room.composer.prompt_queue;
  const auto items = session_queued_items(room, session_id);
  const auto now = item_ids(items);
  auto known_it = q.known_items.find(session_id);
  const std::vector<std::string> known = known_it == q.known_items.end() ? std::vector<std::string>{} : known_it->second;
  q.known_items[session_id] = now;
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
  return store_job(room, stores, [bind = std::move(bind), gone = std::move(gone)](queue_store::QueueStore& store) {
    for (const auto& key : gone) (void)queue_store::queue_store_clear_session(store, key);
    for (const auto& [key, attachments] : bind)
      (void)queue_store::queue_store_put_payload(store, key, encode_payload(attachments));
  });
}

}  // namespace veknative::app
