#include "collab/guest_server/guest_events.hpp"

#include "base/json_writer.hpp"

namespace veknative::collab {

using base::ArrayWriter;
using base::ObjectWriter;

namespace {

void strings(const std::vector<std::string>& xs, std::string& out) {
  ArrayWriter a(out);
  for (const auto& x : xs) base::append_json_string(x, a.next());
  a.end();
}

template <class T, class F>
void array(const std::vector<T>& xs, std::string& out, F write) {
  ArrayWriter a(out);
  for (const auto& x : xs) write(x, a.next());
  a.end();
}

}  // namespace

void write_room_tool(const RoomItemTool& t, std::string& out) {
  ObjectWriter w(out);
  w.str("name", t.name);
  w.str("label", t.label);
  w.str("state", t.state);
  w.boolean("error", t.error);
  w.str("detail", t.detail);
  w.end();
}

void write_room_item(const RoomItem& item, std::string& out) {
  ObjectWriter w(out);
  w.u64("seq", item.seq);
  w.str("role", item.role);
  w.str("kind", item.kind);
  w.str("text", item.text);
  if (item.tool) write_room_tool(*item.tool, w.member("tool"));
  if (item.guest) w.str("guest", *item.guest);
  w.end();
}

void write_room_queue_item(const RoomQueueItem& q, std::string& out) {
  ObjectWriter w(out);
  w.str("id", q.id);
  w.str("text", q.text);
  w.u64("images", q.images);
  strings(q.files, w.member("files"));
  w.end();
}

void write_room_event(const RoomEvent& e, std::string& out) {
  using K = RoomEvent::Kind;
  ObjectWriter w(out);
  switch (e.kind) {
    case K::Snapshot:
      w.str("type", "snapshot");
      array(e.items, w.member("items"), write_room_item);
      w.u64("last_seq", e.last_seq);
      break;
    case K::Upsert:
      w.str("type", "upsert");
      write_room_item(e.item.value_or(RoomItem{}), w.member("item"));
      break;
    case K::Delta:
      w.str("type", "delta");
      w.str("text", e.text);
      break;
    case K::Status:
      w.str("type", "status");
      w.boolean("busy", e.busy);
      array(e.queue, w.member("queue"), write_room_queue_item);
      break;
    case K::Notice:
      w.str("type", "notice");
      w.str("text", e.text);
      break;
    case K::Question:
      w.str("type", "question");
      w.str("id", e.question.id);
      w.str("title", e.question.title);
      strings(e.question.options, w.member("options"));
      w.boolean("multi", e.question.multi);
      break;
    case K::QuestionAnswered:
      w.str("type", "questionAnswered");
      w.str("id", e.question.id);
      break;
  }
  w.end();
}

std::string room_event_text(const RoomEvent& event) {
  std::string out;
  write_room_event(event, out);
  return out;
}

}  // namespace veknative::collab
