// The cast service's document pages laid out and drawn by the view kit's page card.
#pragma once

#include "cast/document.hpp"

namespace veknative::windowed {

cast::PageRenderer cast_page_renderer();

}  // namespace veknative::windowed
