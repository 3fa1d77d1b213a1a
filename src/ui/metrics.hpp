// The views' recurring numbers, named by the part they play: the alphas a palette colour is drawn
// at, the radii of frames, the shadows under raised cards and the modal backdrops. A view writes
// the name where the number plays that part; a number that stands once and means nothing beyond
// its call stays at the call. The style makers beside this (ui/styles.hpp, ui/styles_chosen.hpp)
// take these as their defaults.
#pragma once

namespace veknative::ui {

// ---- alphas of a palette colour ----
// Text that steps back on the pictures' dark surfaces: captions, hints, a disabled action.
inline constexpr float kMutedTextAlpha = 0.55f;
// A control or mark that cannot be used now.
inline constexpr float kDisabledAlpha = 0.45f;
// A button's fill of its own colour while the pointer is over it.
inline constexpr float kHoverFillAlpha = 0.14f;
// A soft tint: a menu row under the pointer, a notice panel, an icon's tile.
inline constexpr float kSoftFillAlpha = 0.1f;
// The border of a soft tint.
inline constexpr float kSoftBorderAlpha = 0.22f;
// A chosen row's, chip's or badge's tint of its colour.
inline constexpr float kTintFillAlpha = 0.12f;
// The border of that tint.
inline constexpr float kTintBorderAlpha = 0.34f;
// A card's or row's border in a signal colour: the accent of an open or dragged piece, amber for a
// warning, red for a failure.
inline constexpr float kStrongBorderAlpha = 0.45f;
// The softer border of a chip or card in a signal colour.
inline constexpr float kSignalBorderAlpha = 0.35f;
// Selected text in a one-line field.
inline constexpr float kSelectionAlpha = 0.35f;
// Selected text in the framed editors, the composer and the file and terminal editors.
inline constexpr float kEditorSelectionAlpha = 0.3f;
// Selected text in a block one reads: a prompt, a markdown document, a file.
inline constexpr float kReadingSelectionAlpha = 0.34f;
// A splitter's line, hovered (accent) or at rest (border).
inline constexpr float kSplitterAlpha = 0.9f;

// ---- modal backdrops (black at this alpha) ----
inline constexpr float kScrimAlpha = 0.62f;
// Behind a dialog that asks before going on.
inline constexpr float kDialogScrimAlpha = 0.66f;
// The room a modal card keeps from the window's edges.
inline constexpr float kModalMargin = 20;

// ---- radii ----
// Round ends whatever the height: pills, badges, dots.
inline constexpr float kPillRadius = 999;
// A popover or a framed card.
inline constexpr float kCardRadius = 12;
// A dialog card.
inline constexpr float kDialogRadius = 14;
// A field, a button, a chosen row.
inline constexpr float kControlRadius = 8;
// A panel inside a card or pane: a notice, an error's or a preview's box, a section of a page, a
// bar of actions, a tooltip.
inline constexpr float kPanelRadius = 8;
// A small icon button or tile.
inline constexpr float kSmallRadius = 6;

// ---- shadows ----
struct DropShadow {
  float alpha = 0, y = 0, blur = 0;  // black at alpha, offset (0, y)
};
// Under a popover, a framed card or a dialog.
inline constexpr DropShadow kCardShadow{0.45f, 10, 28};
// Under a menu opened from a button.
inline constexpr DropShadow kMenuShadow{0.5f, 8, 22};
// Under a tooltip.
inline constexpr DropShadow kTooltipShadow{0.45f, 6, 16};
// Under a raised button or chip.
inline constexpr DropShadow kRaisedShadow{0.45f, 6, 18};
// Under a sheet that covers the window.
inline constexpr DropShadow kSheetShadow{0.5f, 12, 32};

}  // namespace veknative::ui
