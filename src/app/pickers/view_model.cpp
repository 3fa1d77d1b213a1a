// The model picker: the Host's catalogue by provider, the model in use and the default marked.
#include <algorithm>

#include "app/models/messages.hpp"
#include "app/pickers/messages.hpp"
#include "app/pickers/views.hpp"
#include "app/pickers/payloads.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/pickers.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"
#include "ui/text_keys/models.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Length;
using views::PickersView;
namespace K = ui::text_key;

namespace views {

float model_picker_list_height(const std::optional<model::ModelCatalog>& catalog) {
  if (!catalog) return 64;
  const float f = static_cast<float>(catalog->failures.size());
  float b = 0;
  if (catalog->groups.empty()) {
    b = 104 + 26 * f;
  } else {
    float m = 0;
    for (const auto& g : catalog->groups)
      for (const auto& model : g.models) m += model.description ? 61 : 48;
    b = 26 * f + 24 * static_cast<float>(catalog->groups.size()) + m + 4;
  }
  return std::min(std::max(b, 64.0f), 320.0f);
}

std::optional<std::pair<std::string, std::string>> current_model_pair(const PickersView& app) {
  const auto& sm = app.session_model;
  if (app.draft && app.draft->model) return std::pair{app.draft->model->first, app.draft->model->second};
  if (!app.draft && sm.selected_session_id) {
    if (auto sel = model::read_model_selection(sm, *sm.selected_session_id))
      return std::pair{sel->provider, sel->model};
  }
  if (sm.model_catalog) return std::pair{sm.model_catalog->default_.provider, sm.model_catalog->default_.model};
  return std::nullopt;
}

}  // namespace views

namespace {

tk::Element centred_block(const ui::Palette& p, float padding, std::vector<tk::Element> lines) {
  tk::Flex col = tk::column().spacing(3).align_items(tk::Align::Centre).width(Length::fill());
  for (auto& l : lines) col.push(std::move(l));
  (void)p;
  return tk::container(col).width(Length::fill()).padding(padding);
}

tk::Element model_row(const ui::Palette& p, ui::UiLanguage language, const model::ModelCatalogModel& m,
                      const std::string& provider, bool current, bool is_default) {
  tk::Flex info = tk::column().spacing(1).width(Length::fill());
  info.push(tk::text(m.name).size(12).line_height(1.3f).color(p.text));
  info.push(tk::text(m.id).size(9).line_height(1.3f).font(tk::Font::mono()).color(p.faint));
  if (m.description)
    info.push(tk::text(ui::truncate_chars(*m.description, 46)).size(9.5f).line_height(1.3f).color(p.faint));
  tk::Flex line = tk::row().spacing(8).align_items(tk::Align::Centre).width(Length::fill());
  line.push(views::dot(current ? p.accent : p.faint, 6, 3));
  line.push(info);
  if (is_default) {
    tk::BoxStyle pill;
    pill.border = tk::Border::rounded(ui::kPillRadius);
    pill.border.color = p.border;
    pill.border.width = 1;
    line.push(tk::container(
                  tk::text(std::string(ui::ui_text(language, K::Default))).size(8.5f).line_height(1.3f).color(p.faint))
                  .padding(tk::Padding(1, 5))
                  .style(pill));
  }
  if (current) line.push(ui::icon(ui::IconKind::Check, 12, p.accent));
  const ui::Palette pal = p;
  return tk::button(line)
      .width(Length::fill())
      .padding(tk::Padding(8, 10))
      .on_press(tk::Msg(msg::ModelSelect(ModelChoice{provider, m.id, std::nullopt})))
      .style([pal, current](const tk::Theme&, tk::ButtonStatus s) {
        tk::Background bg;
        if (current)
          bg = pal.accent.with_alpha(ui::kSoftFillAlpha);
        else if (s == tk::ButtonStatus::Hovered)
          bg = pal.sunken;
        return views::still_button(bg, pal.text, 8);
      });
}

}  // namespace

