// Style families whose look follows captured booleans: switched boxes and the chosen-ghost,
// fill-toggle, hover-fill and option buttons. Each family is one function over a member kind and a
// small record of captured colours, flags and numbers; which colour a view passes for a role is
// the view's choice. The theme is never read, so equal captures and status give the same record.
#pragma once

#include <optional>

#include "ui/styles.hpp"

namespace veknative::ui {

// ---- switched boxes ----
enum class SwitchedBox {
  ActiveFrame,      // off: fill/border w1; on: alt/alt_border w1.5; drop shadow 0.5 (0,12) 32 always; r16
  CornerSwitch,     // fill/border w1; r5 on, r9 off
  TwoFlagRow,       // on: alt at 0.13; else second: fill; else clear; r6
  TintedWhenOn,     // on: fill at 0.1; r6
  FilledWhenOn,     // on: fill; r6
  MarkedWhenOn,     // on: fill at 0.8; r3
  RingWhenOn,       // on: fill at 0.1, border fill; off: clear; w1.5; r11
  SwapWhenOn,       // on: alt as fill and border; off: fill/border; w1; r4
  PictureFrame,     // on: white 0.14, border `border` w1.5; off: clear, white 0.14 w1; r9
  AlternateBorder,  // fill; border alt at 0.45 on, else border; w1; r9
  DimmedWhenOn,     // on: fill at 0.5, border alt at 0.45; off: fill/border; w1; r8
  PairSwitch,       // off: fill/border; on: alt/alt_border; w1; r9
};
struct SwitchedBoxLook {
  Color fill, border;     // rest (first) fill and border; the single colour c of one-colour members
  Color alt, alt_border;  // active / alternative / tint / second colours
  bool on = false;
  bool second = false;  // the second flag of the two-flag row
};
BoxStyle switched_box(SwitchedBox kind, const SwitchedBoxLook& look);

// ---- chosen ghost buttons ----
enum class ChosenGhost {
  Lit,          // chosen: tint at 0.12, border tint at 0.28; else fill when hovered, clear border; w1 both
  Soft,         // chosen: tint at tint_alpha; else fill at hover_alpha when hovered
  Marked,       // chosen: tint at 0.14, fill when hovered; else fill when hovered
  Filled,       // chosen: fill, chosen text (status not read); else nothing, text
  FilledHover,  // chosen: fill; else fill when hovered
  SecondFill,   // chosen: tint (the second fill), chosen text; else fill when hovered, text
};
struct ChosenGhostLook {
  Color text;                         // text when not chosen
  std::optional<Color> chosen_text;   // text when chosen; none: `text`
  Color fill;                         // hover fill / the fill
  Color tint;                         // accent / tint / second fill
  float tint_alpha = kSoftFillAlpha;  // Soft only
  float hover_alpha = 1;              // Soft only
  float radius = 8;
  bool chosen = false;
};
ButtonStyle chosen_ghost_button(ChosenGhost kind, const ChosenGhostLook& look, ButtonStatus status);

// ---- fill toggle buttons ----
// on: fill with a width-1 border in every status; off: fill when hovered, border width 0.
// With `tint`, the tinted member: on: tint at 0.12, border tint at 0.35, fill when hovered; text tint.
struct FillToggleLook {
  Color fill, border, text;
  float radius = 7;
  bool on = false;
  bool hover_gate = true;  // off: the hover fill shows only while this is on
  std::optional<Color> tint;
};
ButtonStyle fill_toggle_button(const FillToggleLook& look, ButtonStatus status);

// ---- hover fill buttons ----
enum class HoverFill {
  HoverSwap,       // hover when hovered (and pressed if hover_on_press), else rest fill if given
  Raised,          // as HoverSwap plus drop shadow 0.45 (0,6) 18
  FadedRest,       // rest at 0.6, hover when hovered
  SwapWithBorder,  // rest/border at rest, hover/hover_border when hovered
  SelfBordered,    // rest, hover when hovered; border = rest
  GatedSwap,       // hover only while hovered and `on`
  Steady,          // rest fill in every status
  Outline,         // no background in every status
  AccentBorder,    // hover swap; border accent while `on`
  Emphasis,        // hover swap; on: text alt_text, border accent at 0.35; off: text, clear border
  Borderless,      // hover swap, no border, text (0.14, 0.10, 0.02)
  TextSwap,        // rest always, hover when hovered only while `on`; text alt_text while on
  TwoState,        // off: rest, pressed when pressed, border, text; on: fills[0..2], clear border, alt_text
};
struct HoverFillLook {
  Color text, border;
  std::optional<Color> rest;  // none: no background at rest
  Color hover;
  Color hover_border;  // SwapWithBorder
  Color pressed;       // TwoState (off)
  Color accent;        // AccentBorder, Emphasis
  Color alt_text;      // Emphasis, TextSwap, TwoState
  Color on_fills[3];   // TwoState (on): rest, hovered, pressed
  float radius = 8;
  bool hover_on_press = false;
  bool on = false;
};
ButtonStyle hover_fill_button(HoverFill kind, const HoverFillLook& look, ButtonStatus status);

// ---- option buttons ----
enum class OptionKind {
  OptionCard,             // accent 0.12 / border 0.45, r8
  OptionCardSmall,        // accent 0.16 / border 0.4, r6
  RailItem,               // r12
  Chip,                   // r7, border width 1 only while `flag`
  SettingChoice,          // r7, unchosen hover at 0.72
  SettingChoiceRest,      // r9
  ProviderChoice,         // r7, `flag` = highlighted
  TaskRow,                // r6
  TaskRowWide,            // r8
  Answer,                 // r9
  SolidChoice,            // r7
  PillChoice,             // r999, status not read
  FilledChoice,           // r12, status not read
  ScaledChoice,           // r10
  TextButton,             // r8
  PaletteChip,            // r8, `flag` = enabled
  PalettePill,            // r999, `flag` = enabled
  PaletteToggle,          // r6
  PaletteToggleByNumber,  // as PaletteToggle, chosen when number == current
  InverseToggle,          // r5, status not read
  AlertToggle,            // r5, status not read
};
struct OptionLook {
  Color text, chosen_text;
  Color fill, hover, border, hover_border;
  Color chosen_fill;  // Chip
  Color accent, highlight;
  Palette palette{};  // palette rows
  bool chosen = false;
  bool flag = false;
  long number = 0, current = -1;  // PaletteToggleByNumber
};
ButtonStyle option_button(OptionKind kind, const OptionLook& look, ButtonStatus status);

}  // namespace veknative::ui
