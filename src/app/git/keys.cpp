// The git error dialog's Enter.
#include "app/core/view_queries.hpp"
#include "app/git/update_entries.hpp"

namespace veknative::app::git {

KeyAnswer failure_dialog_enter(const GitSlice&, const KeyPress& press, KeyContext& context) {
  if (body_dialog_shown(context.facts.root) != BodyDialog::GitError) return KeyAnswer::not_mine();
  return dialog_key(context, press, msg::GitErrorClose(), std::nullopt);
}

}  // namespace veknative::app::git
