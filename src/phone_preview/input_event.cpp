// Reading and validating the phone's input events.
#include "phone_preview/input_event.hpp"

#include <array>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace veknative::phone_preview {

namespace {

using nlohmann::json;

// One field's value as the event rules look at it.
struct FieldValue {
  enum class Type : std::uint8_t { Number, Text, TextList, Other } type = Type::Other;
  double number = 0;
  std::string text;
  std::vector<std::string> list;
};

// What one element of a batch holds: its named fields in order (an object) or its values by
// position (an array, the kind first).
struct ElementFields {
  bool positional = false;
  bool repeated_key = false;
  std::vector<std::pair<std::string, FieldValue>> named;
  std::vector<FieldValue> positions;
};

enum class Want : std::uint8_t { Number, Text, TextList };
struct KindRule {
  std::string_view kind;
  std::initializer_list<std::pair<std::string_view, Want>> fields;
  std::size_t required;
};
const KindRule kKinds[] = {
    {"pointer", {{"u", Want::Number}, {"v", Want::Number}, {"action", Want::Text}}, 3},
    {"scroll", {{"u", Want::Number}, {"v", Want::Number}, {"dx", Want::Number}, {"dy", Want::Number}}, 2},
    {"key", {{"key", Want::Text}, {"mods", Want::TextList}}, 1},
    {"text", {{"text", Want::Text}}, 1},
};

bool fits(const FieldValue& v, Want want) {
  switch (want) {
    case Want::Number: return v.type == FieldValue::Type::Number;
    case Want::Text: return v.type == FieldValue::Type::Text;
    case Want::TextList: return v.type == FieldValue::Type::TextList;
  }
  return false;
}

// The event an element stands for: its kind's fields, by key or by position after the kind.
// Unknown keys are ignored; a missing required field or a wrong type fails.
std::optional<InputEvent> event_from_fields(ElementFields& el) {
  if (el.repeated_key) return std::nullopt;
  const FieldValue* kind = nullptr;
  if (el.positional) {
    if (!el.positions.empty()) kind = &el.positions[0];
  } else {
    for (const auto& [k, v] : el.named)
      if (k == "kind") kind = &v;
  }
  if (!kind || kind->type != FieldValue::Type::Text) return std::nullopt;
  const KindRule* rule = nullptr;
  for (const auto& r : kKinds)
    if (r.kind == kind->text) rule = &r;
  if (!rule) return std::nullopt;
  std::array<FieldValue*, 4> slot{};
  const auto n = rule->fields.size();
  if (el.positional) {
    if (el.positions.size() - 1 > n) return std::nullopt;
    for (std::size_t i = 1; i < el.positions.size(); ++i) {
      if (!fits(el.positions[i], rule->fields.begin()[i - 1].second)) return std::nullopt;
      slot[i - 1] = &el.positions[i];
    }
  } else {
    for (auto& [k, v] : el.named) {
      std::size_t i = 0;
      while (i < n && rule->fields.begin()[i].first != k) ++i;
      if (i == n) continue;
      if (!fits(v, rule->fields.begin()[i].second)) return std::nullopt;
      slot[i] = &v;
    }
  }
  for (std::size_t i = 0; i < rule->required; ++i)
    if (!slot[i]) return std::nullopt;
  auto num = [&](std::size_t i) { return slot[i] ? slot[i]->number : 0.0; };
  auto txt = [&](std::size_t i) { return slot[i] ? std::move(slot[i]->text) : std::string(); };
  if (rule->kind == "pointer") return PointerEvent{num(0), num(1), txt(2)};
  if (rule->kind == "scroll") return ScrollEvent{num(0), num(1), num(2), num(3)};
  if (rule->kind == "key") return KeyEvent{txt(0), slot[1] ? std::move(slot[1]->list) : std::vector<std::string>{}};
  return TextEvent{txt(0)};
}

FieldValue field_of(const json& v) {
  FieldValue f;
  if (v.is_number()) {
    f.type = FieldValue::Type::Number;
    f.number = v.get<double>();
  } else if (v.is_string()) {
    f.type = FieldValue::Type::Text;
    f.text = v.get<std::string>();
  } else if (v.is_array()) {
    f.type = FieldValue::Type::TextList;
    for (const auto& e : v) {
      if (!e.is_string()) return FieldValue{};
      f.list.push_back(e.get<std::string>());
    }
  }
  return f;
}

// Reads a batch in one pass without building its document: each element's fields are gathered
// as they stream by and turned into an event when the element closes.
class BatchReader final : public nlohmann::json_sax<json> {
 public:
  std::vector<InputEvent> events;
  bool root_object = false;
  bool root_repeated = false;

