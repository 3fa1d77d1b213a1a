// The display choice's keys.
#include "app/core/view_queries.hpp"
#include "app/cast/update_entries.hpp"

namespace veknative::app::cast_feature {

KeyAnswer cast_choice_key(const CastSlice&, const KeyPress& press, KeyContext& context) {
  if (body_dialog_shown(context.facts.root) != BodyDialog::CastTarget) return KeyAnswer::not_mine();
  if (press.key.is(toolkit::NamedKey::Enter) && !(press.modifiers & (toolkit::kCtrl | toolkit::kShift)))
    return KeyAnswer::by(context, msg::CastChoiceStart());
  if (press.key.is(toolkit::NamedKey::Escape)) return KeyAnswer::by(context, msg::CastChoiceCancel());
  return KeyAnswer::not_mine();
}

}  // namespace veknative::app::cast_feature
