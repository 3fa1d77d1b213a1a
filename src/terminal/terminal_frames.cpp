#include "terminal/terminal_frames.hpp"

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

}  // namespace veknative::terminal
