// Reading and validating the phone's input events.
#include "preview/input_event.hpp"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace veknative::preview {

namespace {

using nlohmann::json;

bool number(const json& v, double& out) {
  if (!v.is_number()) return false;
  out = v.get<double>();
  return true;
}

bool text(const json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get_ref<const std::string&>();
  return true;
}

bool text_list(const json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return false;
  out.clear();
  for (const auto& e : v) {
    if (!e.is_string()) return false;
    out.push_back(e.get<std::string>());
  }
  return true;
}

// Fields of one kind, by object key or by array position after the kind; `read(i, value)` stores
// field i. Fields below `required` must be present.
template <class Read>
bool fields(const json& value, std::initializer_list<const char*> names, std::size_t required, Read read) {
  std::vector<bool> seen(names.size(), false);
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      std::size_t i = 0;
      for (const char* name : names) {
        if (it.key() == name) break;
        ++i;
      }
      if (i == names.size()) continue;
      if (!read(i, it.value())) return false;
      seen[i] = true;
    }
  } else {
    if (value.size() - 1 > names.size()) return false;
    for (std::size_t i = 1; i < value.size(); ++i) {
      if (!read(i - 1, value[i])) return false;
      seen[i - 1] = true;
    }
  }
  for (std::size_t i = 0; i < required; ++i)
    if (!seen[i]) return false;
  return true;
}

std::size_t scalar_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

bool in_unit(double x) { return std::isfinite(x) && x >= 0.0 && x <= 1.0; }

}  // namespace

std::optional<InputEvent> read_input_event(const json& value) {
  const json* kind = nullptr;
  if (value.is_object()) {
    auto it = value.find("kind");
    if (it == value.end()) return std::nullopt;
    kind = &*it;
  } else if (value.is_array() && !value.empty()) {
    kind = &value[0];
  } else {
    return std::nullopt;
  }
  if (!kind->is_string()) return std::nullopt;
  const auto& name = kind->get_ref<const std::string&>();
  if (name == "pointer") {
    PointerEvent e;
    if (!fields(value, {"u", "v", "action"}, 3, [&](std::size_t i, const json& f) {
          return i == 0 ? number(f, e.u) : i == 1 ? number(f, e.v) : text(f, e.action);
        }))
      return std::nullopt;
    return e;
  }
  if (name == "scroll") {
    ScrollEvent e;
    double* slots[] = {&e.u, &e.v, &e.dx, &e.dy};
    if (!fields(value, {"u", "v", "dx", "dy"}, 2, [&](std::size_t i, const json& f) { return number(f, *slots[i]); }))
      return std::nullopt;
    return e;
  }
  if (name == "key") {
    KeyEvent e;
    if (!fields(value, {"key", "mods"}, 1,
                [&](std::size_t i, const json& f) { return i == 0 ? text(f, e.key) : text_list(f, e.mods); }))
      return std::nullopt;
    return e;
  }
  if (name == "text") {
    TextEvent e;
    if (!fields(value, {"text"}, 1, [&](std::size_t, const json& f) { return text(f, e.text); })) return std::nullopt;
    return e;
  }
  return std::nullopt;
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
  // A repeated key makes its object unreadable: the parser marks such an object by replacing it
  // with null when it closes, so only that element is lost (nlohmann would keep the last value).
  std::vector<std::string> keys;       // the keys of the open objects, innermost last
  std::vector<std::size_t> starts;     // where each open object's keys begin in `keys`
  std::vector<bool> repeated;
  keys.reserve(32);
  starts.reserve(8);
  auto callback = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        starts.push_back(keys.size());
        repeated.push_back(false);
        break;
      case json::parse_event_t::key: {
        const auto& k = parsed.get_ref<const std::string&>();
        for (std::size_t i = starts.back(); i < keys.size(); ++i)
          if (keys[i] == k) repeated.back() = true;
        keys.push_back(k);
        break;
      }
      case json::parse_event_t::object_end:
        if (repeated.back()) parsed = nullptr;
        keys.resize(starts.back());
        starts.pop_back();
        repeated.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  json doc = json::parse(text_in.begin(), text_in.end(), callback, false);
  std::vector<InputEvent> out;
  if (!doc.is_object()) return out;
  auto events = doc.find("events");
  if (events == doc.end() || !events->is_array()) return out;
  std::size_t taken = 0;
  for (const auto& element : *events) {
    if (taken++ == kMaxBatchEvents) break;
    auto event = read_input_event(element);
    if (event && validate_input_event(*event)) out.push_back(std::move(*event));
  }
  return out;
}

}  // namespace veknative::preview
