// The decoded form of a picture's bytes for the views that draw it (the lightbox, the files pane).
#pragma once

#include <optional>

#include "app/kit/view_cache.hpp"
#include "toolkit/render/render.hpp"

namespace veknative::app {

struct Picture;

// Kept in `cache` while the picture's bytes are, so that a picture is decoded once and not on
// every frame; none when the bytes do not decode (the toolkit also refuses pictures too large to
// hold). The window's pictures are decoded into the pictures record's cache (`picture_cache`).
std::optional<toolkit::ImageHandle> decoded_picture(const ViewCache& cache, const Picture& picture);

}  // namespace veknative::app
