// The settings window: opening and closing it, the General section's setters, the keep-awake
// switches of the Display section, and the Config file page where a Host settings namespace is
// edited as a typed form or as its raw JSON document and saved with its revision.
#include "app/settings/handlers.hpp"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/core/message_payloads.hpp"
#include "app/handlers.hpp"
#include "model/settings_form.hpp"
#include "ui/palette.hpp"
#include "vek/wire/host_json.hpp"

namespace veknative::app {

namespace {

void close_dropdown(App& app) {
  app.settings.settings_dropdown = 255;
  app.settings.dropdown_opened = false;
}

const vek::wire::SettingsNamespaceView* find_settings_namespace(const App& app, std::string_view id) {
  if (!app.session_model.settings) return nullptr;
  for (const auto& ns : app.session_model.settings->namespaces)
    if (ns.ns == id) return &ns;
  return nullptr;
}

// The raw editor's text of a namespace value: pretty-printed, or its plain form when the value
// holds text that cannot be printed as it is.
std::string editor_text(const nlohmann::json& value) {
  try {
    return value.dump(2);
  } catch (const nlohmann::json::exception&) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

void send_replace(App& app, const vek::wire::SettingsNamespaceView& ns, nlohmann::json section) {
  app.session_model.settings_busy = true;
  app.settings.page_notice.reset();
  app.send(protocol::cmd::ReplaceSettings{ns.ns, std::move(section), ns.revision});
}

}  // namespace

void App::select_settings_namespace(const std::string& id) {
  session_model.selected_namespace = id;
  settings.page_notice.reset();
  const auto* ns = find_settings_namespace(*this, id);
  if (!ns) return;
  settings.raw_json_editor.set_text(editor_text(ns->value));
  for (const auto& field : vek::wire::schema_form_fields(ns->schema))
    settings.namespace_drafts[{id, field.path}] = model::settings_form_field_text(ns->value, field);
}

void App::save_namespace_form() {
  const auto& id = session_model.selected_namespace;
  if (!id) return;
  const auto* ns = find_settings_namespace(*this, *id);
  if (!ns) return;
  std::vector<model::SettingsFormEdit> edits;
  for (auto it = settings.namespace_drafts.lower_bound({*id, std::string()});
       it != settings.namespace_drafts.end() && it->first.first == *id; ++it)
    edits.push_back({it->first.second, it->second});
  const auto fields = vek::wire::schema_form_fields(ns->schema);
  auto applied = model::apply_settings_form_edits(ns->value, fields, edits);
  if (!applied.ok()) {
    settings.page_notice = applied.error();
    return;
  }
  settings.raw_json_editor.set_text(editor_text(applied.value()));
  send_replace(*this, *ns, std::move(applied.value()));
}

namespace handlers {

Task settings_open(App& app, Message&) {
  app.pickers.model_picker_open = 0;
  app.close_branch_panel();
  app.window.modal = 2;
  app.settings.settings_section = 0;
  close_dropdown(app);
  app.read_default_permission_preset();
  app.send(protocol::cmd::LoadSettings{});
  app.session_model.status_line = "loading settings…";
  return Task::none();
}

Task settings_close(App& app, Message&) {
  close_dropdown(app);
  app.settings.shortcut_capture_slot = 2;
  app.settings.shortcut_notice.reset();
  app.window.modal = 0;
  return Task::none();
}

Task settings_section_select(App& app, Message& m) {
  const std::uint8_t section = m.get<MessageKind::SettingsSectionSelect>();
  app.settings.settings_section = section;
  close_dropdown(app);
  app.settings.shortcut_capture_slot = 2;
  if (section == 3) {
    app.send(protocol::cmd::LoadModelCatalog{});
    app.send(protocol::cmd::ListProviders{});
    app.send(protocol::cmd::LoadSettings{});
  } else if (section == 4) {
    app.send(protocol::cmd::LoadSettings{});
  }
  return Task::none();
}

Task settings_dropdown_toggle(App& app, Message& m) {
  const std::uint8_t which = m.get<MessageKind::SettingsDropdownToggle>();
  if (app.settings.settings_dropdown == which) {
    close_dropdown(app);
    return Task::none();
  }
  app.settings.settings_dropdown = which;
  app.settings.dropdown_opened = true;
  const auto p = app.cursor_position;
  app.settings.dropdown_anchor = (p.x > 0.0f || p.y > 0.0f)
                                     ? p
                                     : toolkit::Point{app.window_size.width - 320.0f, app.window_size.height - 300.0f};
  return Task::none();
}

Task settings_dropdown_close(App& app, Message&) {
  close_dropdown(app);
  return Task::none();
}

Task default_permission_choose(App& app, Message& m) {
  app.save_default_permission(m.get<MessageKind::DefaultPermissionChoose>());
  return Task::none();
}

Task language_choose(App& app, Message& m) {
  const std::uint8_t language = m.get<MessageKind::LanguageChoose>() == 1 ? 1 : 0;
  app.ui_language = ui_language_for(language == 1);
  if (app.settings.language_seen != language) {
    app.settings.language_seen = language;
    ++app.settings.language_changes;
  }
  close_dropdown(app);
  return Task::none();
}

Task appearance_choose(App& app, Message& m) {
  app.appearance = m.get<MessageKind::AppearanceChoose>();
  return Task::none();
}

Task font_size_set(App& app, Message& m) {
  app.prefs.font_size = std::clamp<std::uint16_t>(m.get<MessageKind::FontSizeSet>(), 12, 20);
  close_dropdown(app);
  return Task::none();
}

Task tool_step_detail_choose(App& app, Message& m) {
  app.prefs.tool_step_detailed = m.get<MessageKind::ToolStepDetailChoose>() != 0;
  close_dropdown(app);
  return Task::none();
}

Task tool_step_collapse_choose(App& app, Message& m) {
  const auto& text = m.get<MessageKind::ToolStepCollapseChoose>();
  app.transcript.show_reasoning = text == "never" || text == "always";
  app.prefs.tool_step_collapse = text;
  close_dropdown(app);
  return Task::none();
}

Task thinking_preview_lines_set(App& app, Message& m) {
  app.prefs.thinking_preview_lines = std::clamp<std::uint64_t>(m.get<MessageKind::ThinkingPreviewLinesSet>(), 2, 8);
  close_dropdown(app);
  return Task::none();
}

Task code_workspace_view_set(App& app, Message& m) {
  const bool on = m.get<MessageKind::CodeWorkspaceViewSet>();
  app.prefs.code_workspace_view = on;
  if (!on) app.trajectory_view = false;
  close_dropdown(app);
  return Task::none();
}

Task compatibility_mode_set(App& app, Message& m) {
  app.prefs.no_gradients = m.get<MessageKind::CompatibilityModeSet>();
  ui::set_no_gradients(app.prefs.no_gradients);
  app.save_ui_preferences();
  close_dropdown(app);
  return Task::none();
}

Task send_while_busy_choose(App& app, Message& m) {
  app.prefs.send_while_busy = m.get<MessageKind::SendWhileBusyChoose>();
  close_dropdown(app);
  return Task::none();
}

Task thinking_level_choose(App& app, Message& m) {
  app.prefs.composer_reasoning = m.get<MessageKind::ThinkingLevelChoose>();
  if (auto& form = app.sessions.new_session; form && !form->staged_reasoning_set)
    form->staged_reasoning = app.prefs.composer_reasoning;
  app.save_ui_preferences();
  close_dropdown(app);
  return Task::none();
}

Task shortcuts_editor_toggle(App& app, Message&) {
  app.settings.shortcuts_editor_open = !app.settings.shortcuts_editor_open;
  close_dropdown(app);
  return Task::none();
}

Task keep_awake_mode_set(App& app, Message& m) {
  app.prefs.keep_awake_mode = std::min<std::uint8_t>(m.get<MessageKind::KeepAwakeModeSet>(), 2);
  app.save_ui_preferences();
  app.update_keep_awake(true);
  return Task::none();
}

Task config_section_open(App& app, Message&) {
  app.pickers.model_picker_open = 0;
  app.close_branch_panel();
  app.window.modal = 2;
  app.settings.settings_section = 6;
  close_dropdown(app);
  const auto& view = app.session_model.settings;
  if (!app.session_model.selected_namespace && view && !view->namespaces.empty())
    return app.update(msg::NamespaceSelect(view->namespaces.front().ns));
  app.send(protocol::cmd::LoadSettings{});
  return Task::none();
}

Task namespace_select(App& app, Message& m) {
  app.select_settings_namespace(m.get<MessageKind::NamespaceSelect>());
  return Task::none();
}

Task raw_json_edit(App& app, Message& m) {
  app.settings.raw_json_editor.perform(m.get<MessageKind::RawJsonEdit>());
  return Task::none();
}

Task namespace_field_edited(App& app, Message& m) {
  auto& field = m.get<MessageKind::NamespaceFieldEdited>();
  app.settings.namespace_drafts[{field.ns, field.key}] = std::move(field.value);
  return Task::none();
}

Task namespace_flag_set(App& app, Message& m) {
  const auto& flag = m.get<MessageKind::NamespaceFlagSet>();
  app.settings.namespace_drafts[{flag.ns, flag.key}] = flag.on ? "true" : "false";
  return Task::none();
}

Task namespace_form_save(App& app, Message&) {
  app.save_namespace_form();
  return Task::none();
}

Task raw_json_save(App& app, Message&) {
  if (!app.session_model.selected_namespace) return Task::none();
  const auto* ns = find_settings_namespace(app, *app.session_model.selected_namespace);
  if (!ns) return Task::none();
  auto parsed = vek::wire::parse_host_json(app.settings.raw_json_editor.text());
  if (!parsed.ok()) {
    app.settings.page_notice = "invalid JSON: " + parsed.error();
    return Task::none();
  }
  send_replace(app, *ns, std::move(parsed.value()));
  return Task::none();
}

Task raw_json_discard(App& app, Message&) {
  app.session_model.selected_namespace.reset();
  app.settings.page_notice.reset();
  app.settings.raw_json_editor.set_text({});
  return Task::none();
}

}  // namespace handlers

}  // namespace veknative::app
