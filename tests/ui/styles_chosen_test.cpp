// Switched boxes and the chosen-ghost, fill-toggle, hover-fill and option button families: one
// table per family of member x status x appearance -> the style's fields, and a gallery artefact.
#include <gtest/gtest.h>

#include <QPainter>
#include <functional>
#include <string>
#include <vector>

#include "harness.hpp"
#include "toolkit/render/render.hpp"
#include "ui/palette.hpp"
#include "ui/styles_chosen.hpp"

using namespace veknative::ui;
using namespace veknative::toolkit;
using UiPalette = veknative::ui::Palette;

namespace {

using S = ButtonStatus;
constexpr Color kClear = Color::transparent();
const std::vector<S> kAll{S::Active, S::Hovered, S::Pressed, S::Disabled};

// What a row expects: background (none, colour or "gradient"), text, border and shadow.
struct Want {
  Background bg;
  Color text = Color::black();
  Color border = kClear;
  float width = 0;
  float radius = 0;
  Shadow shadow{};
};

Background none() { return {}; }
Background gradient() { return Gradient{}; }

void expect_background(const Background& got, const Background& want, const std::string& where) {
  if (std::holds_alternative<Gradient>(want)) {
    ASSERT_TRUE(std::holds_alternative<Gradient>(got)) << where;
    return;
  }
  EXPECT_EQ(got, want) << where;
}

// The looks both the tables and the gallery start from: the palette's text, surfaces, border and accent.
HoverFillLook hover_look(const UiPalette& p) {
  HoverFillLook l;
  l.text = p.text;
  l.border = p.border;
  l.rest = p.surface;
  l.hover = p.hover;
  l.hover_border = p.accent;
  l.pressed = p.sunken;
  l.accent = p.accent;
  return l;
}

OptionLook option_look(const UiPalette& p) {
  OptionLook l;
  l.text = p.text;
  l.fill = p.surface;
  l.hover = p.hover;
  l.border = p.border;
  l.accent = p.accent;
  l.highlight = p.amber;
  l.palette = p;
  return l;
}

void expect_button(const ButtonStyle& got, const Want& w, const std::string& where) {
  expect_background(got.background, w.bg, where);
  EXPECT_EQ(got.text_color, w.text) << where;
  EXPECT_EQ(got.border.color, w.border) << where;
  EXPECT_FLOAT_EQ(got.border.width, w.width) << where;
  for (float r : got.border.radius) EXPECT_FLOAT_EQ(r, w.radius) << where;
  EXPECT_EQ(got.shadow, w.shadow) << where;
  EXPECT_TRUE(got.snap) << where;
}

void expect_box(const BoxStyle& got, const Want& w, const std::string& where) {
  expect_background(got.background, w.bg, where);
  EXPECT_FALSE(got.text_color) << where;
  EXPECT_EQ(got.border.color, w.border) << where;
  EXPECT_FLOAT_EQ(got.border.width, w.width) << where;
  for (float r : got.border.radius) EXPECT_FLOAT_EQ(r, w.radius) << where;
  EXPECT_EQ(got.shadow, w.shadow) << where;
  EXPECT_TRUE(got.snap) << where;
}

std::string status_name(S s) {
  const char* n[] = {"active", "hovered", "pressed", "disabled"};
  return n[int(s)];
}

// Runs `check` for both appearances with gradients allowed.
void for_each_theme(const std::function<void(const UiPalette&, const std::string&)>& check) {
  set_no_gradients(false);
  for (int appearance : {1, 0}) check(palette_for(appearance), appearance ? "light" : "dark");
}

}  // namespace

