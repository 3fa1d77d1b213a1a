// The settings window's views: the shell with its section list and status box, the pages of the
// sections this feature draws (General, Display, Agent presets, Built-in plugins, Config file) and
// the About dialog.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/message.hpp"
#include "app/core/view_facts.hpp"
#include "app/settings/messages.hpp"
#include "app/kit/form.hpp"
#include "cloud/form.hpp"
#include "app/core/display_power_records.hpp"
#include "host/host_version.hpp"
#include "platform/keep_awake.hpp"
#include "toolkit/widgets/widget.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/language.hpp"
#include "ui/text_keys.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app {

class App;
class CollabRooms;
struct SettingsSlice;
struct ViewFacts;
struct UpdaterState;  // self_update/state.hpp

// The settings window's card, and the About card, drawn from the App.
toolkit::Element view_settings(const App& app);
toolkit::Element view_about_dialog(const App& app);
// Over the window's body (`base`): the About card while it is open, and the settings window (with
// its open drop-down list over it) while it is.
std::optional<toolkit::Element> view_about_layer(const SettingsSlice& settings, const ViewFacts& app,
                                                 const toolkit::Element& base);
std::optional<toolkit::Element> view_settings_layer(const SettingsSlice& settings, const ViewFacts& app,
                                                    const toolkit::Element& base);

namespace settings_view {

// A storage preset's name and hint, by the preset's id; none for an id the table does not know.
struct StoragePresetWords {
  ui::UiTextKey label, hint;
};
std::optional<StoragePresetWords> storage_preset_words(std::string_view id);

// What the settings window's views read: the core's facts, the settings record, the Host the
// window works with, and what the pages show of the display power, keep-awake and the updates.
struct SettingsView : ViewFacts {
  SettingsView(const App& app);  // NOLINT(google-explicit-constructor): views are called with the App
  const SettingsSlice& settings;
  const CollabRooms& collab_service;  // the collaboration page's configuration and deliveries
  std::uint64_t now_ms = 0;
  const std::optional<host::HostVersionRecord>& host_runtime;
  const DisplayConfig& display_config;     // the phone preview's display policy
  const DisplayPowerState& display_power;  // and what it last did
  std::optional<platform::KeepAwakeReport> keep_awake_report;
  std::string current_version;                     // the program's, empty when unknown
  std::optional<std::string> update_channel;       // the updater's configured channel
  const UpdaterState& updater;                     // the About card's checks and offer
  const std::vector<std::string>& earlier_copies;  // copies of the program ahead on the search path
  bool automatic_update_check = true;              // checks at start-up are on
  std::chrono::steady_clock::time_point now;       // the App's clock, for the next check's wait
  bool shortcuts_registering = false;              // the system-wide shortcuts are being registered
  std::optional<std::string> effort_model_id;      // the model whose thinking levels the page names
  bool host_linked = false;                        // a Host client runs (the cloud page's test needs one)
  bool host_loopback = false;                      // the Host's address is a loopback one (this computer)
  // The pages other features draw in the window's frame: the collaboration page and the models page.
  std::function<toolkit::Element(const ui::Palette&)> collab_page;
  std::function<toolkit::Element(const ui::Palette&)> models_page;
};

// The form elements every settings page draws with (the kit's).
using form::inset_divider;
using form::label;
using form::notice;
using form::primary_button;
using form::row;
using form::section;
using form::small_text_button;
using form::toggle;

// The pages of the sections, by section number: 0 General, 4 Built-in plugins, 5 Agent presets,
// 6 Config file, 7 Display; the others are drawn by their own features.
toolkit::Element general_page(const SettingsView& app, const ui::Palette& p);
toolkit::Element display_page(const SettingsView& app, const ui::Palette& p);
toolkit::Element presets_page(const SettingsView& app, const ui::Palette& p);
toolkit::Element plugins_page(const SettingsView& app, const ui::Palette& p);
toolkit::Element config_page(const SettingsView& app, const ui::Palette& p);
// Section 1, Cloud storage: the form behind cloud-storage.json.
toolkit::Element cloud_storage_page(const SettingsView& app, const ui::Palette& p);
// One problem of the cloud storage form as the page lists it: the field's name, a blank, the problem.
std::string cloud_form_issue_text(ui::UiLanguage language, const cloud::CloudFormIssue& issue);

// A drop-down list is open over the settings window.
bool dropdown_open(const SettingsSlice& settings);
// The open drop-down list: its options, the one in force, and its card placed by the pointer.
struct DropdownOption {
  std::string id;
  std::string label;
  Message message;
};
// The title of a list.
std::string_view dropdown_title(ui::UiLanguage language, SettingsList list);
// The open list's options (none while no list is open).
std::vector<DropdownOption> dropdown_options(const SettingsView& app);
// The id of the option now in force in the open list (none: no option is marked).
std::optional<std::string> dropdown_current_id(const SettingsView& app);
// Where the card goes within the overlay for `n` options.
struct DropdownPlacement {
  float top = 0, left = 0;
  float list_height = 0;
  friend bool operator==(const DropdownPlacement&, const DropdownPlacement&) = default;
};
DropdownPlacement dropdown_placement(std::size_t n, std::optional<toolkit::Point> anchor, toolkit::Size window);
// The card over the settings window (nothing while no list is open).
toolkit::Element view_dropdown(const SettingsView& app);

// The editor's height on the Config file page for a window `window_height` px high.
float config_editor_height(float window_height);
// A revision as the page shows it: the shortest decimal form, no fraction when it is whole.
std::string revision_text(double revision);
// The whole seconds the update service suggests waiting before the next check, at least 1, for a
// check that ended `elapsed_seconds` ago (`interval_seconds` 1800 when the service named none);
// none once that time has passed.
std::optional<std::uint64_t> seconds_to_next_check(std::optional<std::uint64_t> interval_seconds,
                                                   double elapsed_seconds);

}  // namespace settings_view

}  // namespace veknative::app
