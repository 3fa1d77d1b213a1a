// The picture viewer's keys.
#include "app/core/view_queries.hpp"
#include "app/pictures/update_entries.hpp"

namespace veknative::app::pictures_feature {

KeyAnswer viewer_step_key(const PicturesSlice& s, const KeyPress& press, KeyContext& context) {
  if (!s.picture_viewer_open || (press.modifiers & toolkit::kCtrl)) return KeyAnswer::not_mine();
  if (!s.viewer_linked && !s.viewer_composer_image && !files_pane_holds_picture(context.facts.root))
    return KeyAnswer::not_mine();
  if (press.key.is(toolkit::NamedKey::ArrowRight)) return KeyAnswer::by(context, msg::PictureStep(1));
  if (press.key.is(toolkit::NamedKey::ArrowLeft)) return KeyAnswer::by(context, msg::PictureStep(-1));
  return KeyAnswer::not_mine();
}

}  // namespace veknative::app::pictures_feature
