// What the window takes of the picture viewer (core/entries.hpp): the answers to Escape, each
// with its rank in the window's order (the lower rank is asked first).
#pragma once

#include "app/core/entries.hpp"
#include "app/pictures/messages.hpp"
#include "app/pictures/state.hpp"
#include "app/pictures/view_input.hpp"

#define VEK_PICTURES_ESCAPES(X) \
  X(60, pictures, escape_picture_viewer)

// The layers over the whole window: (rank, record member, the view, qualified from veknative::app).
#define VEK_PICTURES_TOP_LAYERS(X) \
  X(10, pictures, view_lightbox_layer)

namespace veknative::app::pictures_feature {

inline EscapeAnswer escape_picture_viewer(PicturesSlice& s, OverlaySlot&, const EscapeFacts&) {
  if (!s.picture_viewer_open) return EscapeAnswer::not_open();
  // A previewed file only hides; a picture of the composer or of a message is closed.
  if (!s.viewer_composer_image && !s.viewer_linked) return EscapeAnswer::by(msg::PictureViewerHide());
  return EscapeAnswer::by(msg::PictureViewerClose());
}

}  // namespace veknative::app::pictures_feature
