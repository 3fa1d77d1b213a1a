// Handlers of the settings window. Those on its record alone: the experimental plugins shown or
// hidden, the plugin install field edited, the About dialog's Copy button and the cloud storage
// page's form (its edits, presets, load, save and connection test). Those of the
// window's pages, which also set the interface preferences and work on the Host's settings view:
// opening and closing the window, its sections and drop-downs, the General section's setters, the
// Display section's keep-awake switch and the Config file page, where a Host settings namespace is
// edited as a typed form or as its raw JSON document and saved with its revision. What reaches
// other features (the transcript's reasoning, the new-session form, saving the preferences) they
// post as messages, in order with their Host commands. Besides them: the default permission saved,
// the palette's gradients following the preferences, the preferences written through their port,
// the plugin panel's errors cleared and a bundle shown enabled or not while no Host is linked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/apps/messages.hpp"
#include "app/core/context.hpp"
#include "app/core/language.hpp"
#include "app/core/message.hpp"
#include "app/settings/messages.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/settings/state.hpp"
#include "model/session_model.hpp"
#include "model/settings_form.hpp"

#define VEK_SETTINGS_HANDLERS(X) \
  X(SettingsModelFollow, model_follow) \
  X(ExperimentalPluginsShow, experimental_plugins_show) \
  X(ExperimentalPluginsHide, experimental_plugins_hide) \
  X(PluginAddEdited, plugin_add_edited) \
  X(AboutEmailCopy, about_email_copy) \
  X(PluginsPageReset, plugins_page_reset) \
  X(PluginInstallErrorClear, plugin_install_error_clear) \
  X(PluginsRequestedSet, plugins_requested_set) \
  X(PluginBundleChangeHold, plugin_bundle_change_hold) \
  X(PluginAddFormSet, plugin_add_form_set) \
  X(PluginInstallStart, plugin_install_start) \
  X(PluginInstallErrorShow, plugin_install_error_show) \
  X(ShortcutCaptureBegin, shortcut_capture_begin) \
  X(ShortcutCaptureEnd, shortcut_capture_end) \
  X(ShortcutNoticeShow, shortcut_notice_show) \
  X(SettingsNoticeShow, settings_notice_show) \
  X(CloudSettingsEvent, cloud_settings_event) \
  X(PluginErrorsClear, plugin_errors_clear) \
  X(PluginBundleErrorClear, plugin_bundle_error_clear)

#define VEK_SETTINGS_PAGE_HANDLERS(X) \
  X(SettingsOpen, settings_open) \
  X(SettingsClose, settings_close) \
  X(SettingsSectionSelect, settings_section_select) \
  X(SettingsDropdownToggle, settings_dropdown_toggle) \
  X(SettingsDropdownClose, settings_dropdown_close) \
  X(DefaultPermissionChoose, default_permission_choose) \
  X(LanguageChoose, language_choose) \
  X(AppearanceChoose, appearance_choose) \
  X(FontSizeSet, font_size_set) \
  X(ToolStepDetailChoose, tool_step_detail_choose) \
  X(ToolStepCollapseChoose, tool_step_collapse_choose) \
  X(ThinkingPreviewLinesSet, thinking_preview_lines_set) \
  X(CodeWorkspaceViewSet, code_workspace_view_set) \
  X(CompatibilityModeSet, compatibility_mode_set) \
  X(SendWhileBusyChoose, send_while_busy_choose) \
  X(ThinkingLevelChoose, thinking_level_choose) \
  X(ShortcutsEditorToggle, shortcuts_editor_toggle) \
  X(KeepAwakeModeSet, keep_awake_mode_set) \
  X(ConfigSectionOpen, config_section_open) \
  X(NamespaceSelect, namespace_select) \
  X(RawJsonEdit, raw_json_edit) \
  X(NamespaceFieldEdited, namespace_field_edited) \
  X(NamespaceFlagSet, namespace_flag_set) \
  X(NamespaceFormSave, namespace_form_save) \
  X(RawJsonSave, raw_json_save) \
  X(RawJsonDiscard, raw_json_discard) \
  X(PluginSettingsOpen, plugin_settings_open) \
  X(DefaultPermissionSave, default_permission_save) \
  X(GradientsApply, gradients_apply)

