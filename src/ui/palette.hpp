// The 22-colour palette of the light and dark appearance; the functions that hand one out, the
// window theme, the no-gradient switch and the readable-text choice are in ui/palette_fwd.hpp.
#pragma once

#include "ui/palette_fwd.hpp"

namespace veknative::ui {

struct Palette {
  Color background, background_deep, header_start, header_end, surface, hover, sunken, border, divider, text, text_soft,
      muted, faint, accent, accent_light, accent_deep, teal, green, amber, red, blue, violet;
};

}  // namespace veknative::ui
