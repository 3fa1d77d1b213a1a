// The settings' handlers that keep the interface preferences and the plugin panel: the default
// permission preset saved, the palette's gradients following the preferences, the preferences
// written through their port off the GUI thread, the plugin panel's errors cleared and a bundle
// shown enabled or not while no Host is linked.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "app/core/message_kit.hpp"
#include "app/core/services.hpp"
#include "app/pickers/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/replies.hpp"
#include "app/settings/update.hpp"
#include "app/core/window_messages.hpp"
#include "app/core/message_payloads.hpp"
#include "base/log.hpp"
#include "base/preferences.hpp"
#include "ui/palette_fwd.hpp"
#include "ui/text_keys/app_top.hpp"

namespace veknative::app::settings {

// ---- the plugin panel ----

// The bundle list's error and the install error go.
Task plugin_errors_clear(SettingsSlice& s, Context&, Message&) {
  s.plugin_panel.install_error.reset();
  s.plugin_panel.error.reset();
  return Task::unchanged();
}

Task plugin_bundle_error_clear(SettingsSlice& s, Context&, Message&) {
  s.plugin_panel.error.reset();
  return Task::unchanged();
}

// Without a Host the bundle is shown enabled or not at once.
Task plugin_bundle_show(PluginList& room, Context&, Message& m) {
  const auto& toggle = m.get<kind::PluginBundleShow>();
  if (room.bundles) {
    for (auto& bundle : *room.bundles)
      if (bundle.name == toggle.package) bundle.enabled = toggle.enabled;
  }
  return Task::unchanged();
}

// ---- the interface preferences ----

// The preset is written into the Host's settings, or switched by the open session's command line:
// then the pickers wait for the Host's word and the session's projections are read again.
Task default_permission_save(SettingsPage& p, Context& c, Message& m) {
  const std::string& preset = m.get<kind::DefaultPermissionSave>();
  replies::SettingsReplies room{p.slice, p.host, p.prefs, c.overlay, *c.services.window, c.effects};
  if (const replies::PermissionSwitch switched = replies::save_default_permission(room, preset)) {
    c.effects.post(msg::PermissionPresetHold(*switched));
    c.effects.post(msg::ProjectionsForget());
  }
  return Task::unchanged();
}

// The palette draws gradients unless the preferences say otherwise.
Task gradients_apply(SettingsPage& p, Context&, Message&) {
  ui::set_no_gradients(p.prefs.no_gradients);
  return Task::unchanged();
}

Task preferences_save(PreferencesRoom& room, Context& c, Message& m) {
  return Task::unchanged(save_preferences(room, *c.services.preferences, m.get<kind::PreferencesSave>()));
}

Task save_preferences(const PreferencesRoom& room, PreferencesStore& store, PrefsChange what) {
  if (!room.ready) return Task::none();
  const UiPrefs& prefs = room.prefs;
  base::Preferences p;
  p.crop = prefs.crop_shortcut;
  p.fullscreen = prefs.fullscreen_shortcut;
  p.sidebar_width = prefs.sidebar_width;
  p.right_panel_width = prefs.preview_pane_width;
  p.create_reasoning = prefs.composer_reasoning;
  p.no_gradients = prefs.no_gradients;
  p.keep_awake = static_cast<base::KeepAwakeMode>(std::min<std::uint8_t>(prefs.keep_awake_mode, 2));
  p.runtime_mirror = prefs.runtime_mirror;
  if (prefs.look_chosen) {
    p.language = room.language == ui::UiLanguage::Chinese ? "zh" : "en";
    p.appearance = std::min<std::uint8_t>(room.appearance, 2);
    p.font_size = prefs.font_size;
  }
  // The file the App read at start (the settings folder's, else the configuration root's), written
  // off the GUI thread; a failure comes back worded for what was changed, where it was changed.
  const auto file = base::preferences_file(room.config_root);
  return store.save(file, p, [what, file](std::string error) -> toolkit::Msg {
    // Shown where it was changed, and kept in the log with the file it concerns.
    static const auto log = base::logger("VEKNative::app");
    log->warn("preferences: cannot write {}: {}", base::log_escape(file.string()), base::log_escape(error));
    switch (what) {
      case PrefsChange::Shortcuts:
        return msg::ShortcutNoticeShow(NoticeText(ui::text_key::CouldNotSaveShortcuts, {{"error", std::move(error)}}));
      case PrefsChange::SettingsChoice:
        return msg::SettingsNoticeShow(NoticeText(ui::text_key::CouldNotKeepChoice, {{"error", std::move(error)}}));
      case PrefsChange::WindowLook:
        return msg::WindowNoticeShow(NoticeText(ui::text_key::CouldNotKeepLanguage, {{"error", std::move(error)}}));
      case PrefsChange::PaneWidths: break;
    }
    return msg::WindowNoticeShow(NoticeText(ui::text_key::CouldNotKeepPane, {{"error", std::move(error)}}));
  });
}

}  // namespace veknative::app::settings
