// The model wizard's Enter.
#include "app/core/view_queries.hpp"
#include "app/models/update_entries.hpp"
#include "app/models/wizard_view.hpp"

namespace veknative::app::models_feature {

KeyAnswer wizard_enter(const ModelsSlice& s, const KeyPress& press, KeyContext& context) {
  if (!is_plain(press, toolkit::NamedKey::Enter)) return KeyAnswer::not_mine();
  if (!s.model_form || open_dialog(context.facts.overlay) != DialogKind::Settings) return KeyAnswer::not_mine();
  const App& app = context.facts.root;
  if (settings_section(app) != 3 || body_dialog_shown(app) != BodyDialog::None) return KeyAnswer::not_mine();
  if (auto step = models_view::wizard_default(*s.model_form)) return KeyAnswer::by(context, std::move(*step));
  return KeyAnswer::not_mine();
}

}  // namespace veknative::app::models_feature
