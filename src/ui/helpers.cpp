#include "ui/helpers.hpp"

#include <chrono>
#include <cmath>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "ui/icons.hpp"
#include "ui/messages.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/ui.hpp"
#include "ui/text_lookup.hpp"
#include "ui/text_keys/tickets.hpp"

namespace veknative::ui {
namespace {

using namespace veknative::toolkit;

ButtonStyle base(Background bg, Color text, Border border) {
  ButtonStyle s;
  s.background = std::move(bg);
  s.text_color = text;
  s.border = border;
  return s;
}

Border rounded(Color c, float width, float radius) {
  Border b = Border::rounded(radius);
  b.color = c;
  b.width = width;
  return b;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

Element divider_h(const Palette& p) {
  BoxStyle s;
  s.background = p.divider;
  return container(space(fill(), fixed(1))).width(fill()).height(fixed(1)).style(s);
}

Element divider_v(Color c) {
  BoxStyle s;
  s.background = edge_fade_background(c);
  return container(space(fixed(1), fill())).width(fixed(1)).height(fill()).style(s);
}

ButtonStyle icon_button_style(const Palette& p, ButtonStatus s) {
  Background bg;
  if (s == ButtonStatus::Hovered)
    bg = p.hover;
  else if (s == ButtonStatus::Pressed)
    bg = p.sunken;
  return base(bg, p.muted, rounded(Color::transparent(), 1, 6));
}

ButtonStyle text_button_style(const Palette& p, bool chosen, ButtonStatus s) {
  Background bg;
  if (chosen || s == ButtonStatus::Hovered) bg = p.hover;
  return base(bg, chosen ? p.text : p.muted, rounded(chosen ? p.accent : p.border, 1, 8));
}

ButtonStyle text_button_wide_style(const Palette& p, bool emphasis, ButtonStatus s) {
  static constexpr Color kInk = Color::rgb8(0x1B, 0x14, 0x07);
  Background bg =
      (s == ButtonStatus::Hovered || s == ButtonStatus::Pressed) ? Background(p.accent_light) : accent_gradient(p);
  return base(bg, kInk, rounded(p.accent, emphasis ? 1.5f : 0, 9));
}

ButtonStyle bordered_button_style(const Palette& p, ButtonStatus s) {
  return base(s == ButtonStatus::Hovered ? p.hover : p.sunken, p.muted, rounded(p.border, 1, 8));
}

Element icon_button(const Palette& p, Element icon_el, Msg msg) {
  Palette pal = p;
  return button(container(std::move(icon_el)).width(fill()).height(fill()).center())
      .width(fixed(26))
      .height(fixed(26))
      .padding(4)
      .on_press(std::move(msg))
      .style([pal](const Theme&, ButtonStatus s) { return icon_button_style(pal, s); });
}

Element text_button(const Palette& p, std::string label, bool chosen, Msg msg) {
  Palette pal = p;
  Element t = text(std::move(label)).size(10.5f).line_height(1.3f).color(chosen ? p.text : p.muted);
  return button(container(t).height(fill()).align_y(Align::Centre))
      .height(fixed(30))
      .padding(Padding(0, 12))
      .on_press(std::move(msg))
      .style([pal, chosen](const Theme&, ButtonStatus s) { return text_button_style(pal, chosen, s); });
}

Element text_button_wide(const Palette& p, std::string label, bool emphasis, Msg msg) {
  Palette pal = p;
  Element t = text(std::move(label))
                  .size(10.5f)
                  .line_height(1.3f)
                  .font(Font::named("Inter", 600))
                  .color(Color::rgb8(0x1B, 0x14, 0x07));
  return button(container(t).height(fill()).align_y(Align::Centre))
      .height(fixed(30))
      .padding(Padding(0, 14))
      .on_press(std::move(msg))
      .style([pal, emphasis](const Theme&, ButtonStatus s) { return text_button_wide_style(pal, emphasis, s); });
}

Element bordered_button(const Palette& p, std::string label, Msg msg) {
  Palette pal = p;
  return button(text(std::move(label)).size(11.5f).line_height(1.3f).color(p.muted))
      .padding(Padding(5, 10))
      .on_press(std::move(msg))
      .style([pal](const Theme&, ButtonStatus s) { return bordered_button_style(pal, s); });
}

Element menu_row(const Palette& p, IconKind kind, std::string label, Color icon_color, Msg msg) {
  Palette pal = p;
  Element content = row({icon(kind, 13, icon_color), text(std::move(label)).size(12).line_height(1.3f).color(p.text),
                         horizontal_space()})
                        .spacing(8)
                        .padding(Padding(7, 10))
                        .align_items(Align::Centre)
                        .width(fill());
  return button(content).width(fill()).padding(0).on_press(std::move(msg)).style([pal](const Theme&, ButtonStatus s) {
    return base(s == ButtonStatus::Hovered ? Background(pal.hover) : Background{}, pal.muted,
                rounded(Color::transparent(), 0, 6));
  });
}

Element closable_card(const Palette& p, std::string title, Element body) {
  Element header = row({text(std::move(title)).size(13).line_height(1.3f).color(p.text), horizontal_space(),
                        icon_button(p, icon(IconKind::Close, 14, p.muted), ClosePanelMsg{})})
                       .align_items(Align::Centre)
                       .width(fill());
  BoxStyle s;
  s.background = p.surface;
  s.border = rounded(p.border, 1, kCardRadius);
  return container(column({header, std::move(body)}).spacing(8)).width(fill()).padding(12).style(s);
}

BoxStyle notice_card_style(const Theme& theme) {
  const Color& bg = theme.palette.background;
  bool light = (bg.r + bg.g + bg.b) / 3 > 0.5f;
  BoxStyle s;
  s.background = light ? Color::rgb8(0xFB, 0xF0, 0xD8) : Color::rgb8(0x2A, 0x21, 0x10);
  s.border =
      rounded((light ? Color::rgb8(0xB9, 0x7C, 0x24) : Color::rgb8(0xE0, 0xA9, 0x5C)).with_alpha(kStrongBorderAlpha), 1,
              kCardRadius);
  return s;
}

std::string relative_time_at(double timestamp_ms, double now_ms, UiLanguage language) {
  double minutes = std::max(0.0, (now_ms - timestamp_ms) / 60000.0);
  if (minutes < 1) return std::string(ui_text(language, text_key::Now));
  long long n;
  UiTextKey unit;
  if (minutes < 60) {
    n = static_cast<long long>(minutes);
    unit = text_key::MinutesUnit;
  } else if (minutes < 1440) {
    n = static_cast<long long>(minutes / 60);
    unit = text_key::HoursUnit;
  } else {
    n = static_cast<long long>(minutes / 1440);
    unit = text_key::DaysUnit;
  }
  return fmt::format("{}{}", n, ui_text(language, unit));
}

std::string relative_time(double timestamp_ms, UiLanguage language) {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  double now =
      since.count() < 0 ? timestamp_ms : double(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  return relative_time_at(timestamp_ms, now, language);
}

std::string known_relative_time(double timestamp_ms, UiLanguage language) {
  if (!(timestamp_ms > 0)) return {};
  return relative_time(timestamp_ms, language);
}

std::string compact_count(double n) {
  if (n < 1000) return fmt::format("{}", static_cast<long long>(std::round(n)));
  if (n < 1'000'000) return fmt::format("{:.1f}k", n / 1000);
  if (n < 100'000'000) return fmt::format("{:.1f}M", n / 1'000'000);
  return fmt::format("{}M", static_cast<long long>(std::round(n / 1'000'000)));
}

Path canvas_polyline(const PolylineTransform& t, const std::vector<std::pair<double, double>>& points) {
  Path path;
  for (std::size_t i = 0; i < points.size(); ++i) {
    Point q{static_cast<float>(points[i].first * t.scale_x + t.offset_x),
            static_cast<float>(points[i].second * t.scale_y + t.offset_y)};
    if (i == 0)
      path.move_to(q);
    else
      path.line_to(q);
  }
  return path;
}

namespace {}  // namespace

std::uint64_t SipHasher::rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void SipHasher::round() {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

void SipHasher::block(std::uint64_t m) {
  v3 ^= m;
  round();
  v0 ^= m;
}

void SipHasher::write(std::string_view bytes) {
  const auto add = [this](unsigned char c) {
    tail |= std::uint64_t(c) << (8 * ntail);
    ++length;
    if (++ntail == 8) {
      block(tail);
      tail = 0;
      ntail = 0;
    }
  };
  // The word that waits filled, then whole words at once (as the bytes one by one would make them).
  for (; ntail != 0 && !bytes.empty(); bytes.remove_prefix(1)) add(static_cast<unsigned char>(bytes[0]));
  if constexpr (std::endian::native == std::endian::little) {
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
      std::uint64_t m;
      std::memcpy(&m, bytes.data() + at, 8);
      block(m);
    }
    length += at;
    bytes.remove_prefix(at);
  }
  for (unsigned char c : bytes) add(c);
}

std::uint64_t SipHasher::finish() {
  block(tail | (std::uint64_t(length & 0xFF) << 56));
  v2 ^= 0xFF;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t siphash13(std::string_view bytes) {
  SipHasher h;
  h.write(bytes);
  return h.finish();
}

std::uint64_t siphash13_parts(std::initializer_list<std::string_view> parts) {
  SipHasher h;
  for (std::string_view part : parts) h.write(part);
  return h.finish();
}

std::uint64_t text_cache_key(std::string_view a, std::string_view b, std::string_view c) {
  const std::string_view end("\xFF", 1);
  return siphash13_parts({a, end, b, end, c, end});
}

std::vector<Span> split_font_runs(std::string_view text, Color color) {
  std::vector<Span> spans;
  std::size_t i = 0;
  while (i < text.size()) {
    bool ascii = static_cast<unsigned char>(text[i]) < 0x80;
    std::size_t j = i + 1;
    while (j < text.size()) {
      auto c = static_cast<unsigned char>(text[j]);
      if (is_continuation(c)) {
        ++j;
        continue;
      }
      if ((c < 0x80) != ascii) break;
      ++j;
    }
    Span s(std::string(text.substr(i, j - i)));
    s.color = color;
    s.font = ascii ? Font::mono() : Font::named("Inter");
    spans.push_back(std::move(s));
    i = j;
  }
  return spans;
}

std::string truncate_chars(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0, i = 0;
  while (i < text.size()) {
    if (chars == max_chars) return std::string(text.substr(0, i)) + "\u2026";
    ++i;
    while (i < text.size() && is_continuation(static_cast<unsigned char>(text[i]))) ++i;
    ++chars;
  }
  return std::string(text);
}

}  // namespace veknative::ui
