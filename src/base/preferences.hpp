// The program's own interface preferences (preferences.json in the settings folder).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace veknative::base {

struct Shortcut {
  bool command = false;  // Ctrl (the command key on macOS)
  bool alt = false;
  bool shift = false;
  std::string key;  // canonical lower-case key name
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

enum class KeepAwakeMode { Off, Working, Always };

// The sizes the window's text can take, in px; a size asked for outside them becomes the nearest.
inline constexpr std::uint16_t kSmallestTextSize = 12;
inline constexpr std::uint16_t kLargestTextSize = 20;
constexpr std::uint16_t text_size_within(std::int64_t px) {
  return static_cast<std::uint16_t>(px < kSmallestTextSize  ? kSmallestTextSize
                                    : px > kLargestTextSize ? kLargestTextSize
                                                            : px);
}

struct Preferences {
  Shortcut crop{true, false, true, "s"};
  Shortcut fullscreen{true, false, true, "f"};
  float sidebar_width = 272.0f;
  float right_panel_width = 380.0f;
  std::optional<std::string> create_reasoning;
  bool no_gradients = false;
  KeepAwakeMode keep_awake = KeepAwakeMode::Working;
  // The window's look, absent until the user picks one (the start-up choice then applies):
  // "en" or "zh"; 0 dark, 1 light, 2 as the system; the text size in px, 12 to 20.
  std::optional<std::string> language;
  std::optional<std::uint8_t> appearance;
  std::optional<std::uint16_t> font_size;
  // The folder the managed Node.js runtime is downloaded from in place of the built-in one (the
  // release folder holding the archives and their SHASUMS256.txt); before VEK_RUNTIME_BASE.
  std::optional<std::string> runtime_mirror;
  friend bool operator==(const Preferences&, const Preferences&) = default;
};

// Name of the folder an earlier edition kept preferences.json in, directly under APPDATA.
inline constexpr const char* kLegacyPreferencesFolder = "veknative-desktop";

Preferences default_preferences();

// Reads a stored text strictly: one JSON value (object or array form), unknown keys skipped,
// repeated keys, wrong types and half chords rejected; missing keys take the defaults.
Result<Preferences> preferences_from_json(std::string_view text);

// Pretty-printed JSON with two-space indent, keys in record order, no trailing newline.
std::string preferences_to_json(const Preferences& prefs);

// The preferences file: preferences.json in the settings folder when one is named
// (base::settings_dir), else in `config_root`, the configuration root of the App.
std::filesystem::path preferences_file(const std::filesystem::path& config_root);

// preferences_file of the process's configuration root (base::config_root).
std::optional<std::filesystem::path> preferences_path();

// The stored record, else the legacy file under APPDATA, else the defaults. Never fails.
Preferences load_preferences();
Preferences load_preferences_from(const std::filesystem::path& file);
// The preferences kept in `file`: none when there is no such file, an error when it is there but
// cannot be read or understood (the file is left as it is).
Result<std::optional<Preferences>> read_preferences_file(const std::filesystem::path& file);

// Writes the record atomically (a reader sees the old or the new file, never half of one).
Status save_preferences(const Preferences& prefs);
Status save_preferences_to(const std::filesystem::path& file, const Preferences& prefs);

}  // namespace veknative::base
