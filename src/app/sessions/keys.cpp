// The workspace removal's Enter.
#include "app/core/view_queries.hpp"
#include "app/sessions/update_entries.hpp"

namespace veknative::app::sessions {

KeyAnswer workspace_removal_enter(const SessionsSlice&, const KeyPress& press, KeyContext& context) {
  if (!is_plain(press, toolkit::NamedKey::Enter)) return KeyAnswer::not_mine();
  if (!overlay_is<overlay::WorkspaceDeleteConfirm>(context.facts.overlay)) return KeyAnswer::not_mine();
  if (body_dialog_shown(context.facts.root) != BodyDialog::None) return KeyAnswer::not_mine();
  return KeyAnswer::by(context, msg::WorkspaceDeleteConfirm());
}

}  // namespace veknative::app::sessions
