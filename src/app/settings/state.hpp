// The settings window with its sections, drop-downs and plugin panel, the global shortcuts, the
// Host's desktop capabilities and the one-shot completions: the feature's record.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/frame_state.hpp"
#include "app/core/notice.hpp"
#include "app/core/shortcut_events.hpp"
#include "app/settings/messages.hpp"
#include "cloud/form.hpp"
#include "protocol/host_event.hpp"
#include "toolkit/core.hpp"
#include "toolkit/text/text_editor.hpp"

namespace veknative::app {

// The scrolled page of the settings window: its offset is kept while drop-downs open over it and
// goes back to the top when another section opens.
inline constexpr const char* kSettingsPageId = "settings-page";

struct SettingsSlice {
  std::optional<NoticeText> shortcut_notice;  // worded when drawn
  std::optional<std::string> shortcut_error;
  bool shortcuts_registered = false;
  // Host replies that end a wait (plugins, completion, settings)
  PluginPanelState plugin_panel;
  std::optional<CompletionResult> completion_result;
  std::optional<std::string> pending_default_preset;  // chosen before the settings view arrived
  // The cloud storage page: the form behind cloud-storage.json, its status and flags.
  cloud::CloudSettingsPage cloud_page;
  std::uint64_t models_added_count = 0;  // models sent by the last add request
  std::uint8_t settings_section = 0;     // 3: models
  // start-up operations, once a Host is connected
  bool open_at_start = false;  // --settings: the window opens once a Host is connected
  bool settings_opened = false;
  bool capabilities_requested = false;
  bool plugins_requested = false;
  // The Host's desktop (none until the Host answered) and whether it shares this computer's files
  // (0 not yet known, 1 yes, 2 no).
  std::optional<protocol::ev::DesktopCapabilitiesLoaded> desktop_capabilities;
  std::uint8_t local_files = 0;
  // Global shortcuts and the push that waits for its AI change summary.
  std::shared_ptr<ShortcutEvents> shortcut_events;
  std::optional<SettingsList> settings_dropdown;  // the drop-down list open over the settings window
  std::optional<toolkit::Point> dropdown_anchor;
  std::uint8_t shortcut_capture_slot = 2;  // 0 or 1 while the shortcuts editor captures that chord
  bool plugin_add_open = false;
  bool experimental_plugins_shown = false;
  bool dropdown_opened = false;  // the open drop-down was opened by the last click
  bool shortcuts_editor_open = false;
  // The language the layout caches last saw, and a counter raised whenever it changes.
  std::uint8_t language_seen = 0;
  std::uint64_t language_changes = 0;
  // The Config file page: the typed form's drafts by (namespace, field path), the raw document of
  // the chosen namespace, and its message line.
  std::map<std::pair<std::string, std::string>, std::string> namespace_drafts;
  toolkit::EditorContent raw_json_editor;
  std::optional<NoticeText> page_notice;  // worded when drawn
  // The namespace chosen on the Config file page, a write of a namespace on its way to the Host,
  // and the last settings request's failure.
  std::optional<std::string> selected_namespace;
  bool settings_busy = false;
  std::optional<NoticeText> settings_error;
};

}  // namespace veknative::app
