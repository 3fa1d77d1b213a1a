// The sharing panel's Enter.
#include "app/collab/update_entries.hpp"
#include "app/kit/layers.hpp"

namespace veknative::app::collab_feature {

KeyAnswer share_panel_enter(const CollabPanelSlice& s, const KeyPress& press, KeyContext& context) {
  if (!overlay_is<overlay::SharePanel>(context.facts.overlay) || !s.panel) return KeyAnswer::not_mine();
  if (s.panel->phase != SharePanelPhase::NotShared || s.panel->busy) return KeyAnswer::not_mine();
  return dialog_key(context, press, panel_msg(CollabPanelMsg::Kind::StartSharing), std::nullopt);
}

}  // namespace veknative::app::collab_feature
