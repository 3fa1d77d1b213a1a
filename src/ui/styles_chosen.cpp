#include "ui/palette.hpp"
#include "ui/styles_chosen.hpp"

namespace veknative::ui {
namespace {

using namespace veknative::toolkit;

constexpr Color kClear = Color::transparent();
constexpr Color kWhite14{1, 1, 1, 0.14f};

Border chosen_border(Color c, float w, float r) {
  Border b = Border::rounded(r);
  b.color = c;
  b.width = w;
  return b;
}

BoxStyle box(Background bg, Border b, Shadow s = {}) {
  BoxStyle out;
  out.background = std::move(bg);
  out.border = b;
  out.shadow = s;
  out.snap = true;
  return out;
}

ButtonStyle button(Background bg, Color text, Border b, Shadow s = {}) {
  ButtonStyle out;
  out.background = std::move(bg);
  out.text_color = text;
  out.border = b;
  out.shadow = s;
  out.snap = true;
  return out;
}

bool hovered(ButtonStatus s) { return s == ButtonStatus::Hovered; }

// A solid colour when `show`, else no background.
Background fill_if(bool show, Color c) { return show ? Background(c) : Background{}; }
Background fill_or_none(const std::optional<Color>& c) { return c ? Background(*c) : Background{}; }

}  // namespace

BoxStyle switched_box(SwitchedBox kind, const SwitchedBoxLook& l) {
  const bool on = l.on;
  switch (kind) {
    case SwitchedBox::ActiveFrame:
      return box(on ? l.alt : l.fill, chosen_border(on ? l.alt_border : l.border, on ? 1.5f : 1.f, 16),
                 drop_shadow(kSheetShadow));
    case SwitchedBox::CornerSwitch: return box(l.fill, chosen_border(l.border, 1, on ? 5.f : 9.f));
    case SwitchedBox::TwoFlagRow:
      return box(on ? l.alt.with_alpha(0.13f) : l.second ? l.fill : kClear, Border::rounded(6));
    case SwitchedBox::TintedWhenOn:
      return box(on ? Background(l.fill.with_alpha(kSoftFillAlpha)) : Background{}, Border::rounded(6));
    case SwitchedBox::FilledWhenOn: return box(on ? Background(l.fill) : Background{}, Border::rounded(6));
    case SwitchedBox::MarkedWhenOn:
      return box(on ? Background(l.fill.with_alpha(0.8f)) : Background{}, Border::rounded(3));
    case SwitchedBox::RingWhenOn:
      return box(on ? l.fill.with_alpha(kSoftFillAlpha) : kClear, chosen_border(on ? l.fill : kClear, 1.5f, 11));
    case SwitchedBox::SwapWhenOn: return box(on ? l.alt : l.fill, chosen_border(on ? l.alt : l.border, 1, 4));
    case SwitchedBox::PictureFrame:
      return on ? box(kWhite14, chosen_border(l.border, 1.5f, 9)) : box(kClear, chosen_border(kWhite14, 1, 9));
    case SwitchedBox::AlternateBorder:
      return box(l.fill, chosen_border(on ? l.alt.with_alpha(kStrongBorderAlpha) : l.border, 1, 9));
    case SwitchedBox::DimmedWhenOn:
      return on ? box(l.fill.with_alpha(0.5f), chosen_border(l.alt.with_alpha(kStrongBorderAlpha), 1, 8))
                : box(l.fill, chosen_border(l.border, 1, 8));
    case SwitchedBox::PairSwitch: return box(on ? l.alt : l.fill, chosen_border(on ? l.alt_border : l.border, 1, 9));
  }
  return box({}, {});
}

ButtonStyle chosen_ghost_button(ChosenGhost kind, const ChosenGhostLook& l, ButtonStatus s) {
  const bool h = hovered(s);
  const Color text = l.chosen ? l.chosen_text.value_or(l.text) : l.text;
  const Border plain = Border::rounded(l.radius);
  switch (kind) {
    case ChosenGhost::Lit:
      if (l.chosen)
        return button(l.tint.with_alpha(kTintFillAlpha), text, chosen_border(l.tint.with_alpha(0.28f), 1, l.radius));
      return button(fill_if(h, l.fill), text, chosen_border(kClear, 1, l.radius));
    case ChosenGhost::Soft:
      if (l.chosen) return button(l.tint.with_alpha(l.tint_alpha), text, plain);
      return button(h ? Background(l.fill.with_alpha(l.hover_alpha)) : Background{}, text, plain);
    case ChosenGhost::Marked:
      if (l.chosen && !h) return button(l.tint.with_alpha(0.14f), text, plain);
      return button(fill_if(h, l.fill), text, plain);
    case ChosenGhost::Filled: return button(l.chosen ? Background(l.fill) : Background{}, text, plain);
    case ChosenGhost::FilledHover: return button(l.chosen ? Background(l.fill) : fill_if(h, l.fill), text, plain);
    case ChosenGhost::SecondFill: return button(l.chosen ? Background(l.tint) : fill_if(h, l.fill), text, plain);
  }
  return button({}, text, plain);
}

ButtonStyle fill_toggle_button(const FillToggleLook& l, ButtonStatus s) {
  const bool h = hovered(s);
  if (l.tint) {
    const Color c = *l.tint;
    Border b = chosen_border(c.with_alpha(kSignalBorderAlpha), l.on ? 1.f : 0.f, l.radius);
    if (l.on) return button(h ? l.fill : c.with_alpha(kTintFillAlpha), c, b);
    return button(h ? Background(l.fill) : Background{}, c, b);
  }
  if (l.on) return button(l.fill, l.text, chosen_border(l.border, 1, l.radius));
  return button(h && l.hover_gate ? Background(l.fill) : Background{}, l.text, chosen_border(l.border, 0, l.radius));
}

ButtonStyle hover_fill_button(HoverFill kind, const HoverFillLook& l, ButtonStatus s) {
  const bool h = hovered(s);
  const bool p = s == ButtonStatus::Pressed;
  const bool swapped = h || (p && l.hover_on_press);
  auto rest = [&] { return fill_or_none(l.rest); };
  auto swap = [&] { return swapped ? Background(l.hover) : rest(); };
  const Border b = chosen_border(l.border, 1, l.radius);
  switch (kind) {
    case HoverFill::HoverSwap: return button(swap(), l.text, b);
    case HoverFill::Raised: return button(swap(), l.text, b, drop_shadow(kRaisedShadow));
    case HoverFill::FadedRest:
      return button(h ? Background(l.hover) : Background(l.rest.value_or(kClear).with_alpha(0.6f)), l.text, b);
    case HoverFill::SwapWithBorder:
      return button(h ? Background(l.hover) : rest(), l.text,
                    chosen_border(h ? l.hover_border : l.border, 1, l.radius));
    case HoverFill::SelfBordered: return button(swap(), l.text, chosen_border(l.rest.value_or(kClear), 1, l.radius));
    case HoverFill::GatedSwap: return button(h && l.on ? Background(l.hover) : rest(), l.text, b);
    case HoverFill::Steady: return button(rest(), l.text, b);
    case HoverFill::Outline: return button({}, l.text, b);
    case HoverFill::AccentBorder: return button(swap(), l.text, chosen_border(l.on ? l.accent : l.border, 1, l.radius));
    case HoverFill::Emphasis:
      return button(swap(), l.on ? l.alt_text : l.text,
                    chosen_border(l.on ? l.accent.with_alpha(kSignalBorderAlpha) : kClear, 1, l.radius));
    case HoverFill::Borderless: return button(swap(), Color{0.14f, 0.10f, 0.02f, 1}, Border::rounded(l.radius));
    case HoverFill::TextSwap: return button(h && l.on ? Background(l.hover) : rest(), l.on ? l.alt_text : l.text, b);
    case HoverFill::TwoState:
      if (l.on) {
        Color f = h ? l.on_fills[1] : p ? l.on_fills[2] : l.on_fills[0];
        return button(f, l.alt_text, chosen_border(kClear, 1, l.radius));
      }
      return button(p ? Background(l.pressed) : rest(), l.text, b);
  }
  return button({}, l.text, b);
}

ButtonStyle option_button(OptionKind kind, const OptionLook& l, ButtonStatus s) {
  const bool h = hovered(s);
  const Palette& pal = l.palette;
  const Color a = l.accent;
  // The common unchosen look: rest fill, hover fill when hovered, captured text and border.
  auto rest_or_hover = [&](float r) { return button(h ? l.hover : l.fill, l.text, chosen_border(l.border, 1, r)); };
  auto accent_chosen = [&](float fill_alpha, float border_alpha, Color text, float r) {
    return button(a.with_alpha(fill_alpha), text, chosen_border(a.with_alpha(border_alpha), 1, r));
  };
  bool chosen = l.chosen;
  switch (kind) {
    case OptionKind::OptionCard:
      return chosen ? accent_chosen(kTintFillAlpha, kStrongBorderAlpha, a, kControlRadius)
                    : rest_or_hover(kControlRadius);
    case OptionKind::OptionCardSmall: return chosen ? accent_chosen(0.16f, 0.4f, a, 6) : rest_or_hover(6);
    case OptionKind::RailItem:
      if (chosen)
        return button(h ? l.hover : a.with_alpha(kSoftFillAlpha), l.text,
                      chosen_border(a.with_alpha(kStrongBorderAlpha), 1, kCardRadius));
      return rest_or_hover(12);
    case OptionKind::Chip: {
      Border b = chosen_border(l.border, l.flag ? 1.f : 0.f, 7);
      if (chosen) return button(l.chosen_fill, l.chosen_text, b);
      return button(h ? Background(l.hover.with_alpha(0.05f)) : Background{}, l.text, b);
    }
    case OptionKind::SettingChoice:
      if (chosen) return accent_chosen(kTintFillAlpha, kTintBorderAlpha, l.chosen_text, 7);
      return button(h ? Background(l.hover.with_alpha(0.72f)) : Background{}, l.text, chosen_border(l.border, 1, 7));
    case OptionKind::SettingChoiceRest:
      return chosen ? accent_chosen(0.11f, kTintBorderAlpha, l.text, 9) : rest_or_hover(9);
    case OptionKind::ProviderChoice:
      if (chosen) return accent_chosen(0.1f, 0.4f, l.text, 7);
      if (l.flag)
        return button(h ? l.highlight.with_alpha(kTintFillAlpha) : l.fill, l.text,
                      chosen_border(l.highlight.with_alpha(kSignalBorderAlpha), 1, 7));
      return button(l.fill, l.text, chosen_border(l.border, 1, 7));
    case OptionKind::TaskRow:
    case OptionKind::TaskRowWide: {
      float r = kind == OptionKind::TaskRow ? 6.f : 8.f;
      if (chosen) return button(l.hover, l.text, chosen_border(a.with_alpha(kStrongBorderAlpha), 1, r));
      return rest_or_hover(r);
    }
    case OptionKind::Answer:
      if (chosen) return accent_chosen(0.09f, 0.38f, l.text, 9);
      return button(h ? l.hover : l.fill, l.text, chosen_border(h ? l.hover_border : l.border, 1, 9));
    case OptionKind::SolidChoice: return chosen ? accent_chosen(kTintFillAlpha, 1, a, 7) : rest_or_hover(7);
    case OptionKind::PillChoice:
      return chosen ? button(a.with_alpha(kTintFillAlpha), a, chosen_border(a, 1, kPillRadius))
                    : button(l.fill, l.text, chosen_border(l.border, 1, kPillRadius));
    case OptionKind::FilledChoice:
      return chosen ? button(a, l.text, chosen_border(a, 1, 12))
                    : button(l.fill, l.text, chosen_border(l.border, 1, 12));
    case OptionKind::ScaledChoice:
      return chosen ? button(a.scale_alpha(0.14f), l.text, chosen_border(a, 1, 10)) : rest_or_hover(10);
    case OptionKind::TextButton:
      if (chosen) return button(l.fill, l.chosen_text, chosen_border(a, 1, 8));
      return button(h ? Background(l.hover) : Background{}, l.text, chosen_border(l.border, 1, 8));
    case OptionKind::PaletteChip:
      if (chosen) {
        if (!l.flag) return button(pal.sunken, l.text, chosen_border(pal.border, 1, 8));
        return button(h ? Background(pal.accent_light) : accent_gradient(pal), l.text, chosen_border(kClear, 1, 8));
      }
      if (!l.flag)
        return button(pal.sunken.with_alpha(kDisabledAlpha), l.text, chosen_border(pal.border, 1, kControlRadius));
      return button(h ? pal.hover : pal.sunken, l.text, chosen_border(pal.border, 1, 8));
    case OptionKind::PalettePill:
      if (chosen) return button(accent_gradient(pal), l.text, chosen_border(kClear, 1, kPillRadius));
      return button(h && l.flag ? pal.hover : pal.sunken, l.text, chosen_border(pal.border, 1, kPillRadius));
    case OptionKind::PaletteToggleByNumber: chosen = l.number == l.current; [[fallthrough]];
    case OptionKind::PaletteToggle:
      if (chosen) return button(pal.accent, readable_text_color(pal.accent, pal), chosen_border(pal.accent, 1, 6));
      return button(h || s == ButtonStatus::Pressed ? pal.hover : pal.sunken, pal.text,
                    chosen_border(pal.border, 1, 6));
    case OptionKind::InverseToggle:
      if (chosen)
        return button(pal.background, readable_text_color(pal.background, pal), chosen_border(pal.text, 1, 5));
      return button(pal.sunken, pal.background, chosen_border(pal.text, 1, 5));
    case OptionKind::AlertToggle:
      if (chosen) return button(pal.red, readable_text_color(pal.red, pal), chosen_border(pal.divider, 1, 5));
      return button(pal.hover, l.text, chosen_border(pal.divider, 1, 5));
  }
  return rest_or_hover(8);
}

}  // namespace veknative::ui
