// Handlers of the settings window: on its own record, and on its pages with the interface
// preferences and the Host's settings view.
#include "app/settings/update.hpp"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/apps/messages.hpp"
#include "app/models/messages.hpp"
#include "app/settings/about.hpp"
#include "app/sessions/messages.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/payloads.hpp"
#include "app/transcript/messages.hpp"
#include "base/log.hpp"
#include "base/preferences.hpp"
#include "model/settings_form.hpp"
#include "ui/text_keys/app_top.hpp"
#include "ui/text_keys/settings.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/texts.hpp"
#include "vek/wire/host_json.hpp"

namespace veknative::app::settings {

namespace {

namespace cmd = protocol::cmd;

void close_dropdown(SettingsSlice& s) {
  s.settings_dropdown.reset();
  s.dropdown_opened = false;
}

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// The raw editor's text of a namespace value: compact JSON (one line, no indentation), with
// invalid text replaced when the value holds text that cannot be printed as it is.
std::string editor_text(const nlohmann::json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception&) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

void send_replace(SettingsPage& p, Context& c, const vek::wire::SettingsNamespaceView& ns, nlohmann::json section) {
  p.slice.settings_busy = true;
  p.slice.page_notice.reset();
  c.effects.host(cmd::ReplaceSettings{ns.ns, std::move(section), ns.revision});
}

// A section opens at its top, not at the offset the previous one was scrolled to.
Task page_top() { return toolkit::snap_to(kSettingsPageId, 0); }

// What the window covers closes and the window shows `section`.
Task open_window_at(SettingsPage& p, Context& c, std::uint8_t section) {
  c.effects.close_popovers();
  c.overlay = overlay::Dialog{DialogKind::Settings};
  p.slice.settings_section = section;
  close_dropdown(p.slice);
  return page_top();
}

}  // namespace

const vek::wire::SettingsNamespaceView* find_namespace(const model::SessionModel& host, std::string_view id) {
  if (!host.settings) return nullptr;
  for (const auto& ns : host.settings->namespaces)
    if (ns.ns == id) return &ns;
  return nullptr;
}

void read_default_preset(const model::SessionModel& host, UiPrefs& prefs) {
  const auto* ns = find_namespace(host, "permission");
  if (!ns || !ns->value.is_object()) return;
  auto it = ns->value.find("defaultPreset");
  if (it == ns->value.end() || !it->is_string()) return;
  auto preset = it->get<std::string>();
  if (!blank(preset)) prefs.default_permission = std::move(preset);
}

void select_namespace(SettingsSlice& slice, const model::SessionModel& host, const std::string& id) {
  slice.selected_namespace = id;
  slice.page_notice.reset();
  const auto* ns = find_namespace(host, id);
  if (!ns) return;
  slice.raw_json_editor.set_text(editor_text(ns->value));
  for (const auto& field : vek::wire::schema_form_fields(ns->schema))
    slice.namespace_drafts[{id, field.path}] = model::settings_form_field_text(ns->value, field);
}

// ---- on the record alone ----

// The session model changed: once a Host is connected, --settings opens the settings window and
// the Host is asked what its desktop can do.
Task model_follow(SettingsSlice& s, Context& ctx, Message&) {
  if (!ctx.facts.host_connected) return Task::unchanged();
  bool opened = false;
  if (s.open_at_start && !s.settings_opened) {
    s.settings_opened = true;
    ctx.overlay = overlay::Dialog{DialogKind::Settings};
    ctx.effects.host(protocol::cmd::LoadSettings{});
    opened = true;
  }
  if (!s.capabilities_requested) {
    s.capabilities_requested = true;
    ctx.effects.host(protocol::cmd::LoadDesktopCapabilities{});
  }
  return opened ? Task::none() : Task::unchanged();
}

Task experimental_plugins_show(SettingsSlice& s, Context&, Message&) {
  s.experimental_plugins_shown = true;
  return Task::none();
}

Task experimental_plugins_hide(SettingsSlice& s, Context&, Message&) {
  s.experimental_plugins_shown = false;
  return Task::none();
}

// The plugins page's forms and its bundle list's wait, as the apps surface's page asks.
Task plugins_page_reset(SettingsSlice& s, Context&, Message&) {
  s.experimental_plugins_shown = false;
  s.plugin_add_open = false;
  return Task::unchanged();
}

Task plugin_install_error_clear(SettingsSlice& s, Context&, Message&) {
  s.plugin_panel.install_error.reset();
  return Task::unchanged();
}

Task plugins_requested_set(SettingsSlice& s, Context&, Message& m) {
  s.plugins_requested = m.get<kind::PluginsRequestedSet>();
  return Task::unchanged();
}

// The change of one bundle runs: no other starts until the Host answers it.
Task plugin_bundle_change_hold(SettingsSlice& s, Context&, Message& m) {
  s.plugin_panel.bundle_in_flight = m.get<kind::PluginBundleChangeHold>();
  return Task::unchanged();
}

Task plugin_add_form_set(SettingsSlice& s, Context&, Message& m) {
  s.plugin_add_open = m.get<kind::PluginAddFormSet>();
  return Task::unchanged();
}

// The install runs: the form closes with its field and error emptied.
Task plugin_install_start(SettingsSlice& s, Context&, Message&) {
  s.plugin_panel.installing = true;
  s.plugin_panel.install_error.reset();
  s.plugin_add_open = false;
  s.plugin_panel.install_spec.clear();
  return Task::unchanged();
}

Task plugin_install_error_show(SettingsSlice& s, Context&, Message& m) {
  s.plugin_panel.install_error = m.get<kind::PluginInstallErrorShow>();
  return Task::unchanged();
}

// The shortcuts editor captures the chord of the slot (0 the area screenshot, 1 the full screen):
// the General section shows, its drop-down closed.
Task shortcut_capture_begin(SettingsSlice& s, Context&, Message& m) {
  s.settings_section = 0;
  s.settings_dropdown.reset();
  s.shortcut_capture_slot = m.get<kind::ShortcutCaptureBegin>();
  s.shortcut_notice.reset();
  return Task::unchanged();
}

Task shortcut_capture_end(SettingsSlice& s, Context&, Message&) {
  s.shortcut_capture_slot = 2;
  s.shortcut_notice.reset();
  return Task::unchanged();
}

Task shortcut_notice_show(SettingsSlice& s, Context&, Message& m) {
  s.shortcut_notice = m.get<kind::ShortcutNoticeShow>();
  return Task::unchanged();
}

Task settings_notice_show(SettingsSlice& s, Context&, Message& m) {
  s.page_notice = m.get<kind::SettingsNoticeShow>();
  return Task::unchanged();
}

// An edit that arrives after the install field closed is dropped.
Task plugin_add_edited(SettingsSlice& s, Context&, Message& m) {
  if (!s.plugin_add_open) {
    base::logger("VEKNative::app")->debug("plugin install edit without an open field: dropped");
    return Task::none();
  }
  s.plugin_panel.install_spec = m.get<kind::PluginAddEdited>();
  return Task::none();
}

// The cloud storage page: edits change the form alone; Save and Reload go through
// cloud-storage.json; Test hands the checked form to the Host's cloud artifact plugin.
Task cloud_settings_event(SettingsSlice& s, Context& c, Message& m) {
  using Tag = cloud::CloudFormMessage::Tag;
  auto& page = s.cloud_page;
  auto& event = m.get<kind::CloudSettingsEvent>();
  switch (event.tag) {
    case Tag::ToggleEnabled: page.form.enabled = !page.form.enabled; break;
    case Tag::SetProvider:
      if (event.byte <= 2) page.form.provider = event.byte;
      break;
    case Tag::TogglePathStyle: page.form.path_style = !page.form.path_style; break;
    case Tag::ToggleSecrets: page.show_secrets = !page.show_secrets; break;
    case Tag::SetField: cloud::cloud_form_set_field(page.form, event.byte, std::move(event.text)); break;
    case Tag::Save: cloud::cloud_form_save(page); break;
    case Tag::Reload: cloud::cloud_form_load(page); break;
    case Tag::Test: {
      auto value = cloud::cloud_form_check(page);
      if (!value) break;
      if (!c.facts.host_linked) {
        page.testing = false;
        page.status = {cloud::CloudFormStatusKind::HostMissing, {}, {}};
        break;
      }
      c.effects.host(cmd::TestCloudArtifact{std::move(*value)});
      break;
    }
    case Tag::ApplyPreset: cloud::cloud_form_apply_preset(page.form, event.text); break;
    case Tag::ApplyPresetRegion: cloud::cloud_form_apply_preset_region(page.form, event.text, event.region); break;
  }
  return Task::none();
}

Task about_email_copy(SettingsSlice&, Context& c, Message&) {
  c.effects.copy_text(std::string(about::kContactEmail), ui::text_key::CopiedClipboardInline);
  return Task::none();
}

// ---- the window and its pages ----

Task settings_open(SettingsPage& p, Context& c, Message&) {
  Task top = open_window_at(p, c, 0);
  read_default_preset(p.host, p.prefs);
  c.effects.host(cmd::LoadSettings{});
  c.effects.status(kept_in(ui::kEnglish, ui::text_key::LoadingSettingsWord));
  return top;
}

// A plugin's settings: the settings window opens on the plugin's namespace in the Config file
// section, and the apps page it was opened from closes.
Task plugin_settings_open(SettingsPage& p, Context& c, Message& m) {
  const std::string& ns = m.get<kind::PluginSettingsOpen>();
  c.effects.post(msg::AppsClose());
  p.slice.settings_section = 6;
  c.overlay = overlay::Dialog{DialogKind::Settings};
  p.slice.settings_dropdown.reset();
  p.slice.shortcut_capture_slot = 2;
  p.slice.selected_namespace = ns;
  c.effects.host(cmd::LoadSettings{});
  c.effects.status(ui::text_key::OpeningName, {{"name", ns}});
  return Task::none();
}

Task settings_close(SettingsPage& p, Context& c, Message&) {
  close_dropdown(p.slice);
  p.slice.shortcut_capture_slot = 2;
  p.slice.shortcut_notice.reset();
  close_overlay<overlay::Dialog>(c.overlay);
  c.effects.post(msg::ModelDeleteCancel());  // a deletion asked for on the Models page is not kept
  return Task::none();
}

Task settings_section_select(SettingsPage& p, Context& c, Message& m) {
  const std::uint8_t section = m.get<kind::SettingsSectionSelect>();
  if (p.slice.settings_section == 3 && section != 3) c.effects.post(msg::ModelDeleteCancel());
  p.slice.settings_section = section;
  close_dropdown(p.slice);
  p.slice.shortcut_capture_slot = 2;
  if (section == 3) {
    c.effects.host(cmd::LoadModelCatalog{});
    c.effects.host(cmd::ListProviders{});
    c.effects.host(cmd::LoadSettings{});
  } else if (section == 4) {
    c.effects.host(cmd::LoadSettings{});
  }
  return page_top();
}

Task settings_dropdown_toggle(SettingsPage& p, Context& c, Message& m) {
  auto& s = p.slice;
  const SettingsList which = m.get<kind::SettingsDropdownToggle>();
  if (s.settings_dropdown == which) {
    close_dropdown(s);
    return Task::none();
  }
  s.settings_dropdown = which;
  s.dropdown_opened = true;
  const auto at = c.facts.cursor;
  s.dropdown_anchor =
      (at.x > 0.0f || at.y > 0.0f) ? at : toolkit::Point{c.facts.window.width - 320.0f, c.facts.window.height - 300.0f};
  return Task::none();
}

Task settings_dropdown_close(SettingsPage& p, Context&, Message&) {
  close_dropdown(p.slice);
  return Task::none();
}

Task default_permission_choose(SettingsPage&, Context& c, Message& m) {
  c.effects.post(msg::DefaultPermissionSave(m.get<kind::DefaultPermissionChoose>()));
  return Task::none();
}

// The language, appearance and text size are kept for the next start.
void keep_look(SettingsPage& p, Context& c) {
  p.prefs.look_chosen = true;
  c.effects.post(msg::PreferencesSave(PrefsChange::SettingsChoice));
}

Task language_choose(SettingsPage& p, Context& c, Message& m) {
  const std::uint8_t language = m.get<kind::LanguageChoose>() == 1 ? 1 : 0;
  p.language = ui_language_for(language == 1);
  if (p.slice.language_seen != language) {
    p.slice.language_seen = language;
    ++p.slice.language_changes;
  }
  close_dropdown(p.slice);
  keep_look(p, c);
  return Task::none();
}

Task appearance_choose(SettingsPage& p, Context& c, Message& m) {
  p.appearance = m.get<kind::AppearanceChoose>();
  keep_look(p, c);
  return Task::none();
}

Task font_size_set(SettingsPage& p, Context& c, Message& m) {
  p.prefs.font_size = base::text_size_within(m.get<kind::FontSizeSet>());
  close_dropdown(p.slice);
  keep_look(p, c);
  return Task::none();
}

Task tool_step_detail_choose(SettingsPage& p, Context&, Message& m) {
  p.prefs.tool_step_detailed = m.get<kind::ToolStepDetailChoose>() != 0;
  close_dropdown(p.slice);
  return Task::none();
}

Task tool_step_collapse_choose(SettingsPage& p, Context& c, Message& m) {
  const auto& text = m.get<kind::ToolStepCollapseChoose>();
  c.effects.post(msg::ReasoningShownSet(text == "never" || text == "always"));
  p.prefs.tool_step_collapse = text;
  close_dropdown(p.slice);
  return Task::none();
}

Task thinking_preview_lines_set(SettingsPage& p, Context&, Message& m) {
  p.prefs.thinking_preview_lines = std::clamp<std::uint64_t>(m.get<kind::ThinkingPreviewLinesSet>(), 2, 8);
  close_dropdown(p.slice);
  return Task::none();
}

Task code_workspace_view_set(SettingsPage& p, Context& c, Message& m) {
  const bool on = m.get<kind::CodeWorkspaceViewSet>();
  p.prefs.code_workspace_view = on;
  if (!on) c.effects.post(msg::TrajectoryViewLeave());
  close_dropdown(p.slice);
  return Task::none();
}

Task compatibility_mode_set(SettingsPage& p, Context& c, Message& m) {
  p.prefs.no_gradients = m.get<kind::CompatibilityModeSet>();
  c.effects.post(msg::GradientsApply());
  c.effects.post(msg::PreferencesSave(PrefsChange::SettingsChoice));
  close_dropdown(p.slice);
  return Task::none();
}

Task send_while_busy_choose(SettingsPage& p, Context&, Message& m) {
  p.prefs.send_while_busy = m.get<kind::SendWhileBusyChoose>();
  close_dropdown(p.slice);
  return Task::none();
}

Task thinking_level_choose(SettingsPage& p, Context& c, Message& m) {
  p.prefs.composer_reasoning = m.get<kind::ThinkingLevelChoose>();
  c.effects.post(msg::SessionFormReasoningPreset(p.prefs.composer_reasoning));
  c.effects.post(msg::PreferencesSave(PrefsChange::SettingsChoice));
  close_dropdown(p.slice);
  return Task::none();
}

Task shortcuts_editor_toggle(SettingsPage& p, Context&, Message&) {
  p.slice.shortcuts_editor_open = !p.slice.shortcuts_editor_open;
  close_dropdown(p.slice);
  return Task::none();
}

Task keep_awake_mode_set(SettingsPage& p, Context& c, Message& m) {
  p.prefs.keep_awake_mode = std::min<std::uint8_t>(m.get<kind::KeepAwakeModeSet>(), 2);
  c.effects.post(msg::PreferencesSave(PrefsChange::SettingsChoice));
  c.effects.post(msg::KeepAwakeApply());
  return Task::none();
}

// The Config file page: the first namespace is chosen when none is, else the view is asked for.
Task config_section_open(SettingsPage& p, Context& c, Message&) {
  Task top = open_window_at(p, c, 6);
  const auto& view = p.host.settings;
  if (!p.slice.selected_namespace && view && !view->namespaces.empty()) {
    select_namespace(p.slice, p.host, view->namespaces.front().ns);
    return top;
  }
  c.effects.host(cmd::LoadSettings{});
  return top;
}

Task namespace_select(SettingsPage& p, Context&, Message& m) {
  select_namespace(p.slice, p.host, m.get<kind::NamespaceSelect>());
  return Task::none();
}

Task raw_json_edit(SettingsPage& p, Context&, Message& m) {
  p.slice.raw_json_editor.perform(m.get<kind::RawJsonEdit>());
  return Task::none();
}

Task namespace_field_edited(SettingsPage& p, Context&, Message& m) {
  auto& field = m.get<kind::NamespaceFieldEdited>();
  p.slice.namespace_drafts[{field.ns, field.key}] = std::move(field.value);
  return Task::none();
}

Task namespace_flag_set(SettingsPage& p, Context&, Message& m) {
  const auto& flag = m.get<kind::NamespaceFlagSet>();
  p.slice.namespace_drafts[{flag.ns, flag.key}] = flag.on ? "true" : "false";
  return Task::none();
}

NoticeText form_problem_notice(const model::SettingsFormProblem& problem) {
  using Kind = model::SettingsFormProblem::Kind;
  namespace K = ui::text_key;
  const std::string& field = problem.field;
  switch (problem.kind) {
    case Kind::NotANumber: return NoticeText(K::FieldExpectedNumberGot, {{"field", field}, {"value", problem.got}});
    case Kind::BelowMinimum: return NoticeText(K::FieldMustAtLeast, {{"field", field}, {"bound", problem.allowed}});
    case Kind::AboveMaximum: return NoticeText(K::FieldMustAtMost, {{"field", field}, {"bound", problem.allowed}});
    case Kind::NotTrueOrFalse: return NoticeText(K::FieldExpectedTrueFalse, {{"field", field}, {"value", problem.got}});
    case Kind::NotAChoice:
      return NoticeText(K::FieldExpectedOneOptions,
                        {{"field", field}, {"options", problem.allowed}, {"value", problem.got}});
    case Kind::NotAnObject: return NoticeText(K::FieldPartNotObject, {{"field", field}, {"part", problem.allowed}});
    case Kind::EmptyPath: return NoticeText(K::EmptyFieldPathValue, {{"value", problem.got}});
  }
  return NoticeText();
}

// The form's save applies the drafts and sends the value with the namespace's revision, or shows
// the first problem, in the user's language, and sends nothing.
Task namespace_form_save(SettingsPage& p, Context& c, Message&) {
  const auto& id = p.slice.selected_namespace;
  const auto* ns = id ? find_namespace(p.host, *id) : nullptr;
  if (!ns) return Task::unchanged();  // no namespace on the page: nothing to save
  auto& drafts = p.slice.namespace_drafts;
  std::vector<model::SettingsFormEdit> edits;
  for (auto it = drafts.lower_bound({*id, std::string()}); it != drafts.end() && it->first.first == *id; ++it)
    edits.push_back({it->first.second, it->second});
  const auto fields = vek::wire::schema_form_fields(ns->schema);
  auto applied = model::apply_settings_form_edits(ns->value, fields, edits);
  if (!applied.ok()) {
    p.slice.page_notice = form_problem_notice(applied.error());
    return Task::none();
  }
  p.slice.raw_json_editor.set_text(editor_text(applied.value()));
  send_replace(p, c, *ns, std::move(applied.value()));
  return Task::none();
}

Task raw_json_save(SettingsPage& p, Context& c, Message&) {
  const auto& id = p.slice.selected_namespace;
  const auto* ns = id ? find_namespace(p.host, *id) : nullptr;
  if (!ns) return Task::unchanged();  // no namespace on the page: nothing to save
  auto parsed = vek::wire::parse_host_json(p.slice.raw_json_editor.text());
  if (!parsed.ok()) {
    p.slice.page_notice = NoticeText(ui::text_key::InvalidJSONReason, {{"reason", parsed.error()}});
    return Task::none();
  }
  send_replace(p, c, *ns, std::move(parsed.value()));
  return Task::none();
}

// Discard unloads the namespace: no chip chosen, the editor empty, its unsaved edits gone.
Task raw_json_discard(SettingsPage& p, Context&, Message&) {
  if (const auto& id = p.slice.selected_namespace) {
    auto& drafts = p.slice.namespace_drafts;
    for (auto it = drafts.lower_bound({*id, std::string()}); it != drafts.end() && it->first.first == *id;)
      it = drafts.erase(it);
  }
  p.slice.selected_namespace.reset();
  p.slice.page_notice.reset();
  p.slice.raw_json_editor.set_text({});
  return Task::none();
}

}  // namespace veknative::app::settings
