// The joined guest room's link: its frames read into room events and folded into the room.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/guest_room/state.hpp"
#include "ui/text_keys/guest_room.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace {

using nlohmann::json;

std::string string_member(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool bool_member(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

std::uint64_t count_member(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer()) return std::max<std::int64_t>(it->get<std::int64_t>(), 0);
  const double d = it->get<double>();
  return d > 0 ? static_cast<std::uint64_t>(std::min(d, 1.8e19)) : 0;
}

std::optional<GuestRoomItem> read_item(const json& j) {
  if (!j.is_object()) return std::nullopt;
  auto seq = j.find("seq");
  if (seq == j.end() || !seq->is_number()) return std::nullopt;
  GuestRoomItem item;
  item.seq = seq->is_number_integer() ? seq->get<std::int64_t>() : static_cast<std::int64_t>(seq->get<double>());
  item.role = string_member(j, "role");
  item.kind = string_member(j, "kind");
  item.text = string_member(j, "text");
  if (auto tool = j.find("tool"); tool != j.end() && tool->is_object()) item.tool = *tool;
  return item;
}

}  // namespace

std::optional<RoomEvent> read_room_event(std::string_view frame) {
  json j = json::parse(frame, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  const std::string type = string_member(j, "type");
  if (type == "snapshot") {
    room_event::Snapshot s;
    if (auto items = j.find("items"); items != j.end() && items->is_array()) {
      for (const auto& i : *items)
        if (auto item = read_item(i)) s.items.push_back(std::move(*item));
    }
    s.busy = bool_member(j, "busy");
    s.queue = count_member(j, "queue");
    return s;
  }
  if (type == "upsert") {
    auto item = read_item(j.value("item", json()));
    if (!item) return std::nullopt;
    return room_event::Upsert{std::move(*item)};
  }
  if (type == "delta") return room_event::Delta{string_member(j, "text")};
  if (type == "status") return room_event::Status{bool_member(j, "busy"), count_member(j, "queue")};
  if (type == "notice") return room_event::Notice{string_member(j, "text")};
  if (type == "question") {
    GuestRoomQuestion q;
    q.id = string_member(j, "id");
    if (q.id.empty()) return std::nullopt;
    q.title = string_member(j, "title");
    if (auto options = j.find("options"); options != j.end() && options->is_array()) {
      for (const auto& o : *options) {
        if (o.is_string()) q.options.push_back(o.get<std::string>());
      }
    }
    q.multi = bool_member(j, "multi");
    q.body = std::move(j);
    return room_event::Question{std::move(q)};
  }
  if (type == "questionAnswered") return room_event::QuestionAnswered{string_member(j, "id")};
  return std::nullopt;
}

void apply_room_event(GuestRoomState& room, RoomEvent event) {
  std::visit(
      [&room](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, room_event::Snapshot>) {
          room.items = std::move(e.items);
          room.live_text.clear();
          room.busy = e.busy;
          room.queue = e.queue;
        } else if constexpr (std::is_same_v<E, room_event::Upsert>) {
          auto same = std::find_if(room.items.begin(), room.items.end(),
                                   [&](const GuestRoomItem& i) { return i.seq == e.item.seq; });
          if (same != room.items.end()) {
            *same = std::move(e.item);
          } else {
            room.items.push_back(std::move(e.item));
          }
          std::stable_sort(room.items.begin(), room.items.end(),
                           [](const GuestRoomItem& a, const GuestRoomItem& b) { return a.seq < b.seq; });
        } else if constexpr (std::is_same_v<E, room_event::Delta>) {
          room.live_text = std::move(e.text);
        } else if constexpr (std::is_same_v<E, room_event::Status>) {
          room.busy = e.busy;
          room.queue = e.queue;
          if (!e.busy) room.live_text.clear();
        } else if constexpr (std::is_same_v<E, room_event::Notice>) {
          room.composer_notice = std::move(e.text);
        } else if constexpr (std::is_same_v<E, room_event::Question>) {
          std::erase_if(room.questions, [&](const GuestRoomQuestion& q) { return q.id == e.question.id; });
          room.questions.push_back(std::move(e.question));
        } else if constexpr (std::is_same_v<E, room_event::QuestionAnswered>) {
          std::erase_if(room.questions, [&](const GuestRoomQuestion& q) { return q.id == e.id; });
        }
      },
      event);
}

bool pump_room_events(CollabRoomsState& rooms, bool zh) {
  auto& link = rooms.guest_connection;
  if (!link) return false;
  auto& room = rooms.room;
  bool closing = false;
  bool any = false;
  while (auto event = link->try_next()) {
    any = true;
    if (event->tag == 0) {
      room.composer_notice.reset();
    } else if (event->tag == 1) {
      if (auto e = read_room_event(event->text)) apply_room_event(room, std::move(*e));
    } else if (event->tag == 2) {
      // Later events of the batch still apply; the link is dropped after it.
      room.busy = false;
      room.composer_notice =
          event->reason ? *event->reason : std::string(ui::ui_text(zh, ui::text_key::CollaborationRoomDisconnected));
      closing = true;
    } else {
      break;
    }
  }
  if (closing) link.reset();
  return any;
}

}  // namespace veknative::app
