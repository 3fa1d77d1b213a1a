// Host replies that end the waits of the settings window, the plugin panel, the models page and
// the one-shot text completion, and the default permission preset that the settings' "permission"
// namespace holds.
#pragma once

#include <optional>
#include <string>

#include "app/core/overlay.hpp"
#include "protocol/host_event.hpp"
#include "ui/language.hpp"

namespace veknative::model {
struct SessionModel;
}

namespace veknative::app {
class EffectSink;
class WindowServices;
struct SettingsSlice;
struct UiPrefs;
}  // namespace veknative::app

namespace veknative::app::replies {

// What the settings window's replies work on: its record, the Host's settings, plugins and model
// form in the session model, the interface preferences and the overlay slot; the Host commands
// they send go into `effects`.
struct SettingsReplies {
  SettingsSlice& settings;
  model::SessionModel& model;
  UiPrefs& prefs;
  OverlaySlot& overlay;
  WindowServices& window;
  ui::UiLanguage zh = ui::UiLanguage::English;
  EffectSink& effects;
};

// The preset a Host without the "permission" namespace switches to by the open session's command
// line: the pickers then wait for it and the session's projections are read again.
using PermissionSwitch = std::optional<std::string>;

// The default permission preset chosen in the settings: written into the "permission" namespace
// (once the settings view arrived), else switched by the open session's command line.
PermissionSwitch save_default_permission(SettingsReplies& room, const std::string& preset);

// Before the fold: a lost connection ends every plugin request in flight.
void plugins_before(SettingsReplies& room, const protocol::HostEvent& event);
// True for a plugin manager failure, a completion and its failure (finished here, never folded).
bool settings_consume(SettingsReplies& room, const protocol::HostEvent& event);

// What the steps after the fold need of the event.
struct SettingsCapture {
  bool bundle_changed = false;
  bool plugin_installed = false;
  std::optional<std::string> change_failure;  // of a bundle change or an installation
  bool settings_loaded = false;
  bool permission_updated = false;  // the "permission" namespace changed
  bool replace_failed = false;      // Error of "settings/replace"
};
SettingsCapture settings_capture(const protocol::HostEvent& event);

// The outcome of a bundle change or an installation: the plugin list is loaded again on success.
void plugins_after(SettingsReplies& room, const SettingsCapture& capture);
// The default permission preset after the settings arrived or changed (a preset waiting for them
// is saved now).
PermissionSwitch settings_after(SettingsReplies& room, const SettingsCapture& capture);
// The models page after models were added or edited, and after an add failed.
void models_added(SettingsReplies& room);
void models_add_failed(SettingsReplies& room, const std::string& stage, const std::string& message);

}  // namespace veknative::app::replies
