// Pieces shared by the pickers, popovers and menus of the main window: the reasoning efforts of a
// model and the effort in force, the labels of permission and agent modes, the popover option row
// and frame, the settings dropdown's option lists and the card looks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/message.hpp"
#include "app/core/view_facts.hpp"
#include "app/kit/popover.hpp"
#include "model/session_model.hpp"
#include "toolkit/widgets.hpp"
#include "ui/icon_kind.hpp"
#include "ui/language.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app {

class App;

namespace views {

// What the new-session form has chosen so far, as the pickers show it.
struct DraftPicks {
  std::optional<std::string> workspace;     // the form's workspace id
  std::optional<std::string> pending_path;  // a picked folder that is not yet a workspace
  std::optional<std::string> preset;        // agent preset id
  std::optional<std::string> permission;
  std::optional<std::pair<std::string, std::string>> model;  // (provider, model)
  std::optional<std::string> staged_reasoning;
  bool staged_reasoning_set = false;
};

// What the pickers read: the core's facts, the new-session form's choices while it is open, the
// effort of a model selection waiting for the Host, and the settings dropdown that is open.
struct PickersView : ViewFacts {
  PickersView(const App& app);  // NOLINT(google-explicit-constructor): views are called with the App
  std::optional<DraftPicks> draft;                     // none: the form is closed
  std::optional<std::optional<std::string>> pending_effort;  // set while a selection waits
  std::uint8_t settings_dropdown = 255;                // the open dropdown's kind
  std::optional<toolkit::Point> dropdown_anchor;
};

// ---- reasoning efforts ----
struct EffortOption {
  std::string id;     // sent to the Host as reasoningEffort
  std::string label;  // shown
  friend bool operator==(const EffortOption&, const EffortOption&) = default;
};
struct EffortLabel {
  std::optional<std::string> id;  // the effort in force, none when none is set
  std::string label;
  friend bool operator==(const EffortLabel&, const EffortLabel&) = default;
};
// The efforts a model offers (the catalogue's `reasoning.efforts`), else Off, Low, High and Max.
// With no id given the open session's model, else the catalogue default's, is looked up.
std::vector<EffortOption> model_efforts(const model::SessionModel& model, const std::optional<std::string>& model_id,
                                        const std::optional<std::string>& open_session_id = std::nullopt);
// The effort in force for the new-session draft or the open session, none when none is set.
std::optional<std::string> effort_in_force(const PickersView& app);
// The model id whose efforts apply: the draft's model when the draft names a provider, else none.
std::optional<std::string> effort_model_id(const PickersView& app);
EffortLabel effort_label(const PickersView& app);
// What an effort is shown as in the interface language: the built-in levels (when the Host gives
// no name of its own beyond the id or the English word) from the text table, else the label.
std::string effort_display(ui::UiLanguage zh, const EffortOption& option);

// ---- permission modes ----
struct PermissionPresetRow {
  std::string value;
  std::string label;
  std::optional<std::string> description;
};
// The rows of the permission preset picker: the catalogue's options, else the two built-in rows.
std::vector<PermissionPresetRow> permission_preset_rows(const PickersView& app);
// The mode that gets the check mark: the draft's (or the catalogue default while a draft exists),
// else the open session's setting.
std::optional<std::string> current_permission_mode(const PickersView& app);

// ---- agent modes ----
std::string agent_mode_title(ui::UiLanguage zh, const model::AgentPresetRow& row);
std::optional<std::string> agent_mode_description(ui::UiLanguage zh, const model::AgentPresetRow& row);

// ---- model picker ----
// The list area's height, estimated from the catalogue: 64..320 px.
float model_picker_list_height(const std::optional<model::ModelCatalog>& catalog);
// The (provider, model) pair marked as current, or none.
std::optional<std::pair<std::string, std::string>> current_model_pair(const PickersView& app);

// ---- settings dropdown ----
struct DropdownOption {
  std::string id;
  std::string label;
  Message message;
};
inline constexpr std::uint8_t kNoDropdown = 255;
// The title of a dropdown kind (0..7), empty for any other value.
std::string_view dropdown_title(ui::UiLanguage zh, std::uint8_t kind);
std::vector<DropdownOption> dropdown_options(const PickersView& app);
// The id of the option now in force for the open kind (none: no option is marked).
std::optional<std::string> dropdown_current_id(const PickersView& app);
// Where the card goes within the overlay for `n` options.
struct DropdownPlacement {
  float top = 0, left = 0;
  float list_height = 0;
  friend bool operator==(const DropdownPlacement&, const DropdownPlacement&) = default;
};
DropdownPlacement dropdown_placement(std::size_t n, std::optional<toolkit::Point> anchor, toolkit::Size window);

}  // namespace views

// The pickers, popovers and drop-down lists of the main window.
toolkit::Element view_dropdown(const views::PickersView& app);
toolkit::Element view_thinking_picker(const views::PickersView& app);
toolkit::Element view_projects(const views::PickersView& app, const ui::Palette& palette);
toolkit::Element view_agent_mode_picker(const views::PickersView& app, const ui::Palette& palette);
toolkit::Element view_permission_presets(const views::PickersView& app, const ui::Palette& palette);
toolkit::Element view_model_picker(const views::PickersView& app);

}  // namespace veknative::app
