// The filters that turn the window's raw input into messages, and the chord predicates.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/core/key_answers.hpp"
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

// The copy and paste chords are the core's (is_copy_chord, is_paste_chord), which the features'
// key answers read too.
}  // namespace veknative::app
