// Style families of containers, editors, progress bars, radios, pick lists and buttons. Each
// function owns copies of the colours, flags and numbers a view passes and never reads the theme,
// so equal captures and status always give the same record.
#pragma once

#include <optional>

#include "toolkit/core.hpp"
#include "ui/metrics.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::ui {

using toolkit::Background;
using toolkit::BoxStyle;
using toolkit::ButtonStatus;
using toolkit::ButtonStyle;

// The shadow `d` of `base` at d's alpha.
toolkit::Shadow drop_shadow(const DropShadow& d, Color base = Color::black());

// ---- boxes ----
BoxStyle plain_box();
// The fill (its alpha replaced when `alpha` is given), optional glow of the fill.
BoxStyle fill_box(Color fill, float radius, std::optional<float> alpha = std::nullopt,
                  std::optional<toolkit::Shadow> shadow = std::nullopt);
// c at the fill alpha with a border of c at the border alpha; `scale` multiplies c's own alpha instead.
BoxStyle tint_box(Color c, float fill_alpha, float border_alpha, float border_width, float radius, bool scale = false);
BoxStyle panel_box(Color fill, Color border, float radius, std::optional<DropShadow> shadow = std::nullopt,
                   float border_width = 1);
BoxStyle outline_box(Color border, float radius);
BoxStyle outline_box_switch(Color off, Color on, bool is_on);
BoxStyle accent_gradient_box(const Palette& p, float radius);
// Opaque at the top, clear at the bottom; draws nothing while gradients are off.
BoxStyle fade_box_top(Color c);
// The same look built from the bottom; always a gradient.
BoxStyle fade_box_bottom(Color c);
BoxStyle band_gradient_box(const Palette& p);
BoxStyle edge_faded_fill(Color c);
BoxStyle glow_band_box(Color fill, Color border, Color tint);
BoxStyle receiver_card_box(Color fill, float opacity, Color border_rgb, float scale);
BoxStyle receiver_scrim_box(float opacity);
BoxStyle appearance_card_box(bool light);
// Built-in colours, nothing captured.
enum class FixedBox {
  CastBackdrop,      // (0.03, 0.03, 0.04), r0
  CastCard,          // white, r12
  PictureBackdrop,   // (0.06, 0.06, 0.07), r0
  PictureDeep,       // (0.055, 0.06, 0.075), r0
  PictureScrim,      // black at 0.32, r999
  PictureBand,       // white at 0.06, r0
  PictureBandFaint,  // white at 0.04, r0
  PictureToolbar,    // (0.10, 0.11, 0.13) with white at 0.16, width 1, r7
};
BoxStyle fixed_box(FixedBox kind);

// ---- fields ----
// A field whose selected text is `selection` at kEditorSelectionAlpha (its own alpha does not count).
toolkit::ProgressStyle progress_style(Color track, Color bar);
toolkit::InputStyle framed_editor_style(Color fill, Color border, Color value, Color placeholder, Color selection,
                                        bool framed, float radius = 10);
toolkit::RadioStyle radio_style(const Palette& p, bool on, ButtonStatus status);

enum class PickListStatus { Active, Hovered, Opened };
struct PickListStyle {
  Background background;
  Color text, placeholder, handle;
  toolkit::Border border;
};
PickListStyle pick_list_style(Color hover_fill, Color rest_fill, Color active_border, Color text, Color placeholder,
                              Color open_border, PickListStatus status);

// ---- buttons ----
ButtonStyle text_only_button(Color text, float radius);
// Text `second` while `on`, else `first`.
ButtonStyle text_only_button_switch(Color first, Color second, bool on, float radius);
// Text `second` when hovered, else `first`.
ButtonStyle text_only_button_hover(Color first, Color second, float radius, ButtonStatus status);
struct GhostLook {
  Color text;
  std::optional<Color> hover_fill;    // none: no hover look
  std::optional<Color> pressed_fill;  // none: pressed looks as active
  float radius = kSmallRadius;
  std::optional<toolkit::Border> border;
};
ButtonStyle ghost_button(const GhostLook& look, ButtonStatus status);
struct OutlineLook {
  std::optional<float> rest, hovered, pressed;  // alphas of the captured colour, none: no fill
  float border_alpha = kSignalBorderAlpha;
  float radius = 7;
  std::optional<float> glow_alpha;  // glow shadow of the colour, blur 8
  std::optional<Color> tint;        // fills from this colour instead of c
  std::optional<Color> text;        // text instead of c (black: the default text)
};
ButtonStyle outline_button(Color c, const OutlineLook& look, ButtonStatus status);
struct AccentLook {
  float radius = kControlRadius;
  float border_width = 0;            // accent border
  std::optional<DropShadow> shadow;  // of the accent colour instead of black
  bool flat_on_hover = false;
  bool flat_when_pressed = false;
  bool neutral = false;  // hover fill and faint text instead of the accent
  std::optional<Color> text;
};
ButtonStyle accent_button(const Palette& p, const AccentLook& look, ButtonStatus status);
ButtonStyle mix_pill_button(Color base, Color strong, Color target, bool on, bool opaque, ButtonStatus status);
ButtonStyle badge_button(const Palette& p, Color background, float radius);
ButtonStyle tile_button(bool chosen, Color c);
ButtonStyle glass_close_button(ButtonStatus status);

}  // namespace veknative::ui
