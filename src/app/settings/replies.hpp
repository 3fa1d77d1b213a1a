// Host replies that end the waits of the settings window, the plugin panel and the one-shot text
// completion, the window's opening on the models page once models were added, and the default
// permission preset that the settings' "permission" namespace holds.
#pragma once

#include <optional>
#include <string>

#include "app/core/notice.hpp"
#include "app/core/overlay.hpp"
#include "protocol/host_event.hpp"

namespace veknative::model {
struct SessionModel;
}

namespace veknative::app {
class EffectSink;
struct CompletionAnswer;
class WindowServices;
struct SettingsSlice;
struct UiPrefs;
}  // namespace veknative::app

namespace veknative::app::replies {

// What the settings window's replies work on: its record, the session model (read only: the
// Host's settings and plugins), the interface preferences and the overlay slot; the Host commands
// and the status lines they send go into `effects`.
struct SettingsReplies {
  SettingsSlice& settings;
  const model::SessionModel& model;
  UiPrefs& prefs;
  OverlaySlot& overlay;
  WindowServices& window;
  EffectSink& effects;
};

// The preset a Host without the "permission" namespace switches to by the open session's command
// line: the pickers then wait for it and the session's projections are read again.
using PermissionSwitch = std::optional<std::string>;

// The default permission preset chosen in the settings: written into the "permission" namespace
// (once the settings view arrived), else switched by the open session's command line.
PermissionSwitch save_default_permission(SettingsReplies& room, const std::string& preset);

// Before the fold: the cloud storage test's answer ends the test, a lost connection ends every
// plugin request in flight.
void plugins_before(SettingsReplies& room, const protocol::ev::CloudArtifactTested& tested);
void plugins_before(SettingsReplies& room, const protocol::ev::Disconnected& gone);
// True for a plugin manager failure (finished here, never folded).
bool settings_consume(SettingsReplies& room, const protocol::ev::Error& error);

// What the steps after the fold need of the event.
struct SettingsCapture {
  bool bundle_changed = false;
  bool plugin_installed = false;
  std::optional<NoticeText> change_failure;  // of a bundle change or an installation, in the status line's words
  bool plugins_loaded = false;
  bool settings_loaded = false;
  bool namespace_updated = false;               // a namespace changed
  bool permission_updated = false;              // the "permission" namespace changed
  bool replace_failed = false;                  // Error of "settings/replace"
  std::optional<std::string> settings_failure;  // the message of an Error of a "settings/" request
  std::optional<NoticeText> lost;               // the dropped link's line
};
SettingsCapture settings_capture(const protocol::ev::BundleChanged& changed);
SettingsCapture settings_capture(const protocol::ev::PluginInstalled& installed);
SettingsCapture settings_capture(const protocol::ev::PluginsLoaded& loaded);
SettingsCapture settings_capture(const protocol::ev::SettingsLoaded& loaded);
SettingsCapture settings_capture(const protocol::ev::SettingsNamespaceUpdated& updated);
SettingsCapture settings_capture(const protocol::ev::Error& error);
SettingsCapture settings_capture(const protocol::ev::Disconnected& lost);

// After the fold: a settings write or plugin request in flight ends, its failure is kept for the
// page, and a settings view that arrived forgets the namespace chosen in the one before.
void settings_folded(SettingsReplies& room, const SettingsCapture& capture);

// The outcome of a bundle change or an installation: the plugin list is loaded again on success.
void plugins_after(SettingsReplies& room, const SettingsCapture& capture);
// The default permission preset after the settings arrived or changed (a preset waiting for them
// is saved now).
PermissionSwitch settings_after(SettingsReplies& room, const SettingsCapture& capture);
// The same as the fold's follow-up: a preset switched by the command line makes the pickers wait
// for it and the session's projections read again (their features' messages).
void permission_after(SettingsReplies& room, const SettingsCapture& capture);
// The answer to the completion asked without a request id: the settings' completion result.
void one_off_answered(SettingsSlice& settings, const CompletionAnswer& answer);
// After models were added or a row edited (`editing`): the settings window opens on its models
// section, and the status line says what changed.
void models_added(SettingsReplies& room, bool editing);

}  // namespace veknative::app::replies
