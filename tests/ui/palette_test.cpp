#include <gtest/gtest.h>

#include "ui/palette.hpp"

using namespace veknative::ui;
using veknative::toolkit::Gradient;

namespace {
Color hex(unsigned v) { return Color::rgb8(int(v >> 16), int((v >> 8) & 0xFF), int(v & 0xFF)); }
}  // namespace

TEST(UiPalette, LightAndDarkColoursAndTheme) {
  const Palette& l = palette_for(1);
  const Palette& d = palette_for(0);
  EXPECT_EQ(l.background, hex(0xF3F4F6));
  EXPECT_EQ(l.violet, hex(0x6D5CDB));
  EXPECT_EQ(d.accent_deep, hex(0xC99A3F));
  EXPECT_EQ(d.header_start, d.background);
  EXPECT_EQ(d.header_end, d.background);
  EXPECT_EQ(l.accent, l.accent_deep);
  EXPECT_NE(d.accent, d.accent_deep);
  EXPECT_EQ(&palette_for(2), &d);  // only exactly 1 is light

  auto lt = app_theme(1), dt = app_theme(0);
  EXPECT_EQ(lt.name, "vek-design-light");
  EXPECT_EQ(dt.name, "vek-design-dark");
  EXPECT_EQ(lt.palette.background, l.background);
  EXPECT_EQ(lt.palette.text, l.text);
  EXPECT_EQ(lt.palette.primary, l.accent);
  EXPECT_EQ(dt.palette.success, d.green);
  EXPECT_EQ(dt.palette.warning, d.amber);
  EXPECT_EQ(dt.palette.danger, d.red);
}

TEST(UiPalette, ReadableTextColour) {
  const Palette& l = palette_for(1);
  const Palette& d = palette_for(0);
  EXPECT_EQ(readable_text_color(l.accent_light, l), l.text);
  EXPECT_EQ(readable_text_color(l.red, l), l.background);
  EXPECT_EQ(readable_text_color(d.accent_light, d), d.background);
  // A tie goes to the background: a palette whose two candidates are the same colour.
  Palette same = l;
  same.text = same.background;
  EXPECT_EQ(readable_text_color(hex(0x808080), same), same.background);
}

TEST(UiPalette, NoGradientSwitchTurnsFadesAndAccentSolid) {
  const Palette& l = palette_for(1);
  Color c{0.2f, 0.4f, 0.6f, 0.5f};
  set_no_gradients(false);
  auto g = std::get<Gradient>(edge_fade_background(c));
  ASSERT_EQ(g.stops.size(), 4u);
  EXPECT_FLOAT_EQ(g.angle, 0);
  EXPECT_EQ(g.stops[0].color, Color::transparent());
  EXPECT_FLOAT_EQ(g.stops[1].offset, 0.12f);
  EXPECT_EQ(g.stops[2].color, c);
  auto a = std::get<Gradient>(accent_gradient(l));
  EXPECT_FLOAT_EQ(a.angle, 1.15f);
  set_no_gradients(true);
  EXPECT_EQ(std::get<Color>(edge_fade_background(c)), c);
  EXPECT_EQ(std::get<Color>(accent_gradient(l)), l.accent_light);
  set_no_gradients(false);
}
