// Handlers of the settings window. Those on its record alone: the experimental plugins shown or
// hidden, the plugin install field edited, the About dialog's Copy button and the cloud storage
// page's form (its edits, presets, load, save and connection test). Those of the
// window's pages, which also set the interface preferences and work on the Host's settings view:
// opening and closing the window, its sections and drop-downs, the General section's setters, the
// Display section's keep-awake switch and the Config file page, where a Host settings namespace is
// edited as a typed form or as its raw JSON document and saved with its revision. What reaches
// other features (the transcript's reasoning, the new-session form, saving the preferences) they
// post as messages, in order with their Host commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/context.hpp"
#include "app/core/language.hpp"
#include "app/core/message.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/settings/state.hpp"
#include "model/session_model.hpp"

#define VEK_SETTINGS_HANDLERS(X)                            \
  X(ExperimentalPluginsShow, experimental_plugins_show)     \
  X(ExperimentalPluginsHide, experimental_plugins_hide)     \
  X(PluginAddEdited, plugin_add_edited)                     \
  X(AboutEmailCopy, about_email_copy)                       \
  X(PluginsPageReset, plugins_page_reset)                   \
  X(PluginInstallErrorClear, plugin_install_error_clear)    \
  X(PluginsRequestedSet, plugins_requested_set)             \
  X(PluginBundleChangeHold, plugin_bundle_change_hold)      \
  X(PluginAddFormSet, plugin_add_form_set)                  \
  X(PluginInstallStart, plugin_install_start)               \
  X(PluginInstallErrorShow, plugin_install_error_show)      \
  X(ShortcutCaptureBegin, shortcut_capture_begin)           \
  X(ShortcutCaptureEnd, shortcut_capture_end)               \
  X(ShortcutNoticeShow, shortcut_notice_show)              \
  X(SettingsNoticeShow, settings_notice_show)              \
  X(CloudSettingsEvent, cloud_settings_event)

#define VEK_SETTINGS_PAGE_HANDLERS(X)                       \
  X(SettingsOpen, settings_open)                            \
  X(SettingsClose, settings_close)                          \
  X(SettingsSectionSelect, settings_section_select)         \
  X(SettingsDropdownToggle, settings_dropdown_toggle)       \
  X(SettingsDropdownClose, settings_dropdown_close)         \
  X(DefaultPermissionChoose, default_permission_choose)     \
  X(LanguageChoose, language_choose)                        \
  X(AppearanceChoose, appearance_choose)                    \
  X(FontSizeSet, font_size_set)                             \
  X(ToolStepDetailChoose, tool_step_detail_choose)          \
  X(ToolStepCollapseChoose, tool_step_collapse_choose)      \
  X(ThinkingPreviewLinesSet, thinking_preview_lines_set)    \
  X(CodeWorkspaceViewSet, code_workspace_view_set)          \
  X(CompatibilityModeSet, compatibility_mode_set)           \
  X(SendWhileBusyChoose, send_while_busy_choose)            \
  X(ThinkingLevelChoose, thinking_level_choose)             \
  X(ShortcutsEditorToggle, shortcuts_editor_toggle)         \
  X(KeepAwakeModeSet, keep_awake_mode_set)                  \
  X(ConfigSectionOpen, config_section_open)                 \
  X(NamespaceSelect, namespace_select)                      \
  X(RawJsonEdit, raw_json_edit)                             \
  X(NamespaceFieldEdited, namespace_field_edited)           \
  X(NamespaceFlagSet, namespace_flag_set)                   \
  X(NamespaceFormSave, namespace_form_save)                 \
  X(RawJsonSave, raw_json_save)                             \
  X(RawJsonDiscard, raw_json_discard)                       \
  X(PluginSettingsOpen, plugin_settings_open)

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

#define VEK_DECLARE_SETTINGS_PAGE_HANDLER(Kind, fn) \
  Task fn(SettingsPage& page, Context& context, Message& message);
VEK_SETTINGS_PAGE_HANDLERS(VEK_DECLARE_SETTINGS_PAGE_HANDLER)
#undef VEK_DECLARE_SETTINGS_PAGE_HANDLER

// The namespace of that id in the Host's settings view, or null.
const vek::wire::SettingsNamespaceView* find_namespace(const model::SessionModel& host, std::string_view id);

// The "permission" namespace's default preset, when the Host's settings view holds one that is
// not blank, becomes the preferences' default permission.
void read_default_preset(const model::SessionModel& host, UiPrefs& prefs);

// The Config file page's namespace choice: the raw editor gets the namespace's value
// (pretty-printed) and the form drafts its fields' values; the page's message line clears.
void select_namespace(SettingsSlice& slice, const model::SessionModel& host, const std::string& id);

}  // namespace veknative::app::settings
