// A phone's gesture as the Host's bridge plugin writes it: pointer, wheel, named key, text. Each
// event is read from its own JSON value (a bad element costs only itself) and validated before a
// consumer acts on it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"

namespace veknative::phone_preview {

struct PointerEvent {
  double u = 0;        // 0 left edge of the frame .. 1 right edge
  double v = 0;        // 0 top .. 1 bottom
  std::string action;  // "down", "up", "move", "right", "double"
  friend bool operator==(const PointerEvent&, const PointerEvent&) = default;
};
struct ScrollEvent {
  double u = 0;
  double v = 0;
  double dx = 0;  // wheel steps
  double dy = 0;
  friend bool operator==(const ScrollEvent&, const ScrollEvent&) = default;
};
struct KeyEvent {
  std::string key;
  std::vector<std::string> mods;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};
struct TextEvent {
  std::string text;
  friend bool operator==(const TextEvent&, const TextEvent&) = default;
};

using InputEvent = std::variant<PointerEvent, ScrollEvent, KeyEvent, TextEvent>;

// Reads one event: an object whose "kind" is "pointer", "scroll", "key" or "text" (exact), or an
// array of the kind and the fields in order. Unknown keys are ignored; a missing required field, a
// wrong type or null fails. A value that the batch reader marked as holding a repeated key is no
// object and fails too.
std::optional<InputEvent> read_input_event(const nlohmann::json& value);

// The rules a consumer checks before acting: positions in 0..1, a known pointer action, a key
// name of 1..32 bytes with at most four modifiers, a text of 1..2000 characters.
Status validate_input_event(const InputEvent& event);

// At most this many events of one batch are read.
inline constexpr std::size_t kMaxBatchEvents = 64;

// The events of one batch file's text: its "events" list, at most 64 elements, each read and
// validated; bad elements are dropped. A text that is no JSON object with such a list gives none.
// An element that repeats a key is dropped alone.
std::vector<InputEvent> read_input_batch(std::string_view text);

}  // namespace veknative::phone_preview
