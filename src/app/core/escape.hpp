// What the Escape key closes: each feature answers for what it has open, and the window asks the
// answers in the order the features declared (a rank each, lowest first: the topmost thing first);
// the first that has something open answers. A feature declares its answers in its update header,
// `#define VEK_<NAME>_ESCAPES(X) X(rank, record member, function)`, and names that list in its
// feature.def (`VEK_FEATURE_ESCAPES(list)`, inside `#ifdef VEK_FEATURE_ESCAPES`, with the
// functions' namespace as VEK_FEATURE_NS); the build gathers the lists, and two answers of one
// rank are a build error. An answer takes its feature's record, the window's overlay slot and the
// facts below: `EscapeAnswer fn(Record&, OverlaySlot&, const EscapeFacts&)`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "app/core/message.hpp"
#include "app/core/overlay.hpp"

namespace veknative::app {

class App;

// A feature's answer: nothing of its is open (Escape asks the next answer), or it was open and
// Escape stops here: closed in place, closing by the message given (posted), or staying open (a
// change on its way keeps it).
struct EscapeAnswer {
  bool taken = false;
  std::optional<Message> message;
  static EscapeAnswer not_open() { return {}; }
  static EscapeAnswer closed() { return {true, std::nullopt}; }
  static EscapeAnswer stays() { return {true, std::nullopt}; }
  static EscapeAnswer by(Message message) { return {true, std::move(message)}; }
  // Closed in place when `closed`, else not open.
  static EscapeAnswer closed_if(bool closed) { return {closed, std::nullopt}; }
};

// What an answer reads besides its own record and the overlay slot.
struct EscapeFacts {
  std::uint8_t settings_section = 0;  // the page the settings dialog shows
};

// Closes through the close message; while that message has no handler yet, `fallback` closes it
// here so that Escape never leaves it standing.
template <class Fallback>
EscapeAnswer close_by(Message message, Fallback fallback) {
  if (is_unbuilt_kind(message.kind())) {
    fallback();
    return EscapeAnswer::closed();
  }
  return EscapeAnswer::by(std::move(message));
}

// The overlay slot's kind closes by its message.
template <class Overlay>
EscapeAnswer overlay_answer(const OverlaySlot& slot, Message message) {
  if (!overlay_is<Overlay>(slot)) return EscapeAnswer::not_open();
  return EscapeAnswer::by(std::move(message));
}

// The same, closed in place while the message has no handler.
template <class Overlay>
EscapeAnswer close_overlay_by(OverlaySlot& slot, Message message) {
  if (!overlay_is<Overlay>(slot)) return EscapeAnswer::not_open();
  return close_by(std::move(message), [&] { slot.reset(); });
}

// One declared answer as the App registers it: its rank, its function's name and the call of it
// on the App's records.
struct EscapeEntry {
  int rank = 0;
  const char* name = "";
  EscapeAnswer (*answer)(App& app, const EscapeFacts& facts) = nullptr;
};

// The declared answers in their order, as the build gathered them (the App's registry, dispatch.cpp).
std::span<const EscapeEntry> escape_order();

}  // namespace veknative::app
