// The update and About dialogs' keys.
#include "app/core/view_queries.hpp"
#include "app/self_update/update_entries.hpp"

namespace veknative::app::self_update {

KeyAnswer update_dialog_key(const UpdateSlice&, const KeyPress& press, KeyContext& context) {
  const BodyDialog shown = body_dialog_shown(context.facts.root);
  if (shown != BodyDialog::Update && shown != BodyDialog::About) return KeyAnswer::not_mine();
  if (is_plain(press, toolkit::NamedKey::Enter)) {
    if (shown == BodyDialog::About) return KeyAnswer::by(context, msg::UpdateOverlayClose());
    if (auto pressed = update_dialog_default(UpdateView(context.facts.root)))
      return KeyAnswer::by(context, std::move(*pressed));
    return KeyAnswer::not_mine();
  }
  if (press.key.is(toolkit::NamedKey::Escape) && shown == BodyDialog::Update) {
    if (auto dismissed = update_dialog_dismiss(UpdateView(context.facts.root)))
      return KeyAnswer::by(context, std::move(*dismissed));
    return KeyAnswer::swallowed();
  }
  return KeyAnswer::not_mine();
}

}  // namespace veknative::app::self_update