TEST(UiStylesChosen, SwitchedBoxTable) {
  for_each_theme([](const UiPalette& p, const std::string& theme) {
    SwitchedBoxLook l{p.surface, p.border, p.accent, p.accent_deep, false, false};
    Shadow frame{Color{0, 0, 0, 0.5f}, {0, 12}, 32};
    struct Row {
      SwitchedBox kind;
      bool on, second;
      Want want;
    };
    const Color w14{1, 1, 1, 0.14f};
    std::vector<Row> rows{
        {SwitchedBox::ActiveFrame, false, false, {p.surface, {}, p.border, 1, 16, frame}},
        {SwitchedBox::ActiveFrame, true, false, {p.accent, {}, p.accent_deep, 1.5f, 16, frame}},
        {SwitchedBox::CornerSwitch, true, false, {p.surface, {}, p.border, 1, 5}},
        {SwitchedBox::CornerSwitch, false, false, {p.surface, {}, p.border, 1, 9}},
        {SwitchedBox::TwoFlagRow, true, true, {p.accent.with_alpha(0.13f), {}, kClear, 0, 6}},
        {SwitchedBox::TwoFlagRow, false, true, {p.surface, {}, kClear, 0, 6}},
        {SwitchedBox::TwoFlagRow, false, false, {kClear, {}, kClear, 0, 6}},
        {SwitchedBox::TintedWhenOn, true, false, {p.surface.with_alpha(0.1f), {}, kClear, 0, 6}},
        {SwitchedBox::TintedWhenOn, false, false, {none(), {}, kClear, 0, 6}},
        {SwitchedBox::FilledWhenOn, true, false, {p.surface, {}, kClear, 0, 6}},
        {SwitchedBox::FilledWhenOn, false, false, {none(), {}, kClear, 0, 6}},
        {SwitchedBox::MarkedWhenOn, true, false, {p.surface.with_alpha(0.8f), {}, kClear, 0, 3}},
        {SwitchedBox::MarkedWhenOn, false, false, {none(), {}, kClear, 0, 3}},
        {SwitchedBox::RingWhenOn, true, false, {p.surface.with_alpha(0.1f), {}, p.surface, 1.5f, 11}},
        {SwitchedBox::RingWhenOn, false, false, {kClear, {}, kClear, 1.5f, 11}},
        {SwitchedBox::SwapWhenOn, true, false, {p.accent, {}, p.accent, 1, 4}},
        {SwitchedBox::SwapWhenOn, false, false, {p.surface, {}, p.border, 1, 4}},
        {SwitchedBox::PictureFrame, true, false, {w14, {}, p.border, 1.5f, 9}},
        {SwitchedBox::PictureFrame, false, false, {kClear, {}, w14, 1, 9}},
        {SwitchedBox::AlternateBorder, true, false, {p.surface, {}, p.accent.with_alpha(0.45f), 1, 9}},
        {SwitchedBox::AlternateBorder, false, false, {p.surface, {}, p.border, 1, 9}},
        {SwitchedBox::DimmedWhenOn, true, false, {p.surface.with_alpha(0.5f), {}, p.accent.with_alpha(0.45f), 1, 8}},
        {SwitchedBox::DimmedWhenOn, false, false, {p.surface, {}, p.border, 1, 8}},
        {SwitchedBox::PairSwitch, true, false, {p.accent, {}, p.accent_deep, 1, 9}},
        {SwitchedBox::PairSwitch, false, false, {p.surface, {}, p.border, 1, 9}},
    };
    for (const auto& r : rows) {
      l.on = r.on;
      l.second = r.second;
      expect_box(switched_box(r.kind, l), r.want,
                 theme + " member " + std::to_string(int(r.kind)) + (r.on ? " on" : " off"));
    }
  });
}

TEST(UiStylesChosen, ChosenGhostTable) {
  for_each_theme([](const UiPalette& p, const std::string& theme) {
    struct Row {
      ChosenGhost kind;
      bool chosen;
      float tint_alpha, hover_alpha, radius;
      std::vector<Want> by_status;  // active, hovered, pressed, disabled
    };
    const Color t = p.text, ct = p.accent;
    auto same = [](Want w) { return std::vector<Want>{w, w, w, w}; };
    auto hover_only = [](Want rest, Want hover) { return std::vector<Want>{rest, hover, rest, rest}; };
    std::vector<Row> rows{
        {ChosenGhost::Lit, true, 0, 1, 8, same({p.accent.with_alpha(0.12f), ct, p.accent.with_alpha(0.28f), 1, 8})},
        {ChosenGhost::Lit, false, 0, 1, 8, hover_only({none(), t, kClear, 1, 8}, {p.hover, t, kClear, 1, 8})},
        {ChosenGhost::Soft, true, 0.08f, 0.7f, 8, same({p.accent.with_alpha(0.08f), ct, kClear, 0, 8})},
        {ChosenGhost::Soft, false, 0.08f, 0.7f, 8,
         hover_only({none(), t, kClear, 0, 8}, {p.hover.with_alpha(0.7f), t, kClear, 0, 8})},
        {ChosenGhost::Soft, false, 0.09f, 0.55f, 0,
         hover_only({none(), t, kClear, 0, 0}, {p.hover.with_alpha(0.55f), t, kClear, 0, 0})},
        {ChosenGhost::Marked, true, 0, 1, 6,
         hover_only({p.accent.with_alpha(0.14f), ct, kClear, 0, 6}, {p.hover, ct, kClear, 0, 6})},
        {ChosenGhost::Marked, false, 0, 1, 6, hover_only({none(), t, kClear, 0, 6}, {p.hover, t, kClear, 0, 6})},
        {ChosenGhost::Filled, true, 0, 1, 6, same({p.hover, ct, kClear, 0, 6})},
        {ChosenGhost::Filled, false, 0, 1, 6, same({none(), t, kClear, 0, 6})},
        {ChosenGhost::FilledHover, true, 0, 1, 6, same({p.hover, ct, kClear, 0, 6})},
        {ChosenGhost::FilledHover, false, 0, 1, 6, hover_only({none(), t, kClear, 0, 6}, {p.hover, t, kClear, 0, 6})},
        {ChosenGhost::SecondFill, true, 0, 1, 8, same({p.accent, ct, kClear, 0, 8})},
        {ChosenGhost::SecondFill, false, 0, 1, 7, hover_only({none(), t, kClear, 0, 7}, {p.hover, t, kClear, 0, 7})},
    };
    for (const auto& r : rows) {
      ChosenGhostLook l{t, ct, p.hover, p.accent, r.tint_alpha, r.hover_alpha, r.radius, r.chosen};
      for (int s = 0; s < 4; ++s)
        expect_button(chosen_ghost_button(r.kind, l, S(s)), r.by_status[s],
                      theme + " member " + std::to_string(int(r.kind)) + (r.chosen ? " chosen " : " ") +
                          status_name(S(s)));
    }
  });
}

