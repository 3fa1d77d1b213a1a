// The room socket's JSON forms of transcript items and room events.
#include <nlohmann/json.hpp>

#include "collab/owner/room_access.hpp"

namespace veknative::collab {

namespace {

nlohmann::ordered_json queue_json(const std::vector<RoomQueueItem>& queue) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& q : queue) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["id"] = q.id;
    o["text"] = q.text;
    o["images"] = q.images;
    o["files"] = q.files;
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace

nlohmann::ordered_json room_item_json(const RoomItem& item) {
  nlohmann::ordered_json o;
  o["seq"] = item.seq;
  o["role"] = item.role;
  o["kind"] = item.kind;
  o["text"] = item.text;
  if (item.tool) {
    nlohmann::ordered_json t;
    t["name"] = item.tool->name;
    t["label"] = item.tool->label;
    t["state"] = item.tool->state;
    t["error"] = item.tool->error;
    t["detail"] = item.tool->detail;
    o["tool"] = std::move(t);
  }
  return o;
}

nlohmann::ordered_json room_event_json(const RoomEvent& event) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  switch (event.kind) {
    case RoomEvent::Kind::Snapshot: {
      o["type"] = "snapshot";
      auto items = nlohmann::ordered_json::array();
      for (const auto& i : event.items) items.push_back(room_item_json(i));
      o["items"] = std::move(items);
      o["last_seq"] = event.last_seq;
      break;
    }
    case RoomEvent::Kind::Upsert:
      o["type"] = "upsert";
      o["item"] = event.item ? room_item_json(*event.item) : nlohmann::ordered_json(nullptr);
      break;
    case RoomEvent::Kind::Delta:
      o["type"] = "delta";
      o["text"] = event.text;
      break;
    case RoomEvent::Kind::Status:
      o["type"] = "status";
      o["busy"] = event.busy;
      o["queue"] = queue_json(event.queue);
      break;
    case RoomEvent::Kind::Notice:
      o["type"] = "notice";
      o["text"] = event.text;
      break;
    case RoomEvent::Kind::Question:
      o["type"] = "question";
      o["id"] = event.question.id;
      o["title"] = event.question.title;
      o["options"] = event.question.options;
      o["multi"] = event.question.multi;
      break;
    case RoomEvent::Kind::QuestionAnswered:
      o["type"] = "questionAnswered";
      o["id"] = event.question.id;
      break;
  }
  return o;
}

}  // namespace veknative::collab
