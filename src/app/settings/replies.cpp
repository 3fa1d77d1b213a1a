// Settings, plugin, model and completion replies, and the default permission preset that the
// settings' "permission" namespace holds.
#include "app/settings/replies.hpp"

#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/slices.hpp"
#include "app/settings/update.hpp"
#include "ui/text_keys/settings.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

using settings::find_namespace;

void App::save_default_permission(const std::string& preset) {
  prefs.default_permission = preset;
  settings.settings_dropdown = 255;
  if (!session_model.settings) {
    // Saved again when the settings view arrives.
    settings.pending_default_preset = preset;
    send(protocol::cmd::LoadSettings{});
    return;
  }
  settings.pending_default_preset.reset();
  if (const auto* ns = find_namespace(session_model, "permission")) {
    nlohmann::json value = ns->value.is_object() ? ns->value : nlohmann::json::object();
    value["defaultPreset"] = preset;
    session_model.settings_busy = true;
    session_model.status_line = ui::ui_text_fill(is_chinese(ui_language), ui::text_key::SavingDefaultPermission, {});
    send(protocol::cmd::ReplaceSettings{"permission", std::move(value), ns->revision});
    return;
  }
  // A Host without the namespace: the open session switches by its command line.
  const auto& selected = session_model.selected_session_id;
  if (!selected) return;
  session_model.status_line = ui::ui_text_fill(is_chinese(ui_language), ui::text_key::SwitchingPermissionPreset, {{"preset", preset}});
  pickers.pending_permission_preset = preset;
  pickers.permission_preset_wait = 0;
  send(protocol::cmd::ExecuteCommand{*selected, fmt::format("/permission {}", preset)});
  sessions.projections_session.reset();
}

}  // namespace veknative::app

namespace veknative::app::replies {

void plugins_before(App& app, const protocol::HostEvent& event) {
  if (!std::holds_alternative<protocol::ev::Disconnected>(event)) return;
  app.settings.plugin_panel.bundle_in_flight.reset();
  app.settings.plugin_panel.installing = false;
  app.session_model.plugins_busy = false;
}

bool settings_consume(App& app, const protocol::HostEvent& event) {
  // The completions that git's requests asked for went to git before this.
  if (const auto* c = std::get_if<protocol::ev::Completion>(&event)) {
    app.settings.completion_result = CompletionResult{c->text, false};
    return true;
  }
  const auto* e = std::get_if<protocol::ev::Error>(&event);
  if (!e) return false;
  if (e->context == "llm/complete") {
    app.settings.completion_result = CompletionResult{e->message, true};
    return true;
  }
  if (!starts_with(e->context, "pluginManager/")) return false;
  app.settings.plugin_panel.bundle_in_flight.reset();
  app.settings.plugin_panel.installing = false;
  app.session_model.plugins_busy = false;
  app.session_model.plugins_error = e->message;
  if (e->context == "pluginManager/installBundle") app.settings.plugin_panel.install_error = e->message;
  app.session_model.status_line = fmt::format("{}: {}", e->context, e->message);
  return true;
}

SettingsCapture settings_capture(const protocol::HostEvent& event) {
  SettingsCapture c;
  if (const auto* b = std::get_if<protocol::ev::BundleChanged>(&event)) {
    c.bundle_changed = true;
    c.change_failure = model::change_failure_message(b->result);
  } else if (const auto* p = std::get_if<protocol::ev::PluginInstalled>(&event)) {
    c.plugin_installed = true;
    c.change_failure = model::change_failure_message(p->result);
  } else if (std::holds_alternative<protocol::ev::SettingsLoaded>(event)) {
    c.settings_loaded = true;
  } else if (const auto* u = std::get_if<protocol::ev::SettingsNamespaceUpdated>(&event)) {
    c.permission_updated = u->view.ns == "permission";
  } else if (const auto* e = std::get_if<protocol::ev::Error>(&event)) {
    c.replace_failed = e->context == "settings/replace";
  }
  return c;
}

void plugins_after(App& app, const SettingsCapture& capture) {
  auto reload = [&app] {
    app.session_model.plugins_busy = true;
    app.send(protocol::cmd::ListPlugins{});
  };
  if (capture.bundle_changed) {
    app.settings.plugin_panel.bundle_in_flight.reset();
    if (capture.change_failure) {
      app.session_model.plugins_busy = false;
    } else {
      reload();
    }
  } else if (capture.plugin_installed) {
    app.settings.plugin_panel.installing = false;
    if (capture.change_failure) {
      app.settings.plugin_panel.install_error = app.session_model.plugins_error;
    } else {
      app.settings.plugin_panel.install_spec.clear();
      reload();
    }
  }
}

void settings_after(App& app, const SettingsCapture& capture) {
  if (capture.settings_loaded) {
    settings::read_default_preset(app.session_model, app.prefs);
    if (app.settings.pending_default_preset) {
      std::string preset = *app.settings.pending_default_preset;
      app.save_default_permission(preset);
    }
    if (app.settings.cloud_config_text && !app.settings.cloud_config_text->empty() && !app.settings.cloud_state) {
      std::string config = *app.settings.cloud_config_text;
      if (app.services.window->apply_cloud_config(config)) app.settings.cloud_state = config;
    }
  } else if (capture.permission_updated || capture.replace_failed) {
    // A refused write (a stale revision among others) is shown on the page; the edited text stays.
    if (capture.replace_failed) app.settings.page_notice = app.session_model.settings_error;
    settings::read_default_preset(app.session_model, app.prefs);
    app.settings.pending_default_preset.reset();
  }
}

void models_added(App& app) {
  const std::uint64_t count = app.settings.models_added_count;
  app.settings.models_added_count = 0;
  auto& form = app.session_model.model_form;
  const bool editing = form && form->editing;
  if (form) {
    form->busy = false;
    form->message.reset();
    form->done = true;
  }
  app.overlay = overlay::Dialog{2};
  app.settings.settings_section = 3;
  std::string status;
  if (editing) {
    status = "model row updated";
  } else if (count == 0) {
    status = "model list updated";
  } else if (count == 1) {
    status = "added 1 model — test it below";
  } else {
    status = fmt::format("added {} models — test them below", count);
  }
  app.session_model.status_line = std::move(status);
}

void models_add_failed(App& app, const std::string& stage, const std::string& message) {
  if (stage == "settings") app.send(protocol::cmd::LoadSettings{});
  const auto key = stage == "credential" ? ui::text_key::ModelListSavedBut : ui::text_key::ModelCouldNotAdded;
  auto& form = app.session_model.model_form;
  if (!form) return;
  form->busy = false;
  form->message = std::string(ui::ui_text(is_chinese(app.ui_language), key)) + message;
}

}  // namespace veknative::app::replies