TEST(UiStylesChosen, FillToggleTable) {
  for_each_theme([](const UiPalette& p, const std::string& theme) {
    for (S s : kAll) {
      const bool h = s == S::Hovered;
      const std::string where = theme + " " + status_name(s);
      FillToggleLook l{p.hover, p.border, p.text, 7, true, true, std::nullopt};
      expect_button(fill_toggle_button(l, s), {p.hover, p.text, p.border, 1, 7}, where + " on");
      l.on = false;
      expect_button(fill_toggle_button(l, s), {h ? Background(p.hover) : none(), p.text, p.border, 0, 7},
                    where + " off");
      l.hover_gate = false;  // the gated member shows no hover fill while its second flag is off
      expect_button(fill_toggle_button(l, s), {none(), p.text, p.border, 0, 7}, where + " off, gate shut");
      FillToggleLook tinted{p.hover, p.border, p.text, 8, true, true, p.green};
      expect_button(fill_toggle_button(tinted, s),
                    {h ? p.hover : p.green.with_alpha(0.12f), p.green, p.green.with_alpha(0.35f), 1, 8},
                    where + " tinted on");
      tinted.on = false;
      expect_button(fill_toggle_button(tinted, s),
                    {h ? Background(p.hover) : none(), p.green, p.green.with_alpha(0.35f), 0, 8},
                    where + " tinted off");
    }
  });
}

TEST(UiStylesChosen, HoverFillTable) {
  for_each_theme([](const UiPalette& p, const std::string& theme) {
    HoverFillLook l = hover_look(p);
    l.alt_text = p.accent_light;
    l.on_fills[0] = p.blue;
    l.on_fills[1] = p.teal;
    l.on_fills[2] = p.violet;
    const Want rest{p.surface, p.text, p.border, 1, 8}, hover{p.hover, p.text, p.border, 1, 8};
    struct Row {
      HoverFill kind;
      bool on, hover_on_press;
      std::vector<Want> by_status;
    };
    auto with = [](Want w, auto f) { f(w); return w; };
    Shadow raised{Color{0, 0, 0, 0.45f}, {0, 6}, 18};
    const Color ink{0.14f, 0.10f, 0.02f, 1};
    std::vector<Row> rows{
        {HoverFill::HoverSwap, false, false, {rest, hover, rest, rest}},
        {HoverFill::HoverSwap, false, true, {rest, hover, hover, rest}},
        {HoverFill::Raised, false, false,
         {with(rest, [&](Want& w) { w.shadow = raised; }), with(hover, [&](Want& w) { w.shadow = raised; }),
          with(rest, [&](Want& w) { w.shadow = raised; }), with(rest, [&](Want& w) { w.shadow = raised; })}},
        {HoverFill::FadedRest, false, false,
         {with(rest, [&](Want& w) { w.bg = p.surface.with_alpha(0.6f); }), hover,
          with(rest, [&](Want& w) { w.bg = p.surface.with_alpha(0.6f); }),
          with(rest, [&](Want& w) { w.bg = p.surface.with_alpha(0.6f); })}},
        {HoverFill::SwapWithBorder, false, false,
         {rest, with(hover, [&](Want& w) { w.border = p.accent; }), rest, rest}},
        {HoverFill::SelfBordered, false, false,
         {with(rest, [&](Want& w) { w.border = p.surface; }), with(hover, [&](Want& w) { w.border = p.surface; }),
          with(rest, [&](Want& w) { w.border = p.surface; }), with(rest, [&](Want& w) { w.border = p.surface; })}},
        {HoverFill::GatedSwap, false, false, {rest, rest, rest, rest}},
        {HoverFill::GatedSwap, true, false, {rest, hover, rest, rest}},
        {HoverFill::Steady, false, false, {rest, rest, rest, rest}},
        {HoverFill::Outline, false, false,
         {with(rest, [](Want& w) { w.bg = none(); }), with(rest, [](Want& w) { w.bg = none(); }),
          with(rest, [](Want& w) { w.bg = none(); }), with(rest, [](Want& w) { w.bg = none(); })}},
        {HoverFill::AccentBorder, true, false,
         {with(rest, [&](Want& w) { w.border = p.accent; }), with(hover, [&](Want& w) { w.border = p.accent; }),
          with(rest, [&](Want& w) { w.border = p.accent; }), with(rest, [&](Want& w) { w.border = p.accent; })}},
        {HoverFill::AccentBorder, false, false, {rest, hover, rest, rest}},
        {HoverFill::Emphasis, true, false,
         {with(rest, [&](Want& w) { w.text = p.accent_light; w.border = p.accent.with_alpha(0.35f); }),
          with(hover, [&](Want& w) { w.text = p.accent_light; w.border = p.accent.with_alpha(0.35f); }),
          with(rest, [&](Want& w) { w.text = p.accent_light; w.border = p.accent.with_alpha(0.35f); }),
          with(rest, [&](Want& w) { w.text = p.accent_light; w.border = p.accent.with_alpha(0.35f); })}},
        {HoverFill::Emphasis, false, false,
         {with(rest, [](Want& w) { w.border = kClear; }), with(hover, [](Want& w) { w.border = kClear; }),
          with(rest, [](Want& w) { w.border = kClear; }), with(rest, [](Want& w) { w.border = kClear; })}},
        {HoverFill::Borderless, false, false,
         {{p.surface, ink, kClear, 0, 8}, {p.hover, ink, kClear, 0, 8}, {p.surface, ink, kClear, 0, 8},
          {p.surface, ink, kClear, 0, 8}}},
        {HoverFill::TextSwap, true, false,
         {with(rest, [&](Want& w) { w.text = p.accent_light; }), with(hover, [&](Want& w) { w.text = p.accent_light; }),
          with(rest, [&](Want& w) { w.text = p.accent_light; }), with(rest, [&](Want& w) { w.text = p.accent_light; })}},
        {HoverFill::TextSwap, false, false, {rest, rest, rest, rest}},
        {HoverFill::TwoState, false, false, {rest, rest, with(rest, [&](Want& w) { w.bg = p.sunken; }), rest}},
        {HoverFill::TwoState, true, false,
         {{p.blue, p.accent_light, kClear, 1, 8}, {p.teal, p.accent_light, kClear, 1, 8},
          {p.violet, p.accent_light, kClear, 1, 8}, {p.blue, p.accent_light, kClear, 1, 8}}},
    };
    for (const auto& r : rows) {
      l.on = r.on;
      l.hover_on_press = r.hover_on_press;
      for (int s = 0; s < 4; ++s)
        expect_button(hover_fill_button(r.kind, l, S(s)), r.by_status[s],
                      theme + " member " + std::to_string(int(r.kind)) + (r.on ? " on " : " ") + status_name(S(s)));
    }
    // Without a rest fill the clear members show nothing until hovered.
    l.rest.reset();
    l.radius = 999;
    expect_button(hover_fill_button(HoverFill::HoverSwap, l, S::Active), {none(), p.text, p.border, 1, 999}, theme);
    expect_button(hover_fill_button(HoverFill::HoverSwap, l, S::Hovered), {p.hover, p.text, p.border, 1, 999}, theme);
  });
}