tk::Element view_model_picker(const PickersView& app) {
  const auto& p = ui::palette_for(app.appearance == 1);
  const ui::UiLanguage language = app.ui_language;
  const auto& catalog = app.session_model.model_catalog;

  // header
  tk::Element badge =
      tk::container(ui::icon(ui::IconKind::Sparkle, 13, p.accent))
          .width(Length::fixed(26))
          .height(Length::fixed(26))
          .align_x(tk::Align::Centre)
          .align_y(tk::Align::Centre)
          .style(ui::tint_box(p.accent, ui::kSoftFillAlpha, ui::kSoftBorderAlpha, 1, ui::kControlRadius));
  std::string_view subtitle = app.draft ? ui::ui_text(language, K::ChooseModelNewSessionPickers)
                                        : ui::ui_text(language, ui::text_key::SwitchModelSession);
  tk::Element titles =
      tk::column({tk::text(std::string(ui::ui_text(language, K::Model))).size(12.5f).line_height(1.3f).color(p.text),
                  tk::text(std::string(subtitle)).size(9.5f).line_height(1.3f).color(p.faint)})
          .spacing(2);
  tk::Element header =
      tk::container(tk::row({badge, titles}).spacing(9).align_items(tk::Align::Centre).width(Length::fill()))
          .width(Length::fill())
          .padding(tk::Padding(8, 10));

  // list
  tk::Flex list = tk::column().spacing(2).width(Length::fill());
  if (!catalog) {
    list.push(centred_block(
        p, 16,
        {tk::text(std::string(ui::ui_text(language, K::LoadingModelCatalog))).size(11).line_height(1.3f).color(p.muted),
         tk::text(std::string(ui::ui_text(language, ui::text_key::WaitingHost)))
             .size(9.5f)
             .line_height(1.3f)
             .color(p.faint)}));
  } else {
    if (catalog->groups.empty()) {
      std::vector<tk::Element> lines{tk::text(std::string(ui::ui_text(language, ui::text_key::NoRoutableModels)))
                                         .size(11)
                                         .line_height(1.3f)
                                         .color(p.muted),
                                     tk::text(std::string(ui::ui_text(language, K::ConfigureProviderInHost)))
                                         .size(9.5f)
                                         .line_height(1.3f)
                                         .color(p.faint)};
      if (!catalog->default_.model.empty()) {
        lines.push_back(tk::text(catalog->default_.provider + " / " + catalog->default_.model)
                            .size(9)
                            .line_height(1.3f)
                            .font(tk::Font::mono())
                            .color(p.faint));
      }
      list.push(centred_block(p, 14, std::move(lines)));
    } else {
      const auto current = views::current_model_pair(app);
      for (const auto& g : catalog->groups) {
        std::string head = g.name == g.id ? g.name : g.name + " · " + g.id;
        list.push(tk::container(tk::text(std::move(head)).size(9).line_height(1.3f).color(p.faint))
                      .width(Length::fill())
                      .padding(tk::Padding(5, 10, 2, 10)));
        for (const auto& m : g.models) {
          const bool is_current = current && current->first == g.id && current->second == m.id;
          const bool is_default = catalog->default_.provider == g.id && catalog->default_.model == m.id;
          list.push(model_row(p, language, m, g.id, is_current, is_default));
        }
      }
    }
    for (const auto& f : catalog->failures) {
      list.push(
          tk::container(
              tk::text(f.name + ": " + ui::truncate_chars(f.message, 48)).size(9.5f).line_height(1.3f).color(p.amber))
              .width(Length::fill())
              .padding(tk::Padding(4, 10)));
    }
  }
  tk::Element area = tk::scrollable(list)
                         .width(Length::fill())
                         .height(Length::fixed(views::model_picker_list_height(catalog)))
                         .bar_width(10)
                         .scroller_width(10)
                         .margin(0);

  // footer
  tk::Element footer_row = tk::row({ui::icon(ui::IconKind::Plus, 12, p.accent),
                                    tk::text(std::string(ui::ui_text(language, ui::text_key::AddModelPickers)))
                                        .size(11)
                                        .line_height(1.3f)
                                        .color(p.muted),
                                    tk::horizontal_space()})
                               .spacing(6)
                               .align_items(tk::Align::Centre)
                               .width(Length::fill());
  const ui::Palette pal = p;
  tk::Element footer =
      tk::button(footer_row)
          .width(Length::fill())
          .padding(tk::Padding(8, 10))
          .on_press(tk::Msg(msg::ModelFormOpen()))
          .style([pal](const tk::Theme&, tk::ButtonStatus s) {
            return views::still_button(s == tk::ButtonStatus::Hovered ? tk::Background(pal.sunken) : tk::Background{},
                                       pal.muted, 8);
          });

  tk::Element body = tk::column({header, ui::divider_h(p), area, ui::divider_h(p), footer}).width(Length::fill());
  return tk::container(body)
      .width(Length::fixed(380))
      .padding(5)
      .style(ui::panel_box(p.hover, p.border, 12, ui::DropShadow{0.5f, 10, 26}));
}

}  // namespace veknative::app
