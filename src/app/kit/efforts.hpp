// What the pickers read, and the reasoning efforts of a model with the effort in force: the
// pickers, the composer's chip, the settings window and the model selection share them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/view_facts.hpp"
#include "model/session_model.hpp"
#include "toolkit/core.hpp"
#include "ui/language.hpp"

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
// effort of a model selection waiting for the Host.
struct PickersView : ViewFacts {
  PickersView(const App& app);      // NOLINT(google-explicit-constructor): views are called with the App
  std::optional<DraftPicks> draft;  // none: the form is closed
  std::optional<std::optional<std::string>> pending_effort;  // set while a selection waits
};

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
// What an effort is shown as: the built-in levels (when the Host gives no name of its own beyond
// the id or the English word) by their English names in either interface language, else the label.
std::string effort_display(const EffortOption& option);

}  // namespace views
}  // namespace veknative::app
