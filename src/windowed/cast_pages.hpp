// The cast service's document pages laid out and drawn by the view kit's page card.
#pragma once

#include "cast/document.hpp"

namespace veknative::windowed {

cast::PageRenderer cast_page_renderer();
// For a process without a window (--cast-serve): makes the offscreen GUI application the page
// card needs, on the calling (main) thread, and returns a renderer whose calls take turns.
cast::PageRenderer headless_cast_page_renderer();

}  // namespace veknative::windowed
