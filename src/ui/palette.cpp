#include "ui/palette.hpp"

#include <cmath>

namespace veknative::ui {
namespace {

constexpr Color hex(unsigned rgb) {
  return Color::rgb8(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

const Palette kLight{hex(0xF3F4F6), hex(0xEFF1F3), hex(0xF7F8FA), hex(0xEEF0F3), hex(0xFFFFFF), hex(0xF1F2F4),
                     hex(0xF8F9FA), hex(0xD9DDE3), hex(0xE3E6EA), hex(0x1D2126), hex(0x30353C), hex(0x5B626B),
                     hex(0x8A919B), hex(0xB07F2A), hex(0xD9B25F), hex(0xB07F2A), hex(0x248B80), hex(0x2F9E6A),
                     hex(0xB97C24), hex(0xC04444), hex(0x316FD8), hex(0x6D5CDB)};
const Palette kDark{hex(0x2C2C2C), hex(0x222222), hex(0x2C2C2C), hex(0x2C2C2C), hex(0x333333), hex(0x3D3D3D),
                    hex(0x1A1A1A), hex(0x404040), hex(0x363636), hex(0xE0E0E0), hex(0xDCDEE2), hex(0xA8AEB6),
                    hex(0x8D939B), hex(0xD4A853), hex(0xE8C377), hex(0xC99A3F), hex(0x4FD1C5), hex(0x4ECB8F),
                    hex(0xE0A95C), hex(0xE05C5C), hex(0x5B9DFF), hex(0x9B8CFF)};

bool g_no_gradients = false;

float linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float luminance(Color c) { return 0.2126f * linear(c.r) + 0.7152f * linear(c.g) + 0.0722f * linear(c.b); }

}  // namespace

const Palette& palette_for(int appearance) { return appearance == 1 ? kLight : kDark; }

toolkit::Theme app_theme(int appearance) {
  const Palette& p = palette_for(appearance);
  return {appearance == 1 ? "vek-design-light" : "vek-design-dark",
          {p.background, p.text, p.accent, p.green, p.amber, p.red}};
}

bool no_gradients() { return g_no_gradients; }
void set_no_gradients(bool on) { g_no_gradients = on; }

toolkit::Background edge_fade_background(Color c) {
  if (g_no_gradients) return c;
  toolkit::Gradient g;
  g.angle = 0;
  g.add_stop(0, Color::transparent()).add_stop(0.12f, c).add_stop(0.88f, c).add_stop(1, Color::transparent());
  return g;
}

toolkit::Background accent_gradient(const Palette& p) {
  if (g_no_gradients) return p.accent_light;
  toolkit::Gradient g;
  g.angle = 1.15f;
  g.add_stop(0, p.accent_light).add_stop(1, p.accent_deep);
  return g;
}

float contrast_ratio(Color a, Color b) {
  float la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

Color readable_text_color(Color background, const Palette& p) {
  return contrast_ratio(background, p.text) > contrast_ratio(background, p.background) ? p.text : p.background;
}

}  // namespace veknative::ui
