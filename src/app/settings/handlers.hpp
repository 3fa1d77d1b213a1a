// The settings window's handlers that reach beyond the settings record: the dialog itself (the
// modal and the overlays it closes), the General section's setters (the interface preferences,
// the language, the appearance), the Display section's keep-awake switches and the Config file
// page, whose namespaces come with the Host's settings view.
// Each entry X(Kind, function) registers `function` as the handler of `MessageKind::Kind`.
#pragma once

#define VEK_SETTINGS_APP_HANDLERS(X)                        \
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
  X(AboutEmailCopy, about_email_copy)
