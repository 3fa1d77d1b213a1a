// The display choice's keys.
#include "app/core/view_queries.hpp"
#include "app/cast/update_entries.hpp"

namespace veknative::app::cast_feature {

KeyAnswer cast_choice_key(const CastSlice&, const KeyPress& press, KeyContext& context) {
  if (body_dialog_shown(context.facts.root) != BodyDialog::CastTarget) return KeyAnswer::not_mine();
  return dialog_key(context, press, msg::CastChoiceStart(), msg::CastChoiceCancel());
}

}  // namespace veknative::app::cast_feature