// Writing the interface preferences, off the GUI thread (update_preferences.cpp).
#define VEK_SETTINGS_PREFERENCES_HANDLERS(X) X(PreferencesSave, preferences_save)

// The plugin list shown without a Host (update_preferences.cpp).
#define VEK_SETTINGS_PLUGIN_LIST_HANDLERS(X) X(PluginBundleShow, plugin_bundle_show)

namespace veknative::app {
class PreferencesStore;  // core/services.hpp
}  // namespace veknative::app

namespace veknative::app::settings {

using toolkit::Task;

#define VEK_DECLARE_SETTINGS_HANDLER(Kind, fn) Task fn(SettingsSlice& state, Context& context, Message& message);
VEK_SETTINGS_HANDLERS(VEK_DECLARE_SETTINGS_HANDLER)
#undef VEK_DECLARE_SETTINGS_HANDLER

// What the page handlers work on: the feature's record (the chosen namespace and the busy mark
// among it), the session model (read only: the Host's settings view) and the core's interface
// choices.
struct SettingsPage {
  SettingsSlice& slice;
  const model::SessionModel& host;
  UiPrefs& prefs;
  UiLanguage& language;
  std::uint8_t& appearance;  // 1 light, else dark
};

#define VEK_DECLARE_SETTINGS_PAGE_HANDLER(Kind, fn) Task fn(SettingsPage& page, Context& context, Message& message);
VEK_SETTINGS_PAGE_HANDLERS(VEK_DECLARE_SETTINGS_PAGE_HANDLER)
#undef VEK_DECLARE_SETTINGS_PAGE_HANDLER

// What writing the interface preferences reads: the preferences, the interface's language and
// appearance, whether the preferences were read at start (nothing is written before) and the
// configuration root whose preferences file the App read.
struct PreferencesRoom {
  const UiPrefs& prefs;
  UiLanguage language;
  std::uint8_t appearance;  // 1 light, else dark
  bool ready;
  const std::filesystem::path& config_root;
};

#define VEK_DECLARE_SETTINGS_PREFERENCES_HANDLER(Kind, fn) \
  Task fn(PreferencesRoom& room, Context& context, Message& message);
VEK_SETTINGS_PREFERENCES_HANDLERS(VEK_DECLARE_SETTINGS_PREFERENCES_HANDLER)
#undef VEK_DECLARE_SETTINGS_PREFERENCES_HANDLER

// The task that writes the interface preferences (chords, widths, reasoning, gradients,
// keep-awake, and the look once chosen) through the port, off the GUI thread; a failure comes back
// worded for what was changed (`what`), as the notice of the place where it was changed.
Task save_preferences(const PreferencesRoom& room, PreferencesStore& store, PrefsChange what);

// The Host's plugin bundles, as the apps surface shows them while no Host is linked.
struct PluginList {
  std::optional<std::vector<vek::wire::BundleInfo>>& bundles;
};

#define VEK_DECLARE_SETTINGS_PLUGIN_LIST_HANDLER(Kind, fn) \
  Task fn(PluginList& room, Context& context, Message& message);
VEK_SETTINGS_PLUGIN_LIST_HANDLERS(VEK_DECLARE_SETTINGS_PLUGIN_LIST_HANDLER)
#undef VEK_DECLARE_SETTINGS_PLUGIN_LIST_HANDLER

// The namespace of that id in the Host's settings view, or null.
const vek::wire::SettingsNamespaceView* find_namespace(const model::SessionModel& host, std::string_view id);

// The "permission" namespace's default preset, when the Host's settings view holds one that is
// not blank, becomes the preferences' default permission.
void read_default_preset(const model::SessionModel& host, UiPrefs& prefs);

// The Config file page's namespace choice: the raw editor gets the namespace's value
// (pretty-printed) and the form drafts its fields' values; the page's message line clears.
void select_namespace(SettingsSlice& slice, const model::SessionModel& host, const std::string& id);
// A namespace form's problem as the page's notice, worded when drawn (the user's language).
NoticeText form_problem_notice(const model::SettingsFormProblem& problem);

}  // namespace veknative::app::settings
