// The git error dialog's Enter.
#include "app/core/view_queries.hpp"
#include "app/git/update_entries.hpp"

namespace veknative::app::git {

KeyAnswer failure_dialog_enter(const GitSlice&, const KeyPress& press, KeyContext& context) {
  if (!press.key.is(toolkit::NamedKey::Enter) || (press.modifiers & (toolkit::kCtrl | toolkit::kShift)))
    return KeyAnswer::not_mine();
  if (body_dialog_shown(context.facts.root) != BodyDialog::GitError) return KeyAnswer::not_mine();
  return KeyAnswer::by(context, msg::GitErrorClose());
}

}  // namespace veknative::app::git