TEST(UiStylesChosen, OptionButtonTable) {
  for_each_theme([](const UiPalette& p, const std::string& theme) {
    OptionLook l = option_look(p);
    l.chosen_text = p.accent_light;
    l.hover_border = p.muted;
    l.chosen_fill = p.accent_deep;
    const Color a = p.accent;
    using K = OptionKind;
    struct Row {
      K kind;
      bool chosen, flag;
      Want rest, hovered;  // pressed and disabled look as rest
      bool pressed_as_hover = false;
    };
    auto unchosen = [&](float r) { return std::pair<Want, Want>{{p.surface, p.text, p.border, 1, r}, {p.hover, p.text, p.border, 1, r}}; };
    auto both = [](Want w) { return std::pair<Want, Want>{w, w}; };
    auto row = [](K k, bool c, bool f, std::pair<Want, Want> w, bool ph = false) { return Row{k, c, f, w.first, w.second, ph}; };
    const Color readable_accent = readable_text_color(p.accent, p);
    std::vector<Row> rows{
        row(K::OptionCard, true, false, both({a.with_alpha(0.12f), a, a.with_alpha(0.45f), 1, 8})),
        row(K::OptionCard, false, false, unchosen(8)),
        row(K::OptionCardSmall, true, false, both({a.with_alpha(0.16f), a, a.with_alpha(0.4f), 1, 6})),
        row(K::OptionCardSmall, false, false, unchosen(6)),
        row(K::RailItem, true, false, {{a.with_alpha(0.1f), p.text, a.with_alpha(0.45f), 1, 12}, {p.hover, p.text, a.with_alpha(0.45f), 1, 12}}),
        row(K::RailItem, false, false, unchosen(12)),
        row(K::Chip, true, true, both({p.accent_deep, p.accent_light, p.border, 1, 7})),
        row(K::Chip, false, false, {{none(), p.text, p.border, 0, 7}, {p.hover.with_alpha(0.05f), p.text, p.border, 0, 7}}),
        row(K::SettingChoice, true, false, both({a.with_alpha(0.12f), p.accent_light, a.with_alpha(0.34f), 1, 7})),
        row(K::SettingChoice, false, false, {{none(), p.text, p.border, 1, 7}, {p.hover.with_alpha(0.72f), p.text, p.border, 1, 7}}),
        row(K::SettingChoiceRest, true, false, both({a.with_alpha(0.11f), p.text, a.with_alpha(0.34f), 1, 9})),
        row(K::SettingChoiceRest, false, false, unchosen(9)),
        row(K::ProviderChoice, true, false, both({a.with_alpha(0.1f), p.text, a.with_alpha(0.4f), 1, 7})),
        row(K::ProviderChoice, false, true, {{p.surface, p.text, p.amber.with_alpha(0.35f), 1, 7}, {p.amber.with_alpha(0.12f), p.text, p.amber.with_alpha(0.35f), 1, 7}}),
        row(K::ProviderChoice, false, false, both({p.surface, p.text, p.border, 1, 7})),
        row(K::TaskRow, true, false, both({p.hover, p.text, a.with_alpha(0.45f), 1, 6})),
        row(K::TaskRow, false, false, unchosen(6)),
        row(K::TaskRowWide, true, false, both({p.hover, p.text, a.with_alpha(0.45f), 1, 8})),
        row(K::TaskRowWide, false, false, unchosen(8)),
        row(K::Answer, true, false, both({a.with_alpha(0.09f), p.text, a.with_alpha(0.38f), 1, 9})),
        row(K::Answer, false, false, {{p.surface, p.text, p.border, 1, 9}, {p.hover, p.text, p.muted, 1, 9}}),
        row(K::SolidChoice, true, false, both({a.with_alpha(0.12f), a, a, 1, 7})),
        row(K::SolidChoice, false, false, unchosen(7)),
        row(K::PillChoice, true, false, both({a.with_alpha(0.12f), a, a, 1, 999})),
        row(K::PillChoice, false, false, both({p.surface, p.text, p.border, 1, 999})),
        row(K::FilledChoice, true, false, both({a, p.text, a, 1, 12})),
        row(K::FilledChoice, false, false, both({p.surface, p.text, p.border, 1, 12})),
        row(K::ScaledChoice, true, false, both({a.scale_alpha(0.14f), p.text, a, 1, 10})),
        row(K::ScaledChoice, false, false, unchosen(10)),
        row(K::TextButton, true, false, both({p.surface, p.accent_light, a, 1, 8})),
        row(K::TextButton, false, false, {{none(), p.text, p.border, 1, 8}, {p.hover, p.text, p.border, 1, 8}}),
        row(K::PaletteChip, true, true, {{gradient(), p.text, kClear, 1, 8}, {p.accent_light, p.text, kClear, 1, 8}}),
        row(K::PaletteChip, true, false, both({p.sunken, p.text, p.border, 1, 8})),
        row(K::PaletteChip, false, true, {{p.sunken, p.text, p.border, 1, 8}, {p.hover, p.text, p.border, 1, 8}}),
        row(K::PaletteChip, false, false, both({p.sunken.with_alpha(0.45f), p.text, p.border, 1, 8})),
        row(K::PalettePill, true, false, both({gradient(), p.text, kClear, 1, 999})),
        row(K::PalettePill, false, true, {{p.sunken, p.text, p.border, 1, 999}, {p.hover, p.text, p.border, 1, 999}}),
        row(K::PalettePill, false, false, both({p.sunken, p.text, p.border, 1, 999})),
        row(K::PaletteToggle, true, false, both({p.accent, readable_accent, p.accent, 1, 6})),
        row(K::PaletteToggle, false, false, {{p.sunken, p.text, p.border, 1, 6}, {p.hover, p.text, p.border, 1, 6}}, true),
        row(K::InverseToggle, true, false, both({p.background, readable_text_color(p.background, p), p.text, 1, 5})),
        row(K::InverseToggle, false, false, both({p.sunken, p.background, p.text, 1, 5})),
        row(K::AlertToggle, true, false, both({p.red, readable_text_color(p.red, p), p.divider, 1, 5})),
        row(K::AlertToggle, false, false, both({p.hover, p.text, p.divider, 1, 5})),
    };
    for (const auto& r : rows) {
      l.chosen = r.chosen;
      l.flag = r.flag;
      for (S s : kAll) {
        const Want& w = s == S::Hovered || (s == S::Pressed && r.pressed_as_hover) ? r.hovered : r.rest;
        expect_button(option_button(r.kind, l, s), w,
                      theme + " member " + std::to_string(int(r.kind)) + (r.chosen ? " chosen " : " ") +
                          (r.flag ? "flag " : "") + status_name(s));
      }
    }
    // The numbered toggle is chosen by its number, not by the flag.
    l.chosen = false;
    l.number = 3;
    l.current = 3;
    expect_button(option_button(K::PaletteToggleByNumber, l, S::Hovered), {p.accent, readable_accent, p.accent, 1, 6}, theme);
    l.current = 4;
    l.chosen = true;
    expect_button(option_button(K::PaletteToggleByNumber, l, S::Pressed), {p.hover, p.text, p.border, 1, 6}, theme);
  });
}

