#include "ui/palette.hpp"
#include "ui/styles.hpp"

namespace veknative::ui {
namespace {

using namespace veknative::toolkit;

Border border(Color c, float w, float r) {
  Border b = Border::rounded(r);
  b.color = c;
  b.width = w;
  return b;
}

BoxStyle make_box(Background bg, Border b = {}, Shadow s = {}) {
  BoxStyle out;
  out.background = std::move(bg);
  out.border = b;
  out.shadow = s;
  out.snap = true;
  return out;
}

Gradient two_stop(float angle, Color a, Color b) {
  Gradient g;
  g.angle = angle;
  g.add_stop(0, a).add_stop(1, b);
  return g;
}

ButtonStyle make_button(Background bg, Color text, Border b = {}, Shadow s = {}) {
  ButtonStyle out;
  out.background = std::move(bg);
  out.text_color = text;
  out.border = b;
  out.shadow = s;
  out.snap = true;
  return out;
}

// A half turn, the angle of a gradient from top to bottom.
constexpr float kHalfTurn = 3.14159265358979f;

}  // namespace

Shadow drop_shadow(const DropShadow& d, Color base) { return {base.with_alpha(d.alpha), {0, d.y}, d.blur}; }

BoxStyle plain_box() { return make_box({}); }

BoxStyle fill_box(Color fill, float radius, std::optional<float> alpha, std::optional<Shadow> shadow) {
  return make_box(alpha ? fill.with_alpha(*alpha) : fill, Border::rounded(radius), shadow.value_or(Shadow{}));
}

BoxStyle tint_box(Color c, float fill_alpha, float border_alpha, float border_width, float radius, bool scale) {
  Color f = scale ? c.with_alpha(c.a * fill_alpha) : c.with_alpha(fill_alpha);
  Color b = scale ? c.with_alpha(c.a * border_alpha) : c.with_alpha(border_alpha);
  return make_box(f, border(b, border_width, radius));
}

BoxStyle panel_box(Color fill, Color b, float radius, std::optional<DropShadow> shadow, float border_width) {
  return make_box(fill, border(b, border_width, radius), shadow ? drop_shadow(*shadow) : Shadow{});
}

BoxStyle outline_box(Color b, float radius) { return make_box({}, border(b, 1, radius)); }
BoxStyle outline_box_switch(Color off, Color on, bool is_on) {
  return make_box({}, border(is_on ? on : off, 1, kPillRadius));
}

BoxStyle accent_gradient_box(const Palette& p, float radius) {
  return make_box(accent_gradient(p), Border::rounded(radius));
}

BoxStyle fade_box_top(Color c) {
  if (no_gradients()) return make_box(Color::transparent());
  return make_box(two_stop(kHalfTurn, c, c.with_alpha(0)));
}

BoxStyle fade_box_bottom(Color c) { return make_box(two_stop(0, c.with_alpha(0), c)); }

BoxStyle band_gradient_box(const Palette& p) {
  if (no_gradients()) return make_box(p.header_start);
  return make_box(two_stop(0, p.header_start, p.header_end));
}

BoxStyle edge_faded_fill(Color c) { return make_box(edge_fade_background(c)); }

BoxStyle glow_band_box(Color fill, Color b, Color tint) {
  Background bg;
  if (no_gradients()) {
    bg = fill.with_alpha(0.75f);
  } else {
    Gradient g;
    g.angle = 0;
    g.add_stop(0, tint.with_alpha(0.1f)).add_stop(0.55f, fill.with_alpha(0.75f)).add_stop(1, fill.with_alpha(0.6f));
    bg = g;
  }
  return make_box(bg, border(b, 1, 10));
}

BoxStyle receiver_card_box(Color fill, float t, Color b, float s) {
  return make_box(fill.with_alpha(fill.a * t), border(b.with_alpha(t * 0.55f), 1, 22 * s));
}

BoxStyle receiver_scrim_box(float t) { return make_box(Color{0, 0, 0, t * 0.74f}); }

BoxStyle appearance_card_box(bool light) {
  Color bg = light ? Color::rgb8(0xFF, 0xFF, 0xFF) : Color::rgb8(0x33, 0x33, 0x33);
  Color b = light ? Color::rgb8(0xD9, 0xDD, 0xE3) : Color::rgb8(0x40, 0x40, 0x40);
  return make_box(bg, border(b, 1, 14), Shadow{Color{0, 0, 0, 0.5f}, {0, 12}, 28});
}

BoxStyle fixed_box(FixedBox kind) {
  switch (kind) {
    case FixedBox::CastBackdrop: return make_box(Color{0.03f, 0.03f, 0.04f, 1}, Border::rounded(0));
    case FixedBox::CastCard: return make_box(Color::white(), Border::rounded(12));
    case FixedBox::PictureBackdrop: return make_box(Color{0.06f, 0.06f, 0.07f, 1}, Border::rounded(0));
    case FixedBox::PictureDeep: return make_box(Color{0.055f, 0.06f, 0.075f, 1}, Border::rounded(0));
    case FixedBox::PictureScrim: return make_box(Color{0, 0, 0, 0.32f}, Border::rounded(kPillRadius));
    case FixedBox::PictureBand: return make_box(Color{1, 1, 1, 0.06f}, Border::rounded(0));
    case FixedBox::PictureBandFaint: return make_box(Color{1, 1, 1, 0.04f}, Border::rounded(0));
    case FixedBox::PictureToolbar: return make_box(Color{0.10f, 0.11f, 0.13f, 1}, border(Color{1, 1, 1, 0.16f}, 1, 7));
  }
  return make_box({});
}

ProgressStyle progress_style(Color track, Color bar) {
  ProgressStyle s;
  s.track = track;
  s.bar = bar;
  s.border = Border::rounded(3);
  return s;
}

InputStyle framed_editor_style(Color fill, Color b, Color value, Color placeholder, Color selection, bool framed,
                               float radius) {
  InputStyle s;
  s.background = framed ? Background(fill) : Background(Color::transparent());
  s.border = border(b, framed ? 1.f : 0.f, radius);
  s.value = value;
  s.placeholder = placeholder;
  s.icon = placeholder;
  s.selection = selection.with_alpha(kEditorSelectionAlpha);
  return s;
}

RadioStyle radio_style(const Palette& p, bool on, ButtonStatus status) {
  RadioStyle s;
  s.text = p.text;
  s.background = p.sunken;
  s.dot = on ? p.accent_light : p.faint;
  s.border_width = 1;
  s.border_color = on && status == ButtonStatus::Hovered ? p.accent_light : p.border;
  return s;
}

PickListStyle pick_list_style(Color hover_fill, Color rest_fill, Color active_border, Color text, Color placeholder,
                              Color open_border, PickListStatus status) {
  PickListStyle s;
  s.background = status == PickListStatus::Hovered ? hover_fill : rest_fill;
  s.text = text;
  s.placeholder = s.handle = placeholder;
  s.border = border(status == PickListStatus::Active ? active_border : open_border, 1, 8);
  return s;
}

ButtonStyle text_only_button(Color text, float radius) { return make_button({}, text, Border::rounded(radius)); }
ButtonStyle text_only_button_switch(Color first, Color second, bool on, float radius) {
  return make_button({}, on ? second : first, Border::rounded(radius));
}
ButtonStyle text_only_button_hover(Color first, Color second, float radius, ButtonStatus status) {
  return make_button({}, status == ButtonStatus::Hovered ? second : first, Border::rounded(radius));
}

ButtonStyle ghost_button(const GhostLook& look, ButtonStatus status) {
  Background bg;
  if (status == ButtonStatus::Hovered && look.hover_fill) bg = *look.hover_fill;
  if (status == ButtonStatus::Pressed && look.pressed_fill) bg = *look.pressed_fill;
  return make_button(bg, look.text, look.border.value_or(Border::rounded(look.radius)));
}

ButtonStyle outline_button(Color c, const OutlineLook& look, ButtonStatus status) {
  std::optional<float> a = status == ButtonStatus::Hovered   ? look.hovered
                           : status == ButtonStatus::Pressed ? look.pressed
                                                             : look.rest;
  Shadow glow;
  if (look.glow_alpha) glow = {c.with_alpha(*look.glow_alpha), {0, 0}, 8};
  const Color fill = look.tint.value_or(c);
  return make_button(a ? Background(fill.with_alpha(*a)) : Background{}, look.text.value_or(c),
                     border(c.with_alpha(look.border_alpha), 1, look.radius), glow);
}

ButtonStyle accent_button(const Palette& p, const AccentLook& look, ButtonStatus status) {
  static constexpr Color kInk{0.1059f, 0.0784f, 0.0275f, 1};
  if (look.neutral) return make_button(p.hover, p.faint, Border::rounded(look.radius));
  bool flat = (look.flat_on_hover && status == ButtonStatus::Hovered) ||
              (look.flat_when_pressed && status == ButtonStatus::Pressed);
  Background bg = flat ? Background(p.accent_light) : accent_gradient(p);
  Shadow s = look.shadow ? drop_shadow(*look.shadow, p.accent) : Shadow{};
  return make_button(bg, look.text.value_or(kInk), border(p.accent, look.border_width, look.radius), s);
}

ButtonStyle mix_pill_button(Color base, Color strong, Color target, bool on, bool opaque, ButtonStatus status) {
  Color bg;
  if (on) {
    bg = opaque ? strong : strong.with_alpha(0.5f);
  } else {
    float k = status == ButtonStatus::Hovered ? 0.45f : 0.28f;
    bg = {base.r + (target.r - base.r) * k, base.g + (target.g - base.g) * k, base.b + (target.b - base.b) * k,
          opaque ? base.a + (target.a - base.a) * k : 0.5f};
  }
  return make_button(bg, strong, Border::rounded(kPillRadius));
}

ButtonStyle badge_button(const Palette& p, Color background, float radius) {
  return make_button(background, readable_text_color(background, p), Border::rounded(radius));
}

ButtonStyle tile_button(bool chosen, Color c) {
  return make_button(Color{1, 1, 1, chosen ? 0.10f : 0.04f}, Color::black(),
                     border(chosen ? c.with_alpha(0.9f) : Color{1, 1, 1, 0.10f}, 1, 10));
}

ButtonStyle glass_close_button(ButtonStatus status) {
  Color bg = status == ButtonStatus::Hovered ? Color{0.80f, 0.16f, 0.18f, 0.96f} : Color{0.03f, 0.04f, 0.06f, 0.78f};
  return make_button(bg, Color::black(), border(Color{1, 1, 1, 0.2f}, 1, 9));
}

}  // namespace veknative::ui
