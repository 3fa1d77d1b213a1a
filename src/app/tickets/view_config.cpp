// The configuration centre: the layer chooser with its scope inputs, the save notice, and one
// card per group with its items, their layer tags and the editor of the item being changed.
#include <string>

#include <fmt/format.h>

#include "app/kit/hub_parts.hpp"
#include "app/tickets/messages.hpp"
#include "app/tickets/views.hpp"
#include "base/text.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/setup.hpp"
#include "ui/text_keys/tickets.hpp"
#include "app/tickets/texts.hpp"

namespace veknative::app::tickets_feature {

namespace tk = toolkit;
using tk::Align;
using tk::Element;
using tk::Length;
using ConfigKind = ConfigCentreMessage::Kind;

namespace {

tk::Msg config_msg(ConfigKind kind, std::string text = {}, ConfigLayer layer = ConfigLayer::Global) {
  ConfigCentreMessage m;
  m.kind = kind;
  m.text = std::move(text);
  m.layer = layer;
  return tk::Msg(msg::TicketsConfigCentre(std::move(m)));
}

// The loading, error and empty states: the text at the top left under an empty 40 px.
Element config_status_block(std::string text, const ui::Palette& p) {
  return tk::container(hub::hub_card(std::move(text), p, Align::Start)).width(Length::fill()).height(Length::fill());
}

Element small(std::string text, float size, tk::Color c) {
  return tk::text(std::move(text)).size(size).line_height(kLine).color(c);
}

tk::ButtonStyle style_of(tk::Background bg, tk::Color text, tk::Color border, float radius) {
  tk::ButtonStyle s;
  s.background = std::move(bg);
  s.text_color = text;
  s.border = tk::Border::rounded(radius);
  s.border.color = border;
  s.border.width = 1;
  return s;
}

// A button filled with `fill` when chosen, else on `idle` (the hover surface while hovered).
Element choice(std::string label, bool chosen, tk::Color fill, tk::Color idle_text, tk::Color idle, tk::Color border,
               tk::Msg m, const ui::Palette& p) {
  const tk::Color chosen_text = ui::readable_text_color(fill, p);
  const tk::Color hover = p.hover;
  return tk::button(small(std::move(label), 11, chosen ? chosen_text : idle_text))
      .padding(tk::Padding(4, 10))
      .on_press(std::move(m))
      .style([=](const tk::Theme&, tk::ButtonStatus s) {
        if (chosen) return style_of(fill, chosen_text, fill, 6);
        bool active = s == tk::ButtonStatus::Hovered || s == tk::ButtonStatus::Pressed;
        return style_of(active ? hover : idle, idle_text, border, 6);
      });
}

Element card(Element content, tk::Color bg, const ui::Palette& p) {
  tk::BoxStyle box;
  box.background = bg;
  box.border = tk::Border::rounded(ui::kPanelRadius);
  box.border.color = p.divider;
  box.border.width = 1;
  return tk::container(std::move(content)).width(Length::fill()).padding(tk::Padding(10, 12)).style(box);
}

Element scope_input(std::string placeholder, const std::string& value, ConfigKind kind, float width) {
  return tk::text_input(std::move(placeholder), value)
      .size(11)
      .width(Length::fixed(width))
      .on_input([kind](std::string t) { return config_msg(kind, std::move(t)); });
}

Element header(const ConfigCentreState& c, const ui::Palette& p, ui::UiLanguage language) {
  namespace key = ui::text_key;
  static constexpr ui::UiTextKey kLayers[] = {key::LayerGlobal, key::LayerProduct, key::LayerRepository,
                                              key::LayerEnvironment};
  tk::Flex chooser =
      tk::row({small(ticket_text(language, ui::text_key::Scope), 11, p.muted)}).spacing(8).align_items(Align::Centre);
  for (int i = 0; i < 4; ++i) {
    auto layer = ConfigLayer(i);
    chooser.push(choice(ticket_text(language, kLayers[i]), c.layer == layer, p.accent, p.text, p.sunken, p.border,
                        config_msg(ConfigKind::LayerPicked, {}, layer), p));
  }
  Element scope = [&]() -> Element {
    switch (c.layer) {
      case ConfigLayer::Global:
        return small(ticket_text(language, ui::text_key::GlobalAppliesEveryProduct), 10.5f, p.faint);
      case ConfigLayer::Product:
        return scope_input(ticket_text(language, ui::text_key::EGProdVek), c.product_scope,
                           ConfigKind::ProductScopeChanged, 200);
      case ConfigLayer::Repo:
        return tk::row({scope_input(ticket_text(language, ui::text_key::Product), c.product_scope,
                                    ConfigKind::ProductScopeChanged, 150),
                        scope_input(ticket_text(language, ui::text_key::Repository), c.repo_scope,
                                    ConfigKind::RepoScopeChanged, 150)})
            .spacing(8);
      case ConfigLayer::Env:
        return scope_input(ticket_text(language, ui::text_key::EGProd), c.env_scope, ConfigKind::EnvScopeChanged, 180);
    }
    return tk::space(Length::fixed(1), Length::fixed(1));
  }();
  return card(tk::column({chooser, scope}).spacing(8).width(Length::fill()), p.hover, p);
}

struct Tag {
  ui::UiTextKey text;
  tk::Color color;
};

Tag layer_tag(const std::string& source, const ui::Palette& p) {
  if (source == "global") return {ui::text_key::GlobalTickets, p.amber};
  if (source == "product") return {ui::text_key::ProductTickets, p.accent};
  if (source == "repo") return {ui::text_key::Repo, p.blue};
  if (source == "env") return {ui::text_key::Env, p.violet};
  return {ui::text_key::DefaultTickets, p.faint};
}

Element editor(const ConfigCentreState& c, const tickets::ConfigItem& item, const ui::Palette& p,
               ui::UiLanguage language) {
  if (item.kind == "bool") {
    const std::string chosen = base::ascii_lower(base::trim_unicode(c.edit_text));
    return tk::row({choice(ticket_text(language, ui::text_key::ConfigSwitchOn), chosen == "true", p.green, p.green,
                           p.hover, p.divider, config_msg(ConfigKind::EditTextChanged, "true"), p),
                    choice(ticket_text(language, ui::text_key::OffShared), chosen == "false", p.muted, p.muted, p.hover,
                           p.divider, config_msg(ConfigKind::EditTextChanged, "false"), p),
                    tk::horizontal_space()})
        .spacing(6)
        .align_items(Align::Centre)
        .width(Length::fill());
  }
  std::string placeholder = item.kind == "int"    ? ticket_text(language, ui::text_key::Integer)
                            : item.kind == "list" ? ticket_text(language, ui::text_key::CommaSeparated)
                                                  : "";
  return tk::text_input(std::move(placeholder), c.edit_text).size(12).width(Length::fill()).on_input([](std::string t) {
    return config_msg(ConfigKind::EditTextChanged, std::move(t));
  });
}

Element item_block(const ConfigCentreState& c, const tickets::ConfigItem& item, const ui::Palette& p,
                   ui::UiLanguage language) {
  const bool editing = c.editing_key && *c.editing_key == item.key;
  tk::Flex row =
      tk::row({tk::container(small(language == ui::UiLanguage::Chinese ? item.label : item.label_en, 12, p.text))
                   .width(Length::fixed(190))})
          .spacing(8)
          .align_items(Align::Centre)
          .width(Length::fill());
  if (editing)
    row.push(editor(c, item, p, language));
  else
    row.push(tk::container(small(item.value, 12, p.muted)).width(Length::fill()));
  Tag tag = layer_tag(item.source, p);
  row.push(small(ticket_text(language, tag.text), 10, tag.color));
  if (item.four_eyes) row.push(small(ticket_text(language, ui::text_key::Review), 10, p.amber));
  if (item.writable) {
    if (editing) {
      const tk::Color ink = ui::readable_text_color(p.accent, p), accent = p.accent;
      row.push(tk::button(small(ticket_text(language, ui::text_key::Save), 11, ink))
                   .padding(tk::Padding(4, 10))
                   .on_press(config_msg(ConfigKind::SaveEdit))
                   .style([accent, ink](const tk::Theme&, tk::ButtonStatus) {
                     tk::ButtonStyle s;
                     s.background = accent;
                     s.text_color = ink;
                     s.border = tk::Border::rounded(6);
                     return s;
                   }));
    } else {
      const tk::Color hover = p.hover, divider = p.divider, muted = p.muted;
      row.push(tk::button(small(ticket_text(language, ui::text_key::Edit), 11, muted))
                   .padding(tk::Padding(4, 10))
                   .on_press(config_msg(ConfigKind::StartEdit, item.key))
                   .style([hover, divider, muted](const tk::Theme&, tk::ButtonStatus s) {
                     bool active = s == tk::ButtonStatus::Hovered || s == tk::ButtonStatus::Pressed;
                     return style_of(active ? tk::Background(hover) : tk::Background(), muted, divider, 6);
                   }));
    }
  }
  return tk::column({row, small(item.note, 10, p.faint)}).spacing(3).width(Length::fill());
}

}  // namespace

Element view_tickets_config(const ConfigCentreState& c, bool light, ui::UiLanguage language) {
  const ui::Palette& p = ui::palette_for(light);
  if (c.loading && !c.snapshot) return config_status_block(ticket_text(language, ui::text_key::TicketsLoading), p);
  if (c.error_text) return config_status_block(c.error_text->render(language), p);
  if (!c.snapshot) return config_status_block(ticket_text(language, ui::text_key::NoConfiguration), p);
  tk::Flex page = tk::column({header(c, p, language)}).spacing(12).width(Length::fill());
  if (c.notice) page.push(small(c.notice->render(language), 12, p.green));
  for (const auto& g : c.snapshot->groups) {
    tk::Flex col =
        tk::column({small(fmt::format("{} · {}", g.id, language == ui::UiLanguage::Chinese ? g.label : g.label_en), 13,
                          p.text)})
            .spacing(10)
            .width(Length::fill());
    for (const auto& item : c.snapshot->items)
      if (item.group == g.id) col.push(item_block(c, item, p, language));
    page.push(card(col, p.surface, p));
  }
  // Room on the right for the scroll bar.
  return tk::scrollable(tk::container(page).width(Length::fill()).padding(tk::Padding(0, 14, 0, 0)))
      .width(Length::fill())
      .height(Length::fill());
}

}  // namespace veknative::app::tickets_feature
