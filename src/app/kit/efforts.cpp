// The reasoning efforts of a model, and the effort in force with its label.
#include "app/kit/efforts.hpp"

#include <nlohmann/json.hpp>

#include "app/kit/popover.hpp"
#include "ui/text_keys/pickers.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace views {

namespace {

std::vector<EffortOption> built_in_efforts() {
  return {{"off", "Off"}, {"low", "Low"}, {"high", "High"}, {"max", "Max"}};
}

std::optional<ui::UiTextKey> built_in_effort_key(std::string_view id) {
  if (id == "max") return ui::text_key::Max;
  if (id == "low") return ui::text_key::Low;
  if (id == "off") return ui::text_key::OffShared;
  if (id == "high") return ui::text_key::High;
  if (id == "medium") return ui::text_key::Medium;
  return std::nullopt;
}

const model::ModelCatalogModel* find_model(const model::ModelCatalog& catalog, const std::string& id) {
  for (const auto& g : catalog.groups)
    for (const auto& m : g.models)
      if (m.id == id) return &m;
  return nullptr;
}

}  // namespace

std::vector<EffortOption> model_efforts(const model::SessionModel& sm, const std::optional<std::string>& model_id,
                                        const std::optional<std::string>& open_session_id) {
  std::optional<std::string> id = model_id;
  if (!id && open_session_id) {
    if (auto sel = model::read_model_selection(sm, *open_session_id)) id = sel->model;
  }
  if (!id && sm.model_catalog) id = sm.model_catalog->default_.model;
  if (!sm.model_catalog || !id) return built_in_efforts();
  const auto* found = find_model(*sm.model_catalog, *id);
  if (!found || !found->reasoning || !found->reasoning->is_object()) return built_in_efforts();
  auto it = found->reasoning->find("efforts");
  if (it == found->reasoning->end() || !it->is_array()) return built_in_efforts();
  std::vector<EffortOption> out;
  for (const auto& e : *it) {
    if (!e.is_object()) continue;
    auto eid = e.find("id");
    if (eid == e.end() || !eid->is_string()) continue;
    EffortOption o;
    o.id = eid->get<std::string>();
    auto name = e.find("name");
    o.label = (name != e.end() && name->is_string()) ? name->get<std::string>() : o.id;
    out.push_back(std::move(o));
  }
  if (out.empty()) return built_in_efforts();
  return out;
}

std::optional<std::string> effort_in_force(const PickersView& app) {
  const auto& sm = app.session_model;
  if (app.draft) {
    if (app.draft->staged_reasoning_set) return app.draft->staged_reasoning;
    if (sm.model_catalog) return sm.model_catalog->default_.reasoning_effort;
    return std::nullopt;
  }
  if (app.pending_effort) return *app.pending_effort;
  if (sm.selected_session_id) {
    if (auto sel = model::read_model_selection(sm, *sm.selected_session_id)) return sel->reasoning_effort;
  }
  return std::nullopt;
}

std::optional<std::string> effort_model_id(const PickersView& app) {
  if (app.draft && app.draft->model) return app.draft->model->second;
  return std::nullopt;
}

std::string effort_display(const EffortOption& option) {
  auto key = built_in_effort_key(option.id);
  if (!key || (option.label != option.id && option.label != ui::ui_text_en(*key))) return option.label;
  // The built-in levels read as the Host's own level names do, in English in either language.
  return std::string(ui::ui_text_en(*key));
}

EffortLabel effort_label(const PickersView& app) {
  const ui::UiLanguage language = app.ui_language;
  auto effort = effort_in_force(app);
  if (!effort) return {std::nullopt, std::string(ui::ui_text(language, ui::text_key::Default))};
  for (const auto& o : model_efforts(app.session_model, effort_model_id(app), app.session_model.selected_session_id))
    if (o.id == *effort) return {effort, effort_display(o)};
  if (built_in_effort_key(*effort)) return {effort, effort_display({*effort, *effort})};
  return {effort, *effort};
}

}  // namespace views

}  // namespace veknative::app
