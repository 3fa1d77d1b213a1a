// The filters that turn the window's raw input into messages, and the chord predicates.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/core/message.hpp"
#include "toolkit/runtime/event.hpp"

namespace veknative::app {

std::optional<Message> filter_keys(const toolkit::Event& event, toolkit::Status status);
std::optional<Message> filter_files(const toolkit::Event& event);
std::optional<Message> filter_scale(const toolkit::Event& event);
std::optional<Message> filter_focus(const toolkit::Event& event);
std::optional<Message> filter_cursor(const toolkit::Event& event);
std::optional<Message> filter_button_release(const toolkit::Event& event);
std::optional<Message> filter_button_press(const toolkit::Event& event, toolkit::Status status);
std::optional<Message> filter_wheel(const toolkit::Event& event);
// All eight in turn: the first that yields a message.
std::optional<Message> filter_window_event(const toolkit::Event& event, toolkit::Status status);

// Ctrl held, Alt not, and the key a character key whose text is exactly "c"/"C" ("v"/"V").
bool is_copy_chord(const toolkit::Key& key, std::uint32_t modifiers);
bool is_paste_chord(const toolkit::Key& key, std::uint32_t modifiers);
}  // namespace veknative::app
