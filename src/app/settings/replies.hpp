// Host replies that end the waits of the settings window, the plugin panel, the models page and
// the one-shot text completion.
#pragma once

#include <optional>
#include <string>

#include "protocol/host_event.hpp"

namespace veknative::app {
class App;
}

namespace veknative::app::replies {

// Before the fold: a lost connection ends every plugin request in flight.
void plugins_before(App& app, const protocol::HostEvent& event);
// True for a plugin manager failure, a completion and its failure (finished here, never folded).
bool settings_consume(App& app, const protocol::HostEvent& event);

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
void plugins_after(App& app, const SettingsCapture& capture);
// The default permission preset after the settings arrived or changed.
void settings_after(App& app, const SettingsCapture& capture);
// The models page after models were added or edited, and after an add failed.
void models_added(App& app);
void models_add_failed(App& app, const std::string& stage, const std::string& message);

}  // namespace veknative::app::replies
