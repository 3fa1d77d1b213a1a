// The interface preferences the App keeps and writes back (base::Preferences is the file):
// the pane widths, the text size, the screenshot chords, keep-awake, the composer's reasoning,
// the default permission and the transcript's display choices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/preferences.hpp"

namespace veknative::app {

// A key chord: the two screenshot chords are the only chords the user defines.
using Shortcut = base::Shortcut;

// What a write of the preferences was for: a failure is worded for it and shown where it was done
// (the shortcuts editor, the settings page, the window's notice line).
enum class PrefsChange : std::uint8_t { Shortcuts, SettingsChoice, WindowLook, PaneWidths };

struct UiPrefs {
  float sidebar_width = 272.0f;
  float preview_pane_width = 380.0f;
  float scale_factor = 1.0f;
  std::uint16_t font_size = 14;
  Shortcut crop_shortcut{true, false, true, "s"};
  Shortcut fullscreen_shortcut{true, false, true, "f"};
  std::uint8_t keep_awake_mode = 1;
  std::optional<std::string> composer_reasoning;
  bool no_gradients = false;
  std::string default_permission = "workspace-write";
  std::string tool_step_collapse = "after";
  bool tool_step_detailed = true;  // tool steps are shown detailed (else compact)
  std::string send_while_busy = "queue";
  bool code_workspace_view = true;  // the trajectory tab is offered
  std::uint64_t thinking_preview_lines = 5;
  std::uint64_t transcript_item_limit = 200;
  // The runtime mirror of the file, written back as it was read (the setup screen uses it).
  std::optional<std::string> runtime_mirror;
  // The language, appearance and text size are written back once the user chose one of them (or
  // the stored file held them); until then each start follows the locale and the command line.
  bool look_chosen = false;
};

}  // namespace veknative::app