TEST(UiStylesChosen, GradientsGiveWayToTheSolidAccent) {
  const UiPalette& p = palette_for(1);
  OptionLook l;
  l.palette = p;
  l.chosen = l.flag = true;
  set_no_gradients(true);
  for (S s : kAll) {
    EXPECT_EQ(std::get<Color>(option_button(OptionKind::PaletteChip, l, s).background), p.accent_light);
    EXPECT_EQ(std::get<Color>(option_button(OptionKind::PalettePill, l, s).background), p.accent_light);
  }
  set_no_gradients(false);
  const auto g = std::get<Gradient>(option_button(OptionKind::PalettePill, l, S::Hovered).background);
  EXPECT_FLOAT_EQ(g.angle, 1.15f);
  ASSERT_EQ(g.stops.size(), 2u);
  EXPECT_EQ(g.stops[0].color, p.accent_light);
  EXPECT_EQ(g.stops[1].color, p.accent_deep);
}

TEST(UiStylesChosen, FixedBoxesTextOnlyAndOutlineRows) {
  const Color w16{1, 1, 1, 0.16f};
  struct Row {
    FixedBox kind;
    Want want;
  };
  const std::vector<Row> fixed{
      {FixedBox::CastBackdrop, {Color{0.03f, 0.03f, 0.04f, 1}, {}, kClear, 0, 0}},
      {FixedBox::CastCard, {Color::white(), {}, kClear, 0, 12}},
      {FixedBox::PictureBackdrop, {Color{0.06f, 0.06f, 0.07f, 1}, {}, kClear, 0, 0}},
      {FixedBox::PictureDeep, {Color{0.055f, 0.06f, 0.075f, 1}, {}, kClear, 0, 0}},
      {FixedBox::PictureScrim, {Color{0, 0, 0, 0.32f}, {}, kClear, 0, 999}},
      {FixedBox::PictureBand, {Color{1, 1, 1, 0.06f}, {}, kClear, 0, 0}},
      {FixedBox::PictureBandFaint, {Color{1, 1, 1, 0.04f}, {}, kClear, 0, 0}},
      {FixedBox::PictureToolbar, {Color{0.10f, 0.11f, 0.13f, 1}, {}, w16, 1, 7}},
  };
  for (const auto& r : fixed) expect_box(fixed_box(r.kind), r.want, "fixed " + std::to_string(int(r.kind)));

  for_each_theme([](const UiPalette& p, const std::string& theme) {
    for (S s : kAll) {
      const bool h = s == S::Hovered;
      const std::string where = theme + " " + status_name(s);
      expect_button(text_only_button_switch(p.muted, p.text, true, 6), {none(), p.text, kClear, 0, 6}, where);
      expect_button(text_only_button_switch(p.muted, p.text, false, 6), {none(), p.muted, kClear, 0, 6}, where);
      expect_button(text_only_button_hover(p.muted, p.text, 0, s), {none(), h ? p.text : p.muted, kClear, 0, 0}, where);
      // Tinted outline: fills from the tint, border from c, a second text colour.
      OutlineLook tinted{0.05f, 0.10f, 0.10f, 1, 7, std::nullopt, p.violet, p.text};
      const float fa = s == S::Active || s == S::Disabled ? 0.05f : 0.10f;
      expect_button(outline_button(p.red, tinted, s), {p.violet.with_alpha(fa), p.text, p.red, 1, 7}, where);
      // Picture rows keep the default black text.
      OutlineLook light_row{std::nullopt, 0.14f, std::nullopt, 0.16f, 8, std::nullopt, std::nullopt, Color::black()};
      expect_button(outline_button(Color::white(), light_row, s),
                    {h ? Background(Color{1, 1, 1, 0.14f}) : none(), Color::black(), Color{1, 1, 1, 0.16f}, 1, 8}, where);
    }
  });
}

