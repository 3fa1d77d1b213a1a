// What the picture lightbox reads: the core's facts, the pictures record, the side panel's
// picture and what the App answers about the shown picture and the session's pictures.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/core/view_facts.hpp"
#include "app/pictures/pictures.hpp"
#include "toolkit/widgets/widget.hpp"

namespace veknative::app {

struct PicturesSlice;

struct LightboxView : ViewFacts {
  LightboxView(const App& app);  // NOLINT(google-explicit-constructor): the lightbox is called with the App
  const PicturesSlice& pictures;
  std::optional<std::string> pane_image_name;  // the side panel's picture, while it shows one
  std::optional<Picture> shown;                // the bytes shown, when there are any yet
  std::optional<std::size_t> index;            // where the shown picture stands among the session's
  std::vector<PictureRecord> gallery;          // the session's pictures, while the index is known
  std::optional<std::vector<bool>> picker;     // the picture picker's ticks, while it is open
  bool pane_shows_file = false;                // the side panel shows a file (which the viewer may show)
};

// The picture viewer is open, and it has a picture of its own to show (the composer's, a linked
// one, or one still loading).
bool viewer_open(const PicturesSlice& pictures);
bool viewer_has_picture(const PicturesSlice& pictures);

// The full-window picture viewer.
toolkit::Element view_picture_lightbox(const LightboxView& app);
// The viewer's page over the whole window, under the session's header: none while the viewer is
// closed or has nothing to show.
std::optional<toolkit::Element> view_lightbox_layer(const PicturesSlice& pictures, const ViewFacts& facts);

}  // namespace veknative::app
