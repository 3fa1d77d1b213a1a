// The prompt queue's mirror in the store: each session's Host queue written after every change
// once the session was compared with what an earlier run left, and the restore offers of every
// session's left-overs (a lost session's included) with their answers. The store's background
// work and the attachments of queued items are queue_jobs.cpp's.
#include <algorithm>
#include <limits>
#include <set>

#include "app/composer/actions.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/queue_jobs.hpp"
#include "app/composer/state.hpp"
#include "app/composer/texts.hpp"
#include "app/core/window_messages.hpp"
#include "base/text.hpp"
#include "ui/helpers.hpp"
#include "vek/wire/projection.hpp"
#include "vek/wire/titles.hpp"
#include "vek/sys/uuid.hpp"

namespace veknative::app {

namespace {

using queue_store::QueuedPayload;
using queue_store::QueuedPrompt;

bool has_settings(const ComposerRoom& room, const std::string& session_id) {
  return room.session_model.projections.count(session_id) > 0;
}

// Drops from `rows` those the Host's queue of the session still holds: under their item, or (a
// prompt queued again becomes an item of its own) under an item that names the row's request.
void drop_still_queued(const ComposerRoom& room, const std::string& session_id, std::vector<QueuedPrompt>& rows) {
  const auto items = model::read_next_turn_inbox(room.session_model, session_id);
  std::erase_if(rows, [&](const QueuedPrompt& r) {
    return std::any_of(items.begin(), items.end(), [&](const vek::wire::InboxItem& i) {
      return i.id == r.item_id || (r.request_id && i.request_id == r.request_id);
    });
  });
}

// The attachments kept for rows that went from `kept` (taken by the Host or queued there again)
// are not needed for an offer: those of rows the Host took go.
void forget_payloads_of_taken(ComposerRoom& room, const std::string& session_id, const std::vector<QueuedPrompt>& kept,
                              const std::vector<QueuedPrompt>& left) {
  const auto still = queue_jobs::item_ids(session_queued_items(room, session_id));
  std::vector<std::string> keys;
  for (const auto& row : kept) {
    const auto same = [&](const QueuedPrompt& r) { return r.item_id == row.item_id; };
    if (std::none_of(left.begin(), left.end(), same) &&
        std::find(still.begin(), still.end(), row.item_id) == still.end())
      keys.push_back(queue_payload_key(session_id, row.item_id));
  }
  if (keys.empty()) return;
  if (auto task = queue_jobs::store_job(room, false,
                                        [keys](queue_store::QueueStore& store) {
                                          for (const auto& key : keys)
                                            (void)queue_store::queue_store_clear_session(store, key);
                                        });
      !task.empty())
    room.effects.task(std::move(task));
}

// The session's records as the window holds them, once the Host sent them.
const model::SessionTranscript* session_records(const ComposerRoom& room, const std::string& session_id) {
  const auto& open = room.session_model.open_session;
  return open && open->session_id == session_id ? &*open : nullptr;
}

// The request a prompt record names, if any.
std::optional<std::string_view> named_request(const vek::wire::SessionWireEvent& e) {
  const vek::wire::FlatValue* source = e.data->find("source");
  return source ? source->string_member("rpcId") : std::nullopt;
}

// What the Host's records say of rows left from before.
struct RecordsVerdict {
  bool reach_back = false;  // they go back to before every row left was queued
  bool cannot_say = false;  // a row left, or a prompt of the records since, names no request
};

// Drops from `rows` those whose request a prompt of the records names (the Host took them); the
// window's clock and the prompts' texts play no part. The rows left were not taken when the
// records reach back to them and every prompt since names its request.
RecordsVerdict drop_taken(const model::SessionTranscript& records, std::vector<QueuedPrompt>& rows) {
  RecordsVerdict verdict;
  std::set<std::string, std::less<>> took;  // the requests that took a row
  for (const auto& e : records.events) {
    if (rows.empty()) break;
    if (e.kind != "user/message") continue;
    const auto named = named_request(e);
    if (!named) continue;
    // Every row of that request goes: a prompt queued again is kept under its first item and may
    // be listed under the Host's new one too.
    if (std::erase_if(rows, [&](const QueuedPrompt& r) { return r.request_id == *named; }) == 0) continue;
    took.emplace(*named);
  }
  if (rows.empty()) {
    verdict.reach_back = true;
    return verdict;
  }
  // The oldest mark of the rows left: the Host ran none of them before it.
  bool unmarked = false;
  std::uint64_t from = std::numeric_limits<std::uint64_t>::max();
  for (const auto& r : rows) {
    if (r.after_seq == 0)
      unmarked = true;
    else
      from = std::min(from, r.after_seq);
    if (!r.request_id) verdict.cannot_say = true;
  }
  if (unmarked) from = 0;
  verdict.reach_back = !records.has_more || (!unmarked && !records.events.empty() &&
                                             vek::wire::saturating_u64(records.events.front().seq) <= from + 1);
  // A prompt of the records since that names no request, or (for a row that names none) one that
  // names a request of no row, may be a row's: then the records cannot say.
  const bool row_unnamed = verdict.cannot_say;
  verdict.cannot_say = false;
  for (const auto& e : records.events) {
    if (e.kind != "user/message" || vek::wire::saturating_u64(e.seq) <= from) continue;
    const auto named = named_request(e);
    if (!named || (row_unnamed && !took.count(*named))) verdict.cannot_say = true;
  }
  return verdict;
}

// Older records of the open session are asked for, one page at a time, for the rows of `session_id`.
void ask_older_records(ComposerRoom& room, const std::string& session_id) {
  auto& asked = room.composer.prompt_queue.paging_for;
  if (asked == session_id) return;
  asked = session_id;
  room.deliver(msg::TranscriptLoadOlder());
}

// The session's title as the Host lists it, if it does.
std::optional<std::string> listed_title(const ComposerRoom& room, const std::string& session_id) {
  for (const auto& s : room.session_model.sessions)
    if (s.session_id == session_id) return vek::wire::title_from_values(s);
  return std::nullopt;
}

// The title of the session, else the one its kept rows were written under, else its id.
std::string session_title(const ComposerRoom& room, const std::string& session_id,
                          const std::vector<QueuedPrompt>& rows = {}) {
  if (auto listed = listed_title(room, session_id)) return *listed;
  for (const auto& r : rows)
    if (r.session_title) return *r.session_title;
  return session_id;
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

namespace {

// The first wait before the store is tried again, and the longest: a folder made writable or space
// freed is found within a minute, and a store that stays unwritable costs a try a minute.
constexpr std::chrono::seconds kFirstRetry{2};
constexpr std::chrono::seconds kLongestRetry{60};

// The store could not keep what it was given: the window says so once, and the store is tried
// again later, each wait longer than the one before up to a minute.
void queue_unkept(ComposerRoom& room, std::string reason) {
  auto& unkept = room.composer.prompt_queue.unkept;
  const auto now = room.services.clock->now();
  if (!unkept) {
    room.deliver(msg::WindowNoticeShow(NoticeText(ui::text_key::QueueCannotBeKept, {{"reason", reason}})));
    unkept = PromptQueueState::Unkept{std::move(reason), now + kFirstRetry, kFirstRetry};
    return;
  }
  unkept->reason = std::move(reason);
  unkept->wait = std::min(unkept->wait * 2, kLongestRetry);
  unkept->retry_at = now + unkept->wait;
}

// What keeps the store from writing now, when it was named and cannot be opened.
std::optional<std::string> store_unavailable(ComposerRoom& room) {
  if (room.queue_store.opened()) return std::nullopt;
  return room.queue_store.unavailable();
}

// Whether every session whose queue waits to be written has been written.
bool all_kept(const PromptQueueState& q) {
  return std::none_of(q.dirty.begin(), q.dirty.end(),
                      [&](const std::string& s) { return q.checked_sessions.count(s) > 0; });
}

}  // namespace

bool queue_write_in_flight(const PromptQueueState& q, const std::string& session_id) {
  const auto w = q.writes.find(session_id);
  return w != q.writes.end() && w->second.answered < w->second.asked;
}

void retry_prompt_queue(ComposerRoom& room) {
  auto& q = room.composer.prompt_queue;
  if (!q.unkept) return;
  const auto before = q.unkept->retry_at;
  load_prompt_queue(room);
  const std::vector<std::string> waiting(q.dirty.begin(), q.dirty.end());
  bool asked = false;
  for (const auto& s : waiting)
    if (q.checked_sessions.count(s) && !queue_write_in_flight(q, s)) asked = save_prompt_queue(room, s) || asked;
  if (!q.unkept || q.unkept->retry_at != before) return;
  // The writes asked answer whether the store keeps the queue again; until then no other try is
  // due. With none asked, the queue is kept when nothing waits and the store opens.
  if (asked)
    q.unkept->retry_at = room.services.clock->now() + q.unkept->wait;
  else if (all_kept(q) && !store_unavailable(room))
    q.unkept.reset();
  else
    queue_unkept(room, q.unkept->reason);
}

namespace {

// The session's rows as the store keeps them: its queue as it stands now.
std::vector<QueuedPrompt> queue_rows(const ComposerRoom& room, const std::string& session_id) {
  // Left-overs put away for now stay first, as they were queued before the Host's items.
  std::vector<QueuedPrompt> rows;
  if (auto kept = room.composer.prompt_queue.put_away.find(session_id);
      kept != room.composer.prompt_queue.put_away.end())
    rows = kept->second;
  const auto items = session_queued_items(room, session_id);
  for (const auto& item : items) {
    // A prompt queued again stands once, as its kept row.
    if (std::any_of(rows.begin(), rows.end(), [&](const QueuedPrompt& r) {
          return r.item_id == item.id || (item.request_id && r.request_id == item.request_id);
        }))
      continue;
    QueuedPrompt row{item.id, item.text, item.files, 0, static_cast<std::int64_t>(item.image_count), item.request_id};
    if (auto origin = room.composer.prompt_queue.item_origins.find(queue_payload_key(session_id, item.id));
        origin != room.composer.prompt_queue.item_origins.end()) {
      if (origin->second.request_id) row.request_id = origin->second.request_id;
      row.after_seq = origin->second.after_seq.value_or(0);
    }
    rows.push_back(std::move(row));
  }
  const auto title = listed_title(room, session_id);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].position = static_cast<std::int64_t>(i);
    if (title) rows[i].session_title = title;
  }
  return rows;
}

}  // namespace

bool save_prompt_queue(ComposerRoom& room, const std::string& session_id) {
  if (!room.queue_store || !has_settings(room, session_id)) return false;
  // The rows as the queue stands now go to the store's lane, written after the writes asked before
  // them; the session waits to be written until the answer of its newest write says it was. An
  // empty queue where no database is yet leaves none.
  auto rows = queue_rows(room, session_id);
  auto& q = room.composer.prompt_queue;
  auto& writes = q.writes[session_id];
  if (writes.rows == rows) {
    // The store holds these rows already, or the write on its way does.
    if (writes.answered == writes.asked) q.dirty.erase(session_id);
    return true;
  }
  const bool make = !rows.empty();
  const std::uint64_t write = writes.asked + 1;
  if (!queue_jobs::write_on_lane(
          room, make,
          [session_id, rows](queue_store::QueueStore& store) {
            return queue_store::queue_store_replace_session(store, session_id, rows);
          },
          [session_id, write](std::optional<std::string> error) {
            return Message(msg::PromptQueueWritten(QueueWritten{session_id, write, std::move(error)}));
          }))
    return false;
  writes.asked = write;
  writes.rows = std::move(rows);
  q.dirty.insert(session_id);
  return true;
}

void apply_queue_written(ComposerRoom& room, const QueueWritten& written) {
  auto& q = room.composer.prompt_queue;
  auto& writes = q.writes[written.session_id];
  // A newer write of the session answered first: what it said stands.
  if (written.write <= writes.answered) return;
  writes.answered = written.write;
  if (written.error) {
    writes.rows.reset();  // what the store holds is not known: the next save writes
    return queue_unkept(room, *written.error);
  }
  if (written.write == writes.asked) q.dirty.erase(written.session_id);
  if (q.unkept && all_kept(q)) q.unkept.reset();
}

namespace {

// Whether a prompt of `session_id` queued again for `item_id` is on its way to the Host.
bool on_the_road(const ComposerRoom& room, const std::string& session_id, const std::string& item_id) {
  const auto same = [&](const PromptDelivery& d) { return d.session_id == session_id && d.requeued_item == item_id; };
  const auto& road = room.composer.prompt_road;
  return std::any_of(road.deliveries.begin(), road.deliveries.end(), same) ||
         std::any_of(road.unknown.begin(), road.unknown.end(), same);
}

// Drops from `rows` the prompts the Host still queues or has taken, by the session's own records,
// paging them back as far as the rows need. Nothing while the records are not in (or an older page
// was asked for); else whether the records cannot say of the rows left.
std::optional<bool> settle_rows(ComposerRoom& room, const std::string& session_id, std::vector<QueuedPrompt>& rows) {
  drop_still_queued(room, session_id, rows);
  if (rows.empty()) return false;
  const auto* records = session_records(room, session_id);
  if (!records) return std::nullopt;
  const auto kept = rows;
  const auto verdict = drop_taken(*records, rows);
  if (!rows.empty() && !verdict.reach_back) {
    ask_older_records(room, session_id);
    return std::nullopt;
  }
  forget_payloads_of_taken(room, session_id, kept, rows);
  return verdict.cannot_say;
}

// The rows kept ahead of the session's queue gain `rows` (a row already kept stays once).
void keep_rows(PromptQueueState& q, const std::string& session_id, const std::vector<QueuedPrompt>& rows) {
  auto& kept = q.put_away[session_id];
  for (const auto& row : rows)
    if (std::none_of(kept.begin(), kept.end(), [&](const QueuedPrompt& r) { return r.item_id == row.item_id; }))
      kept.push_back(row);
}
void unkeep_rows(PromptQueueState& q, const std::string& session_id, const std::vector<std::string>& item_ids) {
  auto it = q.put_away.find(session_id);
  if (it == q.put_away.end()) return;
  std::erase_if(it->second, [&](const QueuedPrompt& r) {
    return std::find(item_ids.begin(), item_ids.end(), r.item_id) != item_ids.end();
  });
  if (it->second.empty()) q.put_away.erase(it);
}

// The session is one the Host no longer has: it failed to follow it, or its list of sessions does
// not name it and no settings of it came (a session made in this run has them before it is listed).
bool session_lost(const ComposerRoom& room, const std::string& session_id) {
  const auto& m = room.session_model;
  if (m.connection != model::Connection::Connected) return false;
  if (m.session_not_on_host == session_id || room.composer.prompt_queue.lost.count(session_id)) return true;
  if (!m.sessions_loaded || has_settings(room, session_id)) return false;
  return std::none_of(m.sessions.begin(), m.sessions.end(), [&](const auto& s) { return s.session_id == session_id; });
}

// The composer in view can take prompts: it is a session's the Host has, or the new-session form's.
bool composer_takes_prompts(const ComposerRoom& room) {
  if (room.facts.new_session) return true;
  const auto& selected = room.session_model.selected_session_id;
  return selected && !session_lost(room, *selected);
}

// The user went to another session: an offer of the session left, not answered, is put away with
// its rows kept, and whatever the session left keeps put away is offered again on the way back.
void follow_selection(ComposerRoom& room) {
  auto& q = room.composer.prompt_queue;
  const auto& selected = room.session_model.selected_session_id;
  if (q.last_selected == selected) return;
  const auto left = std::exchange(q.last_selected, selected);
  auto& offer = room.composer.queue_restore_offer;
  if (offer && !offer->lost && offer->session_id != selected &&
      restore_load_state(room) == RestoreLoadState::NotStarted) {
    QueueRestoreOffer o = std::move(*offer);
    offer.reset();
    q.checked_sessions.insert(o.session_id);
    keep_rows(q, o.session_id, o.items);
    save_prompt_queue(room, o.session_id);
  }
  if (left && q.put_away.count(*left)) q.reoffer.insert(*left);
}

// What the session keeps put away is offered again, settled by its records as a first offer is.
// False while its records are not in.
bool offer_kept_rows(ComposerRoom& room, const std::string& session_id) {
  auto& q = room.composer.prompt_queue;
  const auto kept = q.put_away.find(session_id);
  std::vector<QueuedPrompt> rows;
  if (kept != q.put_away.end())
    for (const auto& r : kept->second)
      if (!on_the_road(room, session_id, r.item_id)) rows.push_back(r);
  const auto before = rows;
  const auto maybe_sent = settle_rows(room, session_id, rows);
  if (!maybe_sent) return false;
  q.reoffer.erase(session_id);
  std::vector<std::string> gone;
  for (const auto& r : before)
    if (std::none_of(rows.begin(), rows.end(), [&](const QueuedPrompt& left) { return left.item_id == r.item_id; }))
      gone.push_back(r.item_id);
  if (!gone.empty()) {
    unkeep_rows(q, session_id, gone);
    save_prompt_queue(room, session_id);
  }
  if (!rows.empty())
    room.composer.queue_restore_offer =
        QueueRestoreOffer{session_id, session_title(room, session_id), std::move(rows), *maybe_sent};
  return true;
}

// The stored rows of the session (a store error counts as none).
std::vector<QueuedPrompt> stored_rows(ComposerRoom& room, const std::string& session_id) {
  if (auto* store = room.queue_store.existing())
    if (auto stored = queue_store::queue_store_load_session(*store, session_id)) return std::move(*stored);
  return {};
}

// Once the Host's list of sessions is in: what an earlier run left in the other sessions is looked
// at. A session whose stored prompts the Host still queues, every one, is compared at once; the
// user is told of the sessions where prompts wait to be offered, each when its session opens.
void look_elsewhere(ComposerRoom& room) {
  auto& q = room.composer.prompt_queue;
  const auto& m = room.session_model;
  // Once the session in view is known: a start opens one when the Host lists any.
  if (q.looked_elsewhere || !m.sessions_loaded || m.connection != model::Connection::Connected) return;
  if (!m.selected_session_id && !room.facts.new_session && !m.sessions.empty()) return;
  auto* store = room.queue_store.existing();
  if (!store) {
    if (!store_unavailable(room)) q.looked_elsewhere = true;  // no database: nothing was left
    return;
  }
  auto sessions = queue_store::queue_store_sessions(*store);
  if (!sessions) return;
  q.looked_elsewhere = true;
  std::vector<std::string> waiting, titles;
  for (const auto& id : *sessions) {
    if (id == m.selected_session_id || q.checked_sessions.count(id)) continue;
    if (session_lost(room, id)) {
      q.lost.insert(id);
      continue;
    }
    auto rows = stored_rows(room, id);
    if (has_settings(room, id)) {
      drop_still_queued(room, id, rows);
      if (rows.empty()) {
        q.checked_sessions.insert(id);
        save_prompt_queue(room, id);
        continue;
      }
    }
    if (!rows.empty()) {
      waiting.push_back(id);
      titles.push_back(session_title(room, id));
    }
  }
  if (waiting.empty()) return;
  std::string names;
  for (const auto& title : titles) names += (names.empty() ? "" : ", ") + ui::truncate_chars(title, 40);
  NoticeText said(ui::text_key::QueuedInOtherSessions,
                  {{"count", std::to_string(waiting.size())}, {"sessions", names}});
  room.deliver(msg::WindowNoticeShow(said));
  q.told_elsewhere = PromptQueueState::ToldElsewhere{std::move(said), {waiting.begin(), waiting.end()}};
}

// The prompts kept for a session the Host no longer has are offered where the composer can take
// them: into it, kept, or discarded; never sent to the session.
void offer_lost_rows(ComposerRoom& room) {
  auto& q = room.composer.prompt_queue;
  if (const auto& gone = room.session_model.session_not_on_host) q.lost.insert(*gone);
  if (!composer_takes_prompts(room) || !q.looked_elsewhere || !room.queue_store.existing()) return;
  for (const auto& id : std::vector<std::string>(q.lost.begin(), q.lost.end())) {
    if (q.lost_answered.count(id) || id == room.session_model.selected_session_id || !session_lost(room, id)) continue;
    auto rows = stored_rows(room, id);
    if (rows.empty()) {
      q.lost_answered.insert(id);  // nothing was kept for it
      continue;
    }
    std::string title = session_title(room, id, rows);
    room.composer.queue_restore_offer = QueueRestoreOffer{id, std::move(title), std::move(rows), true, true};
    return;
  }
}

}  // namespace

void load_prompt_queue(ComposerRoom& room) {
  auto& q = room.composer.prompt_queue;
  if (!room.queue_store) return;
  follow_selection(room);
  const auto& selected = room.session_model.selected_session_id;
  // The user opened a session the window said prompts wait in: that word has done its work.
  if (q.told_elsewhere && selected && q.told_elsewhere->sessions.count(*selected)) {
    room.deliver(msg::WindowNoticeWithdraw(q.told_elsewhere->said));
    q.told_elsewhere.reset();
  }
  if (room.composer.queue_restore_offer) return;
  if (selected && !session_lost(room, *selected)) {
    const std::string session_id = *selected;
    if (q.reoffer.count(session_id) && (!offer_kept_rows(room, session_id) || room.composer.queue_restore_offer))
      return;
    if (!q.checked_sessions.count(session_id) && has_settings(room, session_id)) {
      if (!room.queue_store.existing()) {
        // A database that is there but cannot be opened now may hold what an earlier run left: it
        // is compared once it opens, and nothing is written over it before.
        if (auto why = store_unavailable(room)) return queue_unkept(room, *why);
      }
      // What is not queued any more the Host may have run meanwhile: the rows are compared with its
      // records of the session once they are in, as far back as the rows need, and only prompts it
      // has nowhere are offered.
      auto rows = stored_rows(room, session_id);
      const auto maybe_sent = settle_rows(room, session_id, rows);
      if (!maybe_sent) return;
      if (!rows.empty()) {
        room.composer.queue_restore_offer =
            QueueRestoreOffer{session_id, session_title(room, session_id), std::move(rows), *maybe_sent};
        return;
      }
      q.checked_sessions.insert(session_id);
      save_prompt_queue(room, session_id);
    }
  }
  look_elsewhere(room);
  offer_lost_rows(room);
}

void recheck_restore_offer(ComposerRoom& room) {
  auto& offer = room.composer.queue_restore_offer;
  if (!offer || restore_load_state(room) == RestoreLoadState::Loading) return;
  const auto* records = session_records(room, offer->session_id);
  if (!records) return;
  const auto kept = offer->items;
  drop_still_queued(room, offer->session_id, offer->items);
  offer->maybe_sent = drop_taken(*records, offer->items).cannot_say;
  if (offer->items.size() == kept.size()) return;
  forget_payloads_of_taken(room, offer->session_id, kept, offer->items);
  if (!offer->items.empty()) return;
  // Nothing is left to offer: the session is mirrored again from now on.
  const std::string session_id = offer->session_id;
  offer.reset();
  room.composer.prompt_queue.checked_sessions.insert(session_id);
  save_prompt_queue(room, session_id);
  load_prompt_queue(room);
}

void requeue_leftover_prompts(ComposerRoom& room, QueueRestoreOffer offer) {
  auto& q = room.composer.prompt_queue;
  q.checked_sessions.insert(offer.session_id);
  std::shared_ptr<RestoreLoad> load = std::move(q.restore_load);
  if (load && !queue_jobs::load_matches(*load, offer)) load.reset();
  // The rows and their attachments stay stored, ahead of the session's queue, until the Host takes
  // each prompt: a re-send the Host drops is offered again, here and at the next start.
  keep_rows(q, offer.session_id, offer.items);
  // Each kept row takes the request its prompt goes again with, and the last record held before it
  // left: what the Host's records name after a quit is this send.
  const auto mark = last_record_held(room, offer.session_id).value_or(0);
  for (const auto& row : offer.items) {
    PromptAttachments attachments;
    if (load) {
      std::lock_guard lock(load->mutex);
      if (auto it = load->attachments.find(row.item_id); it != load->attachments.end()) attachments = it->second;
    } else if (auto* store = room.queue_store.existing()) {
      auto kept = queue_store::queue_store_read_payload(*store, queue_payload_key(offer.session_id, row.item_id), "");
      if (kept && *kept) attachments = queue_jobs::decode_payload(**kept);
    }
    PromptDelivery delivery;
    delivery.session_id = offer.session_id;
    delivery.text = row.text;
    delivery.attachments = attachments;
    delivery.from_composer = false;
    delivery.requeued_item = row.item_id;
    delivery.request_id = vek::sys::new_uuid();
    for (auto& kept_row : q.put_away[offer.session_id])
      if (kept_row.item_id == row.item_id) {
        kept_row.request_id = delivery.request_id;
        kept_row.after_seq = mark;
      }
    if (!attachments.empty() && room.queue_store)
      q.pending_payloads.push_back({offer.session_id, delivery.request_id, row.text, attachments});
    const PromptDelivery kept = delivery;
    if (auto task = push_prompt(room, std::move(delivery)); !task.empty())
      room.effects.task(std::move(task));
    else
      requeue_not_taken(room, kept, false);  // no Host takes commands now: it is offered again
  }
  save_prompt_queue(room, offer.session_id);
}

void requeue_taken(ComposerRoom& room, const PromptDelivery& d) {
  if (!d.requeued_item) return;
  unkeep_rows(room.composer.prompt_queue, d.session_id, {*d.requeued_item});
  const std::string key = queue_payload_key(d.session_id, *d.requeued_item);
  if (auto task = queue_jobs::store_job(
          room, false,
          [key](queue_store::QueueStore& store) { (void)queue_store::queue_store_clear_session(store, key); });
      !task.empty())
    room.effects.task(std::move(task));
  save_prompt_queue(room, d.session_id);
}

void requeue_not_taken(ComposerRoom& room, const PromptDelivery& d, bool maybe_sent) {
  if (!d.requeued_item) return;
  auto& q = room.composer.prompt_queue;
  const auto kept = q.put_away.find(d.session_id);
  if (kept == q.put_away.end()) return;
  const auto row = std::find_if(kept->second.begin(), kept->second.end(),
                                [&](const QueuedPrompt& r) { return r.item_id == *d.requeued_item; });
  if (row == kept->second.end()) return;
  // Offered again at once when its session is in view and no other offer is open (the row stays
  // kept while it is offered); else once the user is in its session again.
  auto& offer = room.composer.queue_restore_offer;
  if ((offer && offer->session_id != d.session_id) ||
      (!offer && room.session_model.selected_session_id != d.session_id)) {
    q.reoffer.insert(d.session_id);
    return;
  }
  if (!offer) offer = QueueRestoreOffer{d.session_id, session_title(room, d.session_id), {}, false};
  if (std::none_of(offer->items.begin(), offer->items.end(),
                   [&](const QueuedPrompt& r) { return r.item_id == row->item_id; }))
    offer->items.push_back(*row);
  offer->maybe_sent = offer->maybe_sent || maybe_sent;
}

namespace {
// The offer's rows go from the store with their attachments; a lost session's are answered for
// this run.
void forget_offered_rows(ComposerRoom& room, const QueueRestoreOffer& offer) {
  auto& q = room.composer.prompt_queue;
  q.checked_sessions.insert(offer.session_id);
  if (offer.lost) q.lost_answered.insert(offer.session_id);
  std::vector<std::string> dropped;
  for (const auto& row : offer.items) dropped.push_back(row.item_id);
  unkeep_rows(q, offer.session_id, dropped);
  if (room.queue_store) {
    // On the store's lane, before the session is written again.
    q.writes[offer.session_id].rows.reset();
    (void)queue_jobs::write_on_lane(room, false, [session_id = offer.session_id](queue_store::QueueStore& store) {
      (void)queue_store::queue_store_clear_session(store, session_id);
      return Status();
    });
    std::vector<std::string> keys;
    for (const auto& row : offer.items) keys.push_back(queue_payload_key(offer.session_id, row.item_id));
    room.effects.task(queue_jobs::store_job(room, false, [keys](queue_store::QueueStore& store) {
      for (const auto& key : keys) (void)queue_store::queue_store_clear_session(store, key);
    }));
  }
  // A session the Host has is mirrored again; one it no longer has keeps nothing.
  if (!offer.lost) save_prompt_queue(room, offer.session_id);
}
}  // namespace

void discard_leftover_prompts(ComposerRoom& room) {
  if (!room.composer.queue_restore_offer) return;
  QueueRestoreOffer offer = std::move(*room.composer.queue_restore_offer);
  room.composer.queue_restore_offer.reset();
  forget_offered_rows(room, offer);
  load_prompt_queue(room);
}

void take_leftover_prompts(ComposerRoom& room) {
  auto& kept = room.composer.queue_restore_offer;
  if (!kept || !kept->lost || !composer_takes_prompts(room)) return;
  QueueRestoreOffer offer = std::move(*kept);
  kept.reset();
  // The prompts go into the composer in view, in their order, each with its attachments; nothing
  // is sent.
  std::string text;
  PromptAttachments attachments;
  for (const auto& row : offer.items) {
    if (!row.text.empty()) text += (text.empty() ? "" : "\n\n") + row.text;
    if (auto* store = room.queue_store.existing()) {
      auto stored = queue_store::queue_store_read_payload(*store, queue_payload_key(offer.session_id, row.item_id), "");
      if (stored && *stored) {
        auto got = queue_jobs::decode_payload(**stored);
        attachments.images.insert(attachments.images.end(), got.images.begin(), got.images.end());
        attachments.files.insert(attachments.files.end(), got.files.begin(), got.files.end());
      }
    }
  }
  take_into_composer(room, text, attachments);
  room.composer.composer_notice = NoticeText(ui::text_key::LostPromptsInComposer, {{"session", offer.session_label}});
  room.composer.composer_notice_session =
      room.facts.new_session ? std::nullopt : room.session_model.selected_session_id;
  forget_offered_rows(room, offer);
  load_prompt_queue(room);
}

void put_leftover_prompts_away(ComposerRoom& room) {
  if (!room.composer.queue_restore_offer) return;
  QueueRestoreOffer offer = std::move(*room.composer.queue_restore_offer);
  room.composer.queue_restore_offer.reset();
  // The session counts as compared, so its queue is mirrored again from now on, with the
  // left-overs kept ahead of it; their attachments stay stored under their own keys. A lost
  // session's stay stored for the next start.
  room.composer.prompt_queue.checked_sessions.insert(offer.session_id);
  if (offer.lost)
    room.composer.prompt_queue.lost_answered.insert(offer.session_id);
  else
    keep_rows(room.composer.prompt_queue, offer.session_id, offer.items);
  save_prompt_queue(room, offer.session_id);
  load_prompt_queue(room);
}

}  // namespace veknative::app
