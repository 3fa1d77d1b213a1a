#include "terminal/terminal_frames.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace veknative::terminal {

namespace {

using nlohmann::json;

const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const json& object, const char* key) {
  const json* v = member(object, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::uint64_t> unsigned_member(const json& object, const char* key) {
  const json* v = member(object, key);
  return v == nullptr ? std::nullopt : json_unsigned(*v);
}

}  // namespace

std::optional<std::uint64_t> json_unsigned(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

TerminalFrameFields read_terminal_frame(const json& frame) {
  TerminalFrameFields f;
  f.type = string_member(frame, "type");
  if (const json* info = member(frame, "info"); info != nullptr && info->is_object()) {
    f.has_info = true;
    f.state = string_member(*info, "state");
    f.title = string_member(*info, "title");
    f.cols = unsigned_member(*info, "cols");
    f.rows = unsigned_member(*info, "rows");
  }
  if (const json* w = member(frame, "writable"); w != nullptr && w->is_boolean()) f.writable = w->get<bool>();
  f.data = string_member(frame, "data");
  f.screen = string_member(frame, "screen");
  f.sequence = unsigned_member(frame, "sequence");
  return f;
}

void apply_terminal_frame_json(TerminalViewState& view, const json& frame) {
  const TerminalFrameFields f = read_terminal_frame(frame);
  if (!f.type) return;
  auto describe = [&] {
    if (f.title) view.title = *f.title;
    if (f.state) view.state = *f.state;
  };
  if (*f.type == "state") {
    if (f.has_info) describe();
  } else if (*f.type == "output") {
    if (f.data) terminal_feed(view.screen, *f.data);
  } else if (*f.type == "snapshot") {
    if (f.has_info && f.cols && f.rows) {
      terminal_resize(view.screen, static_cast<std::size_t>(std::min<std::uint64_t>(*f.cols, kMaxTerminalSide)),
                      static_cast<std::size_t>(std::min<std::uint64_t>(*f.rows, kMaxTerminalSide)));
      view.cols = *f.cols;
      view.rows = *f.rows;
    }
    if (f.has_info) describe();
    if (f.writable) view.writable = *f.writable;
    if (f.screen) terminal_feed(view.screen, *f.screen);
  }
}

}  // namespace veknative::terminal
