#include "app/kit/form.hpp"

#include "app/kit/view_parts.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"

namespace veknative::app::form {

namespace tk = toolkit;
using tk::Align;
using tk::Element;
using tk::Length;

tk::Text label(std::string text, float size, tk::Color colour) {
  return std::move(tk::text(std::move(text)).size(size).line_height(1.3f).color(colour));
}

namespace {

tk::BoxStyle card_style(const ui::Palette& p, float radius) {
  tk::BoxStyle s;
  s.background = p.hover;
  s.border = tk::Border::rounded(radius).with(p.divider, 1);
  return s;
}

}  // namespace

Element inset_divider(const ui::Palette& p) {
  tk::BoxStyle line;
  line.background = p.divider;
  return tk::row({tk::space(Length::fixed(16), Length::fixed(1)),
                  tk::container(tk::space(Length::fill(), Length::fixed(1)))
                      .width(Length::fill())
                      .height(Length::fixed(1))
                      .style(line),
                  tk::space(Length::fixed(16), Length::fixed(1))})
      .width(Length::fill());
}

Element section(const ui::Palette& p, std::string title, std::vector<Element> rows) {
  tk::Flex list = tk::column().width(Length::fill());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) list.push(inset_divider(p));
    list.push(std::move(rows[i]));
  }
  Element head = tk::container(label(std::move(title), 11.5f, p.muted).font(tk::Font::named("Inter", 700)))
                     .width(Length::fill())
                     .padding({9, 16, 7, 16});
  return tk::container(tk::column({head, inset_divider(p), list}).width(Length::fill()))
      .width(Length::fill())
      .style(card_style(p, ui::kCardRadius));
}

Element row(const ui::Palette& p, std::string text, std::string description, Element control) {
  Element line = tk::row({label(std::move(text), 12.5f, p.text).wrapping(tk::Wrapping::None), tk::horizontal_space(),
                          std::move(control)})
                     .spacing(24)
                     .align_items(Align::Centre)
                     .width(Length::fill());
  Element desc =
      label(std::move(description), 10.5f, p.faint).width(Length::fill()).wrapping(tk::Wrapping::WordOrGlyph);
  return tk::container(tk::column({line, desc}).spacing(4).width(Length::fill()))
      .width(Length::fill())
      .padding({10, 16});
}

Element toggle(const ui::Palette& p, bool on, Message message) {
  tk::BoxStyle knob;
  knob.background = tk::Color::white();
  knob.border = tk::Border::rounded(9);
  Element dot = tk::container(tk::space(Length::fixed(18), Length::fixed(18)))
                    .width(Length::fixed(18))
                    .height(Length::fixed(18))
                    .style(knob);
  Element before = on ? tk::horizontal_space() : tk::space(Length::fixed(0), Length::fixed(0));
  Element after = on ? tk::space(Length::fixed(0), Length::fixed(0)) : tk::horizontal_space();
  const ui::Palette pal = p;
  return tk::button(tk::row({before, dot, after}).align_items(Align::Centre).width(Length::fill()))
      .width(Length::fixed(44))
      .height(Length::fixed(24))
      .padding(3)
      .style([pal, on](const tk::Theme&, tk::ButtonStatus) {
        tk::ButtonStyle s;
        // Off: the sunken track with its border, except in the light appearance, where the white
        // knob would vanish on it against a card; there the track is the border colour taken 28 %
        // toward the muted text, as the plugin switch's off track.
        const bool light = pal.sunken.luminance() > 0.5f;
        const tk::Color off = light ? tk::mix(pal.border, pal.muted, 0.28f) : pal.sunken;
        s.background = on ? pal.accent : off;
        s.border = tk::Border::rounded(12).with(on ? pal.accent : light ? off : pal.border, 1);
        s.text_color = pal.text;
        return s;
      })
      .on_press(root::M(std::move(message)));
}

Element notice(const ui::Palette& p, std::string title, std::string hint) {
  return tk::container(tk::column({label(std::move(title), 12, p.muted), label(std::move(hint), 10.5f, p.faint)})
                           .spacing(4)
                           .align_items(Align::Centre))
      .width(Length::fill())
      .padding({26, 16})
      .align_x(Align::Start);
}

// The dark label on the accent fill.
constexpr tk::Color kOnAccent = tk::Color::rgb8(27, 20, 7);

Element small_text_button(const ui::Palette& p, std::string text, Message message) {
  const ui::Palette pal = p;
  return tk::button(label(std::move(text), 11.5f, p.muted).wrapping(tk::Wrapping::None))
      .padding({5, 10})
      .style([pal](const tk::Theme&, tk::ButtonStatus st) {
        tk::ButtonStyle s;
        s.background = st == tk::ButtonStatus::Hovered ? pal.hover : pal.sunken;
        s.border = tk::Border::rounded(ui::kControlRadius).with(pal.border, 1);
        s.text_color = pal.muted;
        return s;
      })
      .on_press(root::M(std::move(message)));
}

// The accent gradient (plain while hovered or with gradients off) under the dark label.
Element primary_button(const ui::Palette& p, std::string text, Message message) {
  const ui::Palette pal = p;
  return tk::button(label(std::move(text), 11.5f, kOnAccent).wrapping(tk::Wrapping::None))
      .padding({6, 13})
      .style([pal](const tk::Theme&, tk::ButtonStatus st) {
        tk::ButtonStyle s;
        s.background = st == tk::ButtonStatus::Hovered ? tk::Background(pal.accent_light) : ui::accent_gradient(pal);
        s.border = tk::Border::rounded(ui::kControlRadius);
        s.text_color = kOnAccent;
        return s;
      })
      .on_press(root::M(std::move(message)));
}

Element form_button(const ui::Palette& p, std::string text, std::optional<Message> message, bool primary) {
  const bool enabled = message.has_value();
  const tk::Color colour = !enabled ? p.faint : primary ? kOnAccent : p.muted;
  auto b = tk::button(label(std::move(text), 11.5f, colour).wrapping(tk::Wrapping::None))
               .padding({6, 14})
               .style([pal = p, primary, enabled, colour](const tk::Theme&, tk::ButtonStatus status) {
                 tk::ButtonStyle s;
                 s.text_color = colour;
                 const bool hovered = status == tk::ButtonStatus::Hovered;
                 if (primary && enabled) {
                   s.background = hovered ? tk::Background(pal.accent_light) : ui::accent_gradient(pal);
                   s.border = tk::Border::rounded(ui::kControlRadius).with(tk::Color::transparent(), 1);
                 } else {
                   s.background = primary    ? pal.sunken
                                  : !enabled ? pal.sunken.with_alpha(ui::kDisabledAlpha)
                                  : hovered  ? pal.hover
                                             : pal.sunken;
                   s.border = tk::Border::rounded(ui::kControlRadius).with(pal.border, 1);
                 }
                 return s;
               });
  if (message) b.on_press(root::M(std::move(*message)));
  return b;
}

}  // namespace veknative::app::form
