#include "collab/guest_client/guest_client_events.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace veknative::collab {

namespace {

using nlohmann::json;

// One pass over the frame with the SAX reader: the members every kind reads are caught on the way,
// and nothing else of the frame is kept (a 2,000-item snapshot builds no document).
class FrameReader : public nlohmann::json_sax<json> {
 public:
  bool top_object = false;
  std::optional<std::string> type;
  bool type_wrong = false;
  std::optional<std::string> text;     // "text" when it is a string
  std::optional<std::string> message;  // "message" when it is a string
  std::string id, title;
  bool busy = false, multi = false;
  std::uint64_t queue = 0;
  std::vector<GuestRoomItem> items;
  std::vector<std::string> options;
  std::optional<GuestRoomItem> item;

  bool null() override { return scalar(Value::Null); }
  bool boolean(bool v) override {
    bool_value_ = v;
    return scalar(Value::Bool);
  }
  bool number_integer(number_integer_t) override { return scalar(Value::Number); }
  bool number_unsigned(number_unsigned_t v) override {
    unsigned_value_ = v;
    return scalar(Value::Unsigned);
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(Value::Number); }
  bool string(string_t& v) override {
    string_value_ = &v;
    return scalar(Value::String);
  }
  bool binary(binary_t&) override { return scalar(Value::Number); }
  bool start_object(std::size_t) override {
    if (stack_.empty()) {
      top_object = true;
      stack_.push_back({Where::Top, {}});
      return true;
    }
    return open(true);
  }
  bool key(string_t& k) override {
    Frame& f = stack_.back();
    f.key = k;
    if (f.where == Where::Top) {
      // A member given twice counts with its last value.
      if (k == "items") items.clear();
      if (k == "options") options.clear();
      if (k == "queue") queue = 0;
      if (k == "item") item.reset();
    }
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (stack_.empty()) {
      stack_.push_back({Where::Other, {}});
      return true;
    }
    return open(false);
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Where { Top, Queue, Items, Options, Item, Tool, Other };
  enum class Value { Null, Bool, Number, Unsigned, String };
  struct Frame {
    Where where;
    std::string key;
    GuestRoomItem* item = nullptr;  // Where::Item and Where::Tool
  };

  // A scalar value where the stack says it lies.
  bool scalar(Value v) {
    if (stack_.empty()) return true;  // a bare value: no frame
    Frame& f = stack_.back();
    switch (f.where) {
      case Where::Top: top_member(f.key, v); break;
      case Where::Queue: ++queue; break;
      case Where::Items: items.emplace_back(); break;
      case Where::Options:
        if (v == Value::String) options.push_back(std::move(*string_value_));
        break;
      case Where::Item: item_member(*f.item, f.key, v); break;
      case Where::Tool: tool_member(*f.item->tool, f.key, v); break;
      case Where::Other: break;
    }
    return true;
  }

  void top_member(const std::string& k, Value v) {
    const bool is_string = v == Value::String;
    if (k == "type") {
      type_wrong = !is_string;
      type = is_string ? std::optional<std::string>(std::move(*string_value_)) : std::nullopt;
    } else if (k == "text") {
      text = is_string ? std::optional<std::string>(std::move(*string_value_)) : std::nullopt;
    } else if (k == "message") {
      message = is_string ? std::optional<std::string>(std::move(*string_value_)) : std::nullopt;
    } else if (k == "id") {
      id = is_string ? std::move(*string_value_) : std::string();
    } else if (k == "title") {
      title = is_string ? std::move(*string_value_) : std::string();
    } else if (k == "busy") {
      busy = v == Value::Bool && bool_value_;
    } else if (k == "multi") {
      multi = v == Value::Bool && bool_value_;
    } else if (k == "item") {
      item = GuestRoomItem{};
    }
  }

  void item_member(GuestRoomItem& it, const std::string& k, Value v) {
    // seq counts only as a whole JSON number of zero or more: not -1, 2.5, 1e3 or "3".
    if (k == "seq") {
      it.seq = v == Value::Unsigned ? unsigned_value_ : 0;
      return;
    }
    if (k == "tool") {
      it.tool.reset();
      return;
    }
    if (k == "guest") {
      if (v == Value::String)
        it.guest = std::move(*string_value_);
      else
        it.guest.reset();
      return;
    }
    std::string* into = k == "role" ? &it.role : k == "kind" ? &it.kind : k == "text" ? &it.text : nullptr;
    if (into) *into = v == Value::String ? std::move(*string_value_) : std::string();
  }

  void tool_member(GuestRoomTool& t, const std::string& k, Value v) {
    if (k == "error") {
      t.error = v == Value::Bool && bool_value_;
      return;
    }
    std::string* into = k == "name"     ? &t.name
                        : k == "label"  ? &t.label
                        : k == "state"  ? &t.state
                        : k == "detail" ? &t.detail
                                        : nullptr;
    if (into) *into = v == Value::String ? std::move(*string_value_) : std::string();
  }

  // A container value: what it is to the frame it opens in.
  bool open(bool object) {
    Frame& f = stack_.back();
    Where where = Where::Other;
    GuestRoomItem* target = nullptr;
    switch (f.where) {
      case Where::Top:
        if (f.key == "type") type_wrong = true, type.reset();
        if (f.key == "text") text.reset();
        if (f.key == "message") message.reset();
        if (f.key == "id") id.clear();
        if (f.key == "title") title.clear();
        if (f.key == "busy") busy = false;
        if (f.key == "multi") multi = false;
        if (!object && f.key == "queue") where = Where::Queue;
        if (!object && f.key == "items") where = Where::Items;
        if (!object && f.key == "options") where = Where::Options;
        if (f.key == "item") {
          item = GuestRoomItem{};
          if (object) where = Where::Item, target = &*item;
        }
        break;
      case Where::Queue: ++queue; break;
      case Where::Items:
        items.emplace_back();
        if (object) where = Where::Item, target = &items.back();
        break;
      case Where::Item:
        if (object && f.key == "tool") {
          f.item->tool = GuestRoomTool{};
          where = Where::Tool, target = f.item;
        } else {
          item_member(*f.item, f.key, Value::Null);
        }
        break;
      case Where::Tool: tool_member(*f.item->tool, f.key, Value::Null); break;
      case Where::Options:
      case Where::Other: break;
    }
    stack_.push_back({where, {}, target});
    return true;
  }

  std::vector<Frame> stack_;
  bool bool_value_ = false;
  std::uint64_t unsigned_value_ = 0;
  std::string* string_value_ = nullptr;
};

}  // namespace

std::optional<GuestRoomEvent> read_room_event(std::string_view frame) {
  FrameReader r;
  if (!json::sax_parse(frame, &r) || !r.top_object || !r.type || r.type_wrong) return std::nullopt;
  const std::string& type = *r.type;
  if (type == "snapshot") return guest_event::Snapshot{std::move(r.items), r.busy, r.queue};
  if (type == "upsert") {
    if (!r.item) return std::nullopt;
    return guest_event::Upsert{std::move(*r.item)};
  }
  if (type == "delta") return guest_event::Delta{r.text.value_or(std::string())};
  if (type == "status") return guest_event::Status{r.busy, r.queue};
  if (type == "notice") {
    std::string notice = r.text ? std::move(*r.text) : r.message.value_or(std::string());
    if (notice.empty()) return std::nullopt;
    return guest_event::Notice{std::move(notice)};
  }
  if (type == "question")
    return guest_event::Question{GuestRoomQuestion{std::move(r.id), std::move(r.title), std::move(r.options), r.multi}};
  if (type == "questionAnswered") return guest_event::QuestionAnswered{std::move(r.id)};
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
