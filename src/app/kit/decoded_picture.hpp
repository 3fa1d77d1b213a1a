// The decoded form of a picture's bytes for the views that draw it (the lightbox, the files pane).
#pragma once

#include <optional>

#include "toolkit/render.hpp"

namespace veknative::app {

struct Picture;

// Kept while the picture's bytes are, so that a picture is decoded once and not on every frame;
// none when the bytes do not decode (the toolkit also refuses pictures too large to hold). Views
// run on the GUI thread only.
std::optional<toolkit::ImageHandle> decoded_picture(const Picture& picture);

}  // namespace veknative::app
