// The two rebindable screenshot shortcuts: key names, matching, editing and the label and
// accelerator texts.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/runtime/event.hpp"

namespace veknative::ui {

struct Shortcut {
  std::string key;
  bool command = false;  // Ctrl
  bool alt = false;
  bool shift = false;
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

enum class ChordError { NeedsModifier, UnusableKey };

Shortcut default_chord_s();  // Ctrl+Shift+S, free-drag screenshot
Shortcut default_chord_f();  // Ctrl+Shift+F, all-displays screenshot

std::optional<std::string> key_name(const toolkit::Key& key);
bool chord_matches(const Shortcut& s, const toolkit::Key& key, std::uint32_t modifiers);
std::variant<Shortcut, ChordError> chord_from_key(const toolkit::Key& key, std::uint32_t modifiers);
// Modifier and lock keys pressed alone, which the shortcut editor ignores.
bool is_modifier_key(const toolkit::Key& key);

std::vector<std::string> chord_parts(const Shortcut& s);
std::string chord_label(const Shortcut& s);
std::string chord_hotkey_text(const Shortcut& s);

}  // namespace veknative::ui
