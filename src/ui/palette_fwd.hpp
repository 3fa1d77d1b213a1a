// The palette by name and where a view gets one, for files that only pass a palette on: the
// colours themselves are in ui/palette.hpp.
#pragma once

#include "toolkit/core.hpp"

namespace veknative::ui {

using toolkit::Color;

struct Palette;

// Light when the appearance flag is 1, dark otherwise.
const Palette& palette_for(int appearance);
inline const Palette& palette_for(bool light) { return palette_for(light ? 1 : 0); }

// "vek-design-light" / "vek-design-dark" with six base colours from the palette.
toolkit::Theme app_theme(int appearance);

// Process-wide, GUI thread only: while on, every gradient draws as its solid replacement.
bool no_gradients();
void set_no_gradients(bool on);

// A vertical fade to transparent at both ends, or the colour itself while gradients are off.
toolkit::Background edge_fade_background(Color c);
// Angle 1.15, accent_light to accent_deep; solid accent_light while gradients are off.
toolkit::Background accent_gradient(const Palette& p);

// Palette.background or Palette.text, whichever contrasts more with `background` (ties: background).
Color readable_text_color(Color background, const Palette& p);
float contrast_ratio(Color a, Color b);

}  // namespace veknative::ui
