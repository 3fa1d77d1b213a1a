// Settings, plugin, model and completion replies, and the default permission preset that the
// settings' "permission" namespace holds.
#include "app/settings/replies.hpp"

#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/core/completion_answer.hpp"
#include "app/core/context.hpp"
#include "app/core/services.hpp"
#include "app/pickers/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/settings/state.hpp"
#include "app/settings/update.hpp"
#include "model/session_model.hpp"
#include "ui/text_keys/app_core.hpp"
#include "ui/text_keys/settings.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/texts.hpp"

namespace veknative::app::replies {

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

using settings::find_namespace;

PermissionSwitch save_default_permission(SettingsReplies& room, const std::string& preset) {
  auto& m = room.model;
  room.prefs.default_permission = preset;
  room.settings.settings_dropdown.reset();
  if (!m.settings) {
    // Saved again when the settings view arrives.
    room.settings.pending_default_preset = preset;
    room.effects.host(protocol::cmd::LoadSettings{});
    return std::nullopt;
  }
  room.settings.pending_default_preset.reset();
  if (const auto* ns = find_namespace(m, "permission")) {
    nlohmann::json value = ns->value.is_object() ? ns->value : nlohmann::json::object();
    value["defaultPreset"] = preset;
    room.settings.settings_busy = true;
    room.effects.status(ui::text_key::SavingDefaultPermission);
    room.effects.host(protocol::cmd::ReplaceSettings{"permission", std::move(value), ns->revision});
    return std::nullopt;
  }
  // A Host without the namespace: the open session switches by its command line.
  const auto& selected = m.selected_session_id;
  if (!selected) return std::nullopt;
  room.effects.status(ui::text_key::SwitchingPermissionPreset, {{"preset", preset}});
  room.effects.host(protocol::cmd::ExecuteCommand{*selected, fmt::format("/permission {}", preset)});
  return preset;
}

// The connection test's answer ends the cloud storage page's test; the fold writes the status line.
void plugins_before(SettingsReplies& room, const protocol::ev::CloudArtifactTested& tested) {
  cloud::cloud_form_tested(room.settings.cloud_page, tested.ok, tested.detail);
}
void plugins_before(SettingsReplies& room, const protocol::ev::Disconnected&) {
  room.settings.plugin_panel.bundle_in_flight.reset();
  room.settings.plugin_panel.installing = false;
  room.settings.plugin_panel.list_busy = false;
}

// The answer asked without a request id (kOneOffPurpose, registered in host_events.def).
void one_off_answered(SettingsSlice& settings, const CompletionAnswer& answer) {
  settings.completion_result = CompletionResult{answer.text, answer.failed};
}

bool settings_consume(SettingsReplies& room, const protocol::ev::Error& e) {
  if (!starts_with(e.context, "pluginManager/")) return false;
  room.settings.plugin_panel.bundle_in_flight.reset();
  room.settings.plugin_panel.installing = false;
  room.settings.plugin_panel.list_busy = false;
  room.settings.plugin_panel.error = e.message;
  if (e.context == "pluginManager/installBundle") room.settings.plugin_panel.install_error = NoticeText(e.message);
  room.effects.status(protocol::ev::error_line(e));
  return true;
}

SettingsCapture settings_capture(const protocol::ev::BundleChanged& b) {
  SettingsCapture c;
  c.bundle_changed = true;
  if (auto reason = model::change_failure_reason(b.result)) {
    namespace K = ui::text_key;
    c.change_failure = reason->empty()
                           ? NoticeText(K::NameCouldNotChangedHost, {{"name", b.name}})
                           : NoticeText(K::NameCouldNotChangedReason, {{"name", b.name}, {"reason", *reason}});
  }
  return c;
}
SettingsCapture settings_capture(const protocol::ev::PluginInstalled& p) {
  SettingsCapture c;
  c.plugin_installed = true;
  if (auto reason = model::change_failure_reason(p.result)) {
    namespace K = ui::text_key;
    c.change_failure = reason->empty()
                           ? NoticeText(K::NameCouldNotInstalledHost, {{"name", p.spec}})
                           : NoticeText(K::NameCouldNotInstalledReason, {{"name", p.spec}, {"reason", *reason}});
  }
  return c;
}
SettingsCapture settings_capture(const protocol::ev::PluginsLoaded&) {
  SettingsCapture c;
  c.plugins_loaded = true;
  return c;
}
SettingsCapture settings_capture(const protocol::ev::SettingsLoaded&) {
  SettingsCapture c;
  c.settings_loaded = true;
  return c;
}
SettingsCapture settings_capture(const protocol::ev::SettingsNamespaceUpdated& u) {
  SettingsCapture c;
  c.namespace_updated = true;
  c.permission_updated = u.view.ns == "permission";
  return c;
}
SettingsCapture settings_capture(const protocol::ev::Error& e) {
  SettingsCapture c;
  c.replace_failed = e.context == "settings/replace";
  if (e.context.find("settings/") != std::string::npos) c.settings_failure = e.message;
  return c;
}
SettingsCapture settings_capture(const protocol::ev::Disconnected& lost) {
  SettingsCapture c;
  c.lost = NoticeText(ui::text_key::ConnectionLostReason, {{"reason", lost.reason}});
  return c;
}

void settings_folded(SettingsReplies& room, const SettingsCapture& capture) {
  auto& s = room.settings;
  auto& panel = s.plugin_panel;
  if (capture.plugins_loaded) {
    panel.list_busy = false;
    panel.error.reset();
  } else if (capture.bundle_changed || capture.plugin_installed) {
    panel.list_busy = false;
    panel.error = capture.change_failure;
  } else if (capture.settings_loaded) {
    s.selected_namespace.reset();
    s.settings_error.reset();
  } else if (capture.namespace_updated) {
    s.settings_busy = false;
    s.settings_error.reset();
  } else if (capture.settings_failure) {
    s.settings_busy = false;
    s.settings_error = NoticeText(*capture.settings_failure);
  } else if (capture.lost && s.settings_busy) {
    s.settings_busy = false;
    s.settings_error = capture.lost;
  }
}

void plugins_after(SettingsReplies& room, const SettingsCapture& capture) {
  auto reload = [&room] {
    room.settings.plugin_panel.list_busy = true;
    room.effects.host(protocol::cmd::ListPlugins{});
  };
  if (capture.bundle_changed) {
    room.settings.plugin_panel.bundle_in_flight.reset();
    if (capture.change_failure) {
      room.settings.plugin_panel.list_busy = false;
    } else {
      reload();
    }
  } else if (capture.plugin_installed) {
    room.settings.plugin_panel.installing = false;
    if (capture.change_failure) {
      room.settings.plugin_panel.install_error = room.settings.plugin_panel.error;
    } else {
      room.settings.plugin_panel.install_spec.clear();
      reload();
    }
  }
}

PermissionSwitch settings_after(SettingsReplies& room, const SettingsCapture& capture) {
  PermissionSwitch switched;
  if (capture.settings_loaded) {
    settings::read_default_preset(room.model, room.prefs);
    if (room.settings.pending_default_preset) {
      std::string preset = *room.settings.pending_default_preset;
      switched = save_default_permission(room, preset);
    }
  } else if (capture.permission_updated || capture.replace_failed) {
    // A refused write (a stale revision among others) is shown on the page; the edited text stays.
    if (capture.replace_failed) room.settings.page_notice = room.settings.settings_error;
    settings::read_default_preset(room.model, room.prefs);
    room.settings.pending_default_preset.reset();
  }
  return switched;
}

void permission_after(SettingsReplies& room, const SettingsCapture& capture) {
  if (const PermissionSwitch switched = settings_after(room, capture)) {
    room.effects.post(msg::PermissionPresetHold(*switched));
    room.effects.post(msg::ProjectionsForget());
  }
}

void models_added(SettingsReplies& room, bool editing) {
  const std::uint64_t count = room.settings.models_added_count;
  room.settings.models_added_count = 0;
  room.overlay = overlay::Dialog{DialogKind::Settings};
  room.settings.settings_section = 3;
  NoticeText status;
  if (editing) {
    status = NoticeText(ui::text_key::ModelRowUpdated);
  } else if (count == 0) {
    status = NoticeText(ui::text_key::ModelListUpdated);
  } else if (count == 1) {
    status = NoticeText(ui::text_key::Added1ModelTest);
  } else {
    status = NoticeText(ui::text_key::AddedCountModelsTest, {{"count", std::to_string(count)}});
  }
  // The models page's outcome lines read in English in both languages.
  room.effects.status(kept_in(ui::kEnglish, status));
}

}  // namespace veknative::app::replies