namespace {

struct GalleryRow {
  std::string name;
  std::vector<ButtonStyle> cells;  // unchosen/off first, then chosen/on
};

ButtonStyle as_button(const BoxStyle& b) {
  ButtonStyle out;
  out.background = b.background;
  out.text_color = Color::transparent();
  out.border = b.border;
  out.shadow = b.shadow;
  out.snap = b.snap;
  return out;
}

std::vector<GalleryRow> gallery_rows(const UiPalette& p) {
  std::vector<GalleryRow> rows;
  const Color c = p.accent;
  auto box_row = [&](std::string name, std::vector<BoxStyle> boxes) {
    GalleryRow r{"box: " + name, {}};
    for (auto& b : boxes) r.cells.push_back(as_button(b));
    rows.push_back(r);
  };
  box_row("fill / at 0.45 / glow", {fill_box(p.surface, 4), fill_box(c, 8, 0.45f),
                                    fill_box(c, 3, std::nullopt, Shadow{c.with_alpha(0.45f), {0, 0}, 6})});
  box_row("tint / scaled", {tint_box(c, 0.12f, 0.30f, 1, 999), tint_box(p.blue, 0.10f, 0.55f, 1, 10),
                            tint_box(c.with_alpha(0.5f), 0.12f, 0.45f, 1, 999, true)});
  box_row("panel", {panel_box(p.surface, p.border, 8), panel_box(p.surface, p.border, 12, DropShadow{0.5f, 10, 26}),
                    panel_box(p.surface, c.with_alpha(0.55f), 16, std::nullopt, 1.5f)});
  box_row("outline / switch", {outline_box(p.border, 8), outline_box_switch(p.border, c, false),
                               outline_box_switch(p.border, c, true)});
  box_row("gradients", {accent_gradient_box(p, 11), band_gradient_box(p), glow_band_box(p.surface, p.border, c)});
  box_row("fades", {fade_box_top(c), fade_box_bottom(c), edge_faded_fill(c)});
  box_row("receiver / appearance", {receiver_card_box(p.surface, 1, p.border, 0.5f), receiver_scrim_box(1),
                                    appearance_card_box(&p == &palette_for(1))});
  {
    std::vector<BoxStyle> fixed;
    for (int k = 0; k < 8; ++k) fixed.push_back(fixed_box(FixedBox(k)));
    box_row("fixed", fixed);
  }
  const char* box_names[] = {"active frame", "corner switch", "two-flag row", "tinted when on", "filled when on",
                             "marked when on", "ring when on", "swap when on", "picture frame", "alternate border",
                             "dimmed when on", "pair switch"};
  for (int k = 0; k < 12; ++k) {
    GalleryRow r{std::string("box: ") + box_names[k], {}};
    for (bool on : {false, true}) {
      SwitchedBoxLook l{p.surface, p.border, p.accent, p.accent_deep, on, true};
      if (k == int(SwitchedBox::RingWhenOn) || k == int(SwitchedBox::TintedWhenOn) ||
          k == int(SwitchedBox::MarkedWhenOn) || k == int(SwitchedBox::FilledWhenOn))
        l.fill = p.accent;
      r.cells.push_back(as_button(switched_box(SwitchedBox(k), l)));
    }
    rows.push_back(r);
  }
  auto add_states = [](GalleryRow& r, const std::function<ButtonStyle(bool, S)>& f) {
    for (bool chosen : {false, true})
      for (S s : kAll) r.cells.push_back(f(chosen, s));
  };
  auto status_row = [&](std::string name, const std::function<ButtonStyle(bool, S)>& f) {
    GalleryRow r{name, {}};
    add_states(r, f);
    rows.push_back(r);
  };
  status_row("text only", [&](bool on, S s) {
    return on ? text_only_button_switch(p.muted, c, on, 6) : text_only_button_hover(p.muted, c, 0, s);
  });
  status_row("ghost / two-step", [&](bool second, S s) {
    GhostLook g{p.text, second ? p.sunken : p.hover, second ? std::optional<Color>(p.hover) : std::nullopt, 8, {}};
    return ghost_button(g, s);
  });
  status_row("outline / glow", [&](bool glow, S s) {
    OutlineLook o{0.14f, 0.24f, 0.32f, 0.42f, 8, glow ? std::optional<float>(0.2f) : std::nullopt, {}, {}};
    return outline_button(p.green, o, s);
  });
  status_row("accent / flat hover", [&](bool flat, S s) {
    AccentLook a;
    a.flat_on_hover = flat;
    a.shadow = DropShadow{0.3f, 3, 10};
    return accent_button(p, a, s);
  });
  status_row("mix pill", [&](bool on, S s) { return mix_pill_button(p.surface, p.blue, p.blue, on, true, s); });
  status_row("badge / tile / close", [&](bool alt, S s) {
    if (!alt) return badge_button(p, p.red, 6);
    return s == S::Active ? tile_button(true, c) : glass_close_button(s);
  });
  const char* ghost_names[] = {"ghost: lit", "ghost: soft", "ghost: marked", "ghost: filled", "ghost: filled hover",
                               "ghost: second fill"};
  for (int k = 0; k < 6; ++k) {
    GalleryRow r{ghost_names[k], {}};
    add_states(r, [&](bool chosen, S s) {
      ChosenGhostLook l{p.text, std::nullopt, p.hover, k == 5 ? p.sunken : p.accent, 0.1f, 1, 8, chosen};
      return chosen_ghost_button(ChosenGhost(k), l, s);
    });
    rows.push_back(r);
  }
  for (bool tinted : {false, true}) {
    GalleryRow r{tinted ? "toggle: tinted" : "toggle: fill", {}};
    add_states(r, [&](bool on, S s) {
      FillToggleLook l{p.hover, p.border, p.text, 7, on, true, std::nullopt};
      if (tinted) l.tint = p.green;
      return fill_toggle_button(l, s);
    });
    rows.push_back(r);
  }
  const char* hover_names[] = {"hover: swap", "hover: raised", "hover: faded rest", "hover: swap w/ border",
                               "hover: self-bordered", "hover: gated", "hover: steady", "hover: outline",
                               "hover: accent border", "hover: emphasis", "hover: borderless", "hover: text swap",
                               "hover: two-state"};
  for (int k = 0; k < 13; ++k) {
    GalleryRow r{hover_names[k], {}};
    add_states(r, [&](bool on, S s) {
      HoverFillLook l = hover_look(p);
      l.alt_text = p.accent;
      l.on_fills[0] = p.accent;
      l.on_fills[1] = p.accent_light;
      l.on_fills[2] = p.accent_deep;
      l.on = on;
      if (k == int(HoverFill::Borderless)) {  // its fixed dark text sits on a light fill
        l.rest = p.accent_light;
        l.hover = p.accent;
      }
      return hover_fill_button(HoverFill(k), l, s);
    });
    rows.push_back(r);
  }
  const char* option_names[] = {"option: card",          "option: card small",  "option: rail item",
                                "option: chip",          "option: setting",     "option: setting rest",
                                "option: provider",      "option: task row",    "option: task row wide",
                                "option: answer",        "option: solid",       "option: pill",
                                "option: filled",        "option: scaled",      "option: text button",
                                "palette chip",          "palette pill",        "palette toggle",
                                "palette toggle by no.", "inverse toggle",      "alert toggle"};
  for (int k = 0; k < 21; ++k) {
    GalleryRow r{option_names[k], {}};
    add_states(r, [&](bool chosen, S s) {
      OptionLook l = option_look(p);
      l.chosen_text = p.accent;
      l.hover_border = p.accent;
      l.chosen_fill = p.accent.with_alpha(0.2f);
      l.chosen = chosen;
      l.flag = true;
      l.current = chosen ? 0 : 1;
      return option_button(OptionKind(k), l, s);
    });
    rows.push_back(r);
  }
  return rows;
}

}  // namespace

