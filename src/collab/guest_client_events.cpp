#include "collab/guest_client_events.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace veknative::collab {

namespace {

using nlohmann::json;

const json* member(const json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

std::string text_of(const json& j, const char* key) {
  const json* v = member(j, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

bool bool_of(const json& j, const char* key) {
  const json* v = member(j, key);
  return v && v->is_boolean() && v->get<bool>();
}

// The room's waiting prompts come as an array: only its length counts.
std::uint64_t queue_of(const json& j) {
  const json* v = member(j, "queue");
  return v && v->is_array() ? v->size() : 0;
}

GuestRoomItem read_room_item(const json& j) {
  GuestRoomItem item;
  // Only a whole JSON number of zero or more: not -1, 2.5, 1e3 or "3".
  if (const json* seq = member(j, "seq"); seq && seq->is_number_unsigned()) item.seq = seq->get<std::uint64_t>();
  item.role = text_of(j, "role");
  item.kind = text_of(j, "kind");
  item.text = text_of(j, "text");
  return item;
}

}  // namespace

std::optional<GuestRoomEvent> read_room_event(std::string_view frame) {
  json j = json::parse(frame, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  const json* type_member = member(j, "type");
  if (!type_member || !type_member->is_string()) return std::nullopt;
  const std::string& type = type_member->get_ref<const std::string&>();
  if (type == "snapshot") {
    guest_event::Snapshot s;
    if (const json* items = member(j, "items"); items && items->is_array()) {
      s.items.reserve(items->size());
      for (const auto& i : *items) s.items.push_back(read_room_item(i));
    }
    s.busy = bool_of(j, "busy");
    s.queue = queue_of(j);
    return s;
  }
  if (type == "upsert") {
    const json* item = member(j, "item");
    if (!item) return std::nullopt;
    return guest_event::Upsert{read_room_item(*item)};
  }
  if (type == "delta") return guest_event::Delta{text_of(j, "text")};
  if (type == "status") return guest_event::Status{bool_of(j, "busy"), queue_of(j)};
  if (type == "notice") {
    const json* text = member(j, "text");
    std::string notice = text && text->is_string() ? text->get<std::string>() : text_of(j, "message");
    if (notice.empty()) return std::nullopt;
    return guest_event::Notice{std::move(notice)};
  }
  if (type == "question") {
    GuestRoomQuestion q;
    q.id = text_of(j, "id");
    q.title = text_of(j, "title");
    if (const json* options = member(j, "options"); options && options->is_array()) {
      for (const auto& o : *options)
        if (o.is_string()) q.options.push_back(o.get<std::string>());
    }
    q.multi = bool_of(j, "multi");
    return guest_event::Question{std::move(q)};
  }
  if (type == "questionAnswered") return guest_event::QuestionAnswered{text_of(j, "id")};
  return std::nullopt;
}

void apply_room_event(GuestRoomTimeline& room, GuestRoomEvent event) {
  std::visit(
      [&room](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, guest_event::Snapshot>) {
          room.items = std::move(e.items);
          std::stable_sort(room.items.begin(), room.items.end(),
                           [](const GuestRoomItem& a, const GuestRoomItem& b) { return a.seq < b.seq; });
          room.live_text.clear();
          room.busy = e.busy;
          room.queue = e.queue;
        } else if constexpr (std::is_same_v<E, guest_event::Upsert>) {
          // The items stay sorted: the place of the seq is found by binary search, equal seqs
          // keep their order (the first of them is replaced).
          auto at = std::lower_bound(room.items.begin(), room.items.end(), e.item.seq,
                                     [](const GuestRoomItem& i, std::uint64_t seq) { return i.seq < seq; });
          if (at != room.items.end() && at->seq == e.item.seq)
            *at = std::move(e.item);
          else
            room.items.insert(at, std::move(e.item));
        } else if constexpr (std::is_same_v<E, guest_event::Delta>) {
          room.live_text = std::move(e.text);
        } else if constexpr (std::is_same_v<E, guest_event::Status>) {
          room.busy = e.busy;
          room.queue = e.queue;
          if (!e.busy) room.live_text.clear();
        } else if constexpr (std::is_same_v<E, guest_event::Notice>) {
          room.notice = std::move(e.text);
        } else if constexpr (std::is_same_v<E, guest_event::Question>) {
          std::erase_if(room.questions, [&](const GuestRoomQuestion& q) { return q.id == e.question.id; });
          room.questions.push_back(std::move(e.question));
        } else if constexpr (std::is_same_v<E, guest_event::QuestionAnswered>) {
          std::erase_if(room.questions, [&](const GuestRoomQuestion& q) { return q.id == e.id; });
        }
      },
      event);
}

}  // namespace veknative::collab
