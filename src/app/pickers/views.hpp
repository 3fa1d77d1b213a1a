// Pieces shared by the pickers, popovers and menus of the main window: the reasoning efforts of a
// model and the effort in force, the labels of permission and agent modes, the popover option row
// and frame, and the card looks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/message.hpp"
#include "app/core/view_facts.hpp"
#include "app/kit/efforts.hpp"
#include "app/kit/popover.hpp"
#include "model/session_model.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/icon_kind.hpp"
#include "ui/language.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app {

class App;
struct PickersSlice;

namespace views {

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
std::string agent_mode_title(ui::UiLanguage language, const model::AgentPresetRow& row);
std::optional<std::string> agent_mode_description(ui::UiLanguage language, const model::AgentPresetRow& row);

// ---- model picker ----
// The list area's height, estimated from the catalogue: 64..320 px.
float model_picker_list_height(const std::optional<model::ModelCatalog>& catalog);
// The (provider, model) pair marked as current, or none.
std::optional<std::pair<std::string, std::string>> current_model_pair(const PickersView& app);

}  // namespace views

// The pickers and popovers of the main window.
toolkit::Element view_thinking_picker(const views::PickersView& app);
toolkit::Element view_projects(const views::PickersView& app, const ui::Palette& palette);
toolkit::Element view_agent_mode_picker(const views::PickersView& app, const ui::Palette& palette);
toolkit::Element view_permission_presets(const views::PickersView& app, const ui::Palette& palette);
toolkit::Element view_model_picker(const views::PickersView& app);
// The same as the popover slot's members (its update_entries.hpp places them).
std::optional<toolkit::Element> view_thinking_popover(const PickersSlice& pickers, const ViewFacts& facts);
std::optional<toolkit::Element> view_projects_popover(const PickersSlice& pickers, const ViewFacts& facts);
std::optional<toolkit::Element> view_agent_mode_popover(const PickersSlice& pickers, const ViewFacts& facts);
std::optional<toolkit::Element> view_permission_presets_popover(const PickersSlice& pickers, const ViewFacts& facts);
std::optional<toolkit::Element> view_model_picker_popover(const PickersSlice& pickers, const ViewFacts& facts);

}  // namespace veknative::app
