// What the window takes of the picture viewer (core/entries.hpp): the answers to Escape, each
// with the layer it closes: (stack, layer, depth inside it, record member, function), asked
// topmost first as the window stacks those layers (core/entries.hpp).
#pragma once

#include "app/core/entries.hpp"
#include "app/core/key_answers.hpp"
#include "app/pictures/messages.hpp"
#include "app/pictures/state.hpp"
#include "app/pictures/view_input.hpp"

#define VEK_PICTURES_ESCAPES(X) X(TopLayer, view_lightbox_layer, 0, pictures, escape_picture_viewer)

// The layers over the whole window: (rank, record member, the view, qualified from veknative::app).
#define VEK_PICTURES_TOP_LAYERS(X) X(10, pictures, view_lightbox_layer)

namespace veknative::app::pictures_feature {

inline EscapeAnswer escape_picture_viewer(PicturesSlice& s, OverlaySlot&, const EscapeFacts& facts) {
  if (!s.picture_viewer_open) return EscapeAnswer::not_open();
  // Escape does what the back control says: back to the panel (the viewer only hides) while the
  // side panel shows a picture and none was opened by path, and for a previewed file; a picture
  // of the composer or of a message is closed.
  const bool back_to_panel = !s.viewer_linked && facts.side_panel_picture;
  if (back_to_panel || (!s.viewer_composer_image && !s.viewer_linked))
    return EscapeAnswer::by(msg::PictureViewerHide());
  return EscapeAnswer::by(msg::PictureViewerClose());
}

}  // namespace veknative::app::pictures_feature

// The answers to the keys: (rank, record member, function), asked by rank, lowest first
// (core/key_answers.hpp).
#define VEK_PICTURES_KEYS(X) X(10, pictures, viewer_step_key)

namespace veknative::app::pictures_feature {

// The arrows step through the viewer's pictures while it shows something (a picture of its own,
// or what the files pane holds).
KeyAnswer viewer_step_key(const PicturesSlice& s, const KeyPress& press, KeyContext& context);

}  // namespace veknative::app::pictures_feature
