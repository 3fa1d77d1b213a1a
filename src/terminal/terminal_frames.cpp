#include "terminal/terminal_frames.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "vek/wire/json_access.hpp"

namespace veknative::terminal {

namespace {

using vek::wire::json_member;
using vek::wire::json_optional_string;

using nlohmann::json;

std::optional<std::uint64_t> unsigned_member(const json& object, const char* key) {
  const json* v = json_member(object, key);
  return v == nullptr ? std::nullopt : json_unsigned(*v);
}

}  // namespace

std::optional<std::uint64_t> json_unsigned(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

TerminalFrameFields read_terminal_frame(const json& frame) {
  TerminalFrameFields f;
  f.type = json_optional_string(frame, "type");
  if (const json* info = json_member(frame, "info"); info != nullptr && info->is_object()) {
    f.has_info = true;
    f.state = json_optional_string(*info, "state");
    f.title = json_optional_string(*info, "title");
    f.cols = unsigned_member(*info, "cols");
    f.rows = unsigned_member(*info, "rows");
  }
  if (const json* w = json_member(frame, "writable"); w != nullptr && w->is_boolean()) f.writable = w->get<bool>();
  f.data = json_optional_string(frame, "data");
  f.screen = json_optional_string(frame, "screen");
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