TEST(UiStylesChosen, GalleryInBothAppearances) {
  ui_test_app();
  set_no_gradients(false);
  constexpr int kLabel = 150, kCell = 56, kCellH = 26, kRowH = 34, kCols = 8;
  const int panel_w = kLabel + kCols * kCell + 16;
  const auto light_rows = gallery_rows(palette_for(1));
  const int h = 40 + int(light_rows.size()) * kRowH;
  QImage img(panel_w * 2, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter qp(&img);
  qp.setRenderHint(QPainter::Antialiasing);
  QFont font = qp.font();
  font.setPixelSize(11);
  qp.setFont(font);
  for (int appearance : {1, 0}) {
    const UiPalette& p = palette_for(appearance);
    const int x0 = appearance ? 0 : panel_w;
    qp.fillRect(x0, 0, panel_w, h, to_qcolor(p.background));
    qp.setPen(to_qcolor(p.muted));
    const char* heads[] = {"act", "hov", "prs", "dis", "act", "hov", "prs", "dis"};
    for (int c = 0; c < kCols; ++c) qp.drawText(x0 + kLabel + c * kCell + 14, 16, heads[c]);
    qp.drawText(x0 + kLabel, 30, "off / not chosen");
    qp.drawText(x0 + kLabel + 4 * kCell, 30, "on / chosen");
    const auto rows = gallery_rows(p);
    for (size_t i = 0; i < rows.size(); ++i) {
      const int y = 40 + int(i) * kRowH;
      qp.setPen(to_qcolor(p.text_soft));
      qp.drawText(x0 + 8, y + 17, QString::fromStdString(rows[i].name));
      const auto& cells = rows[i].cells;
      for (size_t c = 0; c < cells.size(); ++c) {
        // Boxes have two cells: off under the first status column, on under the first chosen one.
        const int col = cells.size() == 2 ? int(c) * 4 : int(c);
        const Rect r{float(x0 + kLabel + col * kCell), float(y), float(kCell - 8), float(kCellH)};
        paint_quad(qp, r, cells[c].background, cells[c].border, cells[c].shadow, cells[c].snap);
        if (cells[c].text_color.a > 0) {
          qp.setPen(to_qcolor(cells[c].text_color));
          qp.drawText(QRectF(r.x, r.y, r.width, r.height), Qt::AlignCenter, "Aa");
        }
      }
    }
  }
  qp.end();
  save_ui_png(img, "styles_chosen_gallery");
  // Spot check: the chosen palette toggle is painted in the accent colour in both panels.
  for (int appearance : {1, 0}) {
    const UiPalette& p = palette_for(appearance);
    const int x0 = appearance ? 0 : panel_w;
    int row = 0;
    while (light_rows[size_t(row)].name != "palette toggle") ++row;
    QColor got = img.pixelColor(x0 + kLabel + 4 * kCell + 4, 40 + row * kRowH + 4);
    QColor want = to_qcolor(p.accent);
    EXPECT_NEAR(got.red(), want.red(), 3) << appearance;
    EXPECT_NEAR(got.green(), want.green(), 3) << appearance;
    EXPECT_NEAR(got.blue(), want.blue(), 3) << appearance;
  }
}