  bool null() override { return value(FieldValue{}); }
  bool boolean(bool) override { return value(FieldValue{}); }
  bool number_integer(number_integer_t n) override { return number(static_cast<double>(n)); }
  bool number_unsigned(number_unsigned_t n) override { return number(static_cast<double>(n)); }
  bool number_float(number_float_t n, const string_t&) override { return number(n); }
  bool string(string_t& s) override {
    FieldValue f;
    f.type = FieldValue::Type::Text;
    f.text = std::move(s);
    return value(std::move(f));
  }
  bool binary(binary_t&) override { return value(FieldValue{}); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool key(string_t& k) override {
    if (stack_.empty()) return true;
    Frame& top = stack_.back();
    if (top.role != Role::Root && top.role != Role::Element) return true;
    for (std::size_t i = top.key_start; i < keys_.size(); ++i) {
      if (keys_[i] != k) continue;
      (top.role == Role::Root ? root_repeated : element_.repeated_key) = true;
    }
    keys_.push_back(k);
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Role : std::uint8_t { Root, Events, Element, List, Skip };
  struct Frame {
    Role role;
    std::size_t key_start = 0;
  };

  bool number(double n) {
    FieldValue f;
    f.type = FieldValue::Type::Number;
    f.number = n;
    return value(std::move(f));
  }

  // A field of the open element, by its key or its position.
  void record(FieldValue v) {
    if (element_.positional) {
      element_.positions.push_back(std::move(v));
    } else {
      element_.named.emplace_back(key_, std::move(v));
    }
  }

  bool value(FieldValue v) {
    if (stack_.empty()) return true;
    switch (stack_.back().role) {
      case Role::Events: ++taken_; break;
      case Role::Element: record(std::move(v)); break;
      case Role::List:
        if (v.type == FieldValue::Type::Text) {
          list_.push_back(std::move(v.text));
        } else {
          list_bad_ = true;
        }
        break;
      default: break;
    }
    return true;
  }

  bool open(bool object) {
    if (stack_.empty()) {
      root_object = object;
      stack_.push_back({object ? Role::Root : Role::Skip, keys_.size()});
      return true;
    }
    const Role parent = stack_.back().role;
    Role role = Role::Skip;
    if (parent == Role::Root) {
      if (!object && key_ == "events") role = Role::Events;
    } else if (parent == Role::Events) {
      if (taken_++ < kMaxBatchEvents) {
        role = Role::Element;
        element_.named.clear();  // the lists keep their room from one element to the next
        element_.positions.clear();
        element_.repeated_key = false;
        element_.positional = !object;
      }
    } else if (parent == Role::Element) {
      if (!object) {
        role = Role::List;
        list_.clear();
        list_bad_ = false;
        list_key_ = key_;
      } else {
        record(FieldValue{});
      }
    } else if (parent == Role::List) {
      list_bad_ = true;
    }
    stack_.push_back({role, keys_.size()});
    return true;
  }

  bool close() {
    if (stack_.empty()) return true;
    const Frame top = stack_.back();
    stack_.pop_back();
    keys_.resize(top.key_start);
    if (top.role == Role::List) {
      FieldValue f;
      if (!list_bad_) {
        f.type = FieldValue::Type::TextList;
        f.list = std::move(list_);
      }
      key_ = list_key_;
      record(std::move(f));
    } else if (top.role == Role::Element) {
      auto event = event_from_fields(element_);
      if (event && validate_input_event(*event)) events.push_back(std::move(*event));
    }
    return true;
  }

  std::vector<Frame> stack_;
  std::vector<std::string> keys_;  // the keys of the open root and element objects
  std::string key_;
  std::string list_key_;
  ElementFields element_;
  std::vector<std::string> list_;
  bool list_bad_ = false;
  std::size_t taken_ = 0;
};

std::size_t scalar_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

bool in_unit(double x) { return std::isfinite(x) && x >= 0.0 && x <= 1.0; }

}  // namespace

std::optional<InputEvent> read_input_event(const json& value) {
  ElementFields el;
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) el.named.emplace_back(it.key(), field_of(it.value()));
  } else if (value.is_array()) {
    el.positional = true;
    for (const auto& v : value) el.positions.push_back(field_of(v));
  } else {
    return std::nullopt;
  }
  return event_from_fields(el);
}

Status validate_input_event(const InputEvent& event) {
  auto position = [](double u, double v) -> Status {
    if (!in_unit(u)) return err(fmt::format("{} must be within 0..=1", "u"));
    if (!in_unit(v)) return err(fmt::format("{} must be within 0..=1", "v"));
    return {};
  };
  if (const auto* p = std::get_if<PointerEvent>(&event)) {
    if (auto ok = position(p->u, p->v); !ok) return ok;
    static constexpr std::string_view kActions[] = {"down", "move", "up", "right", "double"};
    for (auto a : kActions)
      if (p->action == a) return {};
    return err(fmt::format("unknown pointer action {}", p->action));
  }
  if (const auto* s = std::get_if<ScrollEvent>(&event)) return position(s->u, s->v);
  if (const auto* k = std::get_if<KeyEvent>(&event)) {
    if (k->key.empty() || k->key.size() > 32) return err("key name is empty or too long");
    if (k->mods.size() > 4) return err("too many modifiers");
    return {};
  }
  const auto& t = std::get<TextEvent>(event);
  const auto n = scalar_count(t.text);
  if (n == 0 || n > 2000) return err("text is empty or too long");
  return {};
}

std::vector<InputEvent> read_input_batch(std::string_view text_in) {
  BatchReader reader;
  if (!json::sax_parse(text_in.begin(), text_in.end(), &reader)) return {};
  if (!reader.root_object || reader.root_repeated) return {};
  return std::move(reader.events);
}

}  // namespace veknative::phone_preview
