// The settings window's shell (header, section list, status box, section header and the scrolled
// page).
#include "app/settings/view.hpp"

#include <algorithm>
#include <array>

#include "app/kit/view_parts.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/state.hpp"
#include "base/text_forms.hpp"
#include "model/session_model.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/settings.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Align;
using tk::Element;
using tk::Length;
using ui::IconKind;
using ui::UiTextKey;
namespace text_key = ui::text_key;

namespace settings_view {

std::string revision_text(double revision) { return base::number_text(revision); }

namespace {

struct SectionInfo {
  std::uint8_t number;
  IconKind icon;
  UiTextKey list, title, description;
};

// The eight sections in list order (Display before Config file).
constexpr std::array<SectionInfo, 8> kSections{{
    {0, IconKind::Sliders, text_key::GeneralSectionNav, text_key::GeneralSectionTitle,
     text_key::TuneAppearanceConversationDisplay},
    {1, IconKind::Cloud, text_key::CloudStorage, text_key::CloudStorage, text_key::BucketCredentialsAndHost},
    {2, IconKind::People, text_key::Collaboration, text_key::Collaboration, text_key::ShareProjectSoGuests},
    {3, IconKind::Sparkle, text_key::ModelsShared, text_key::ModelsShared, text_key::ChooseModelCurrentSession},
    {4, IconKind::Cube, text_key::BuiltInPlugins, text_key::PluginsSettings,
     text_key::InspectSettingsNamespacesExposed},
    {5, IconKind::People, text_key::AgentPresets, text_key::AgentPresets, text_key::AgentPresetsComposedByHostProfile},
    {7, IconKind::Monitor, text_key::Display, text_key::Display, text_key::TurnPCsScreenOff},
    {6, IconKind::File, text_key::ConfigFile, text_key::ConfigFile, text_key::EditRawJSONDocuments},
}};

const SectionInfo& section_info(std::uint8_t number) {
  for (const auto& s : kSections)
    if (s.number == number) return s;
  return kSections[0];
}

Element nav_item(const ui::Palette& p, IconKind icon, std::string text, bool selected, Message message) {
  Element content = tk::row({ui::icon(icon, 15, selected ? p.accent : p.faint),
                             label(std::move(text), 12.5f, selected ? p.text : p.muted).wrapping(tk::Wrapping::None)})
                        .spacing(9)
                        .padding({0, 10})
                        .height(Length::fill())
                        .align_items(Align::Centre);
  const ui::Palette pal = p;
  return tk::button(content)
      .width(Length::fill())
      .height(Length::fixed(36))
      .padding(0)
      .style([pal, selected](const tk::Theme&, tk::ButtonStatus st) {
        tk::ButtonStyle s;
        if (selected) {
          s.background = pal.accent.with_alpha(ui::kTintFillAlpha);
          s.border = tk::Border::rounded(ui::kControlRadius).with(pal.accent.with_alpha(0.28f), 1);
        } else {
          if (st == tk::ButtonStatus::Hovered) s.background = pal.hover;
          s.border = tk::Border::rounded(ui::kControlRadius);
        }
        s.text_color = selected ? pal.text : pal.muted;
        return s;
      })
      .on_press(root::M(std::move(message)));
}

Element status_box(const SettingsView& app, const ui::Palette& p, ui::UiLanguage language) {
  const auto& view = app.session_model.settings;
  tk::Color dot = p.faint;
  std::string first = root::T(language, text_key::LoadingConfiguration);
  std::string second = root::T(language, text_key::WaitingHost);
  if (view) {
    dot = view->writable ? p.green : p.amber;
    first = root::T(language, view->writable ? text_key::ConfigurationWritable : text_key::ConfigurationReadOnly);
    second = root::T(language, view->has_document ? text_key::ProfileDocumentPresent : text_key::UsingProfileDefaults);
  }
  tk::BoxStyle dot_style;
  dot_style.background = dot;
  dot_style.border = tk::Border::rounded(3);
  tk::BoxStyle box;
  box.background = p.sunken;
  box.border = tk::Border::rounded(ui::kPanelRadius);
  Element dot_el = tk::container(tk::space(Length::fixed(6), Length::fixed(6)))
                       .width(Length::fixed(6))
                       .height(Length::fixed(6))
                       .style(dot_style);
  return tk::container(tk::column({tk::row({dot_el, label(first, 10, p.muted)}).spacing(6).align_items(Align::Centre),
                                   label(second, 9.5f, p.faint).width(Length::fill())})
                           .spacing(4)
                           .width(Length::fill()))
      .width(Length::fill())
      .padding(10)
      .style(box);
}

Element page_for(const SettingsView& app, const ui::Palette& p, ui::UiLanguage language) {
  switch (app.settings.settings_section) {
    case 0: return general_page(app, p);
    case 1: return cloud_storage_page(app, p);
    case 2: return app.collab_page(p);
    case 3: return app.models_page(p);
    case 4: return plugins_page(app, p);
    case 5: return presets_page(app, p);
    case 6: return config_page(app, p);
    case 7: return display_page(app, p);
    default: {
      // Any other section has no page of its own yet.
      const auto& s = section_info(app.settings.settings_section);
      return section(p, root::T(language, s.title),
                     {notice(p, root::T(language, text_key::LoadingSettingsStatus), root::T(language, s.description))});
    }
  }
}

}  // namespace

bool dropdown_open(const SettingsSlice& settings) { return settings.settings_dropdown.has_value(); }

}  // namespace settings_view

tk::Element view_settings(const App& whole) {
  using namespace settings_view;
  const SettingsView app(whole);
  const auto& p = ui::palette_for(app.appearance == 1);
  const ui::UiLanguage language = app.ui_language;
  const std::uint8_t current = app.settings.settings_section;

  Element header =
      tk::container(
          tk::row(
              {tk::column({label(root::T(language, text_key::Settings), 18, p.text).font(tk::Font::named("Inter", 700)),
                           label(root::T(language, text_key::AppearanceConversationAndHost), 10.5f, p.faint)})
                   .spacing(3)
                   .width(Length::fill()),
               ui::icon_button(p, ui::icon(IconKind::Close, 15, p.muted), root::M(msg::SettingsClose()))})
              .spacing(12)
              .align_items(Align::Centre)
              .width(Length::fill()))
          .width(Length::fill())
          .padding({16, 18, 14, 24});

  tk::Flex list = tk::column().spacing(2).width(Length::fixed(196)).height(Length::fill()).padding({14, 10, 12, 12});
  for (const auto& s : kSections) {
    Message m = s.number == 6 ? msg::ConfigSectionOpen() : msg::SettingsSectionSelect(s.number);
    list.push(nav_item(p, s.icon, root::T(language, s.list), current == s.number, std::move(m)));
  }
  list.push(tk::vertical_space());
  list.push(status_box(app, p, language));

  const auto& info = section_info(current);
  tk::BoxStyle icon_box;
  icon_box.background = p.accent.with_alpha(ui::kSoftFillAlpha);
  icon_box.border = tk::Border::rounded(9).with(p.accent.with_alpha(ui::kSoftBorderAlpha), 1);
  Element section_header =
      tk::container(
          tk::row({tk::container(ui::icon(info.icon, 15, p.accent))
                       .width(Length::fixed(30))
                       .height(Length::fixed(30))
                       .center()
                       .style(icon_box),
                   tk::column({label(root::T(language, info.title), 15.5f, p.text).font(tk::Font::named("Inter", 700)),
                               label(root::T(language, info.description), 10.5f, p.faint)
                                   .width(Length::fill())
                                   .wrapping(tk::Wrapping::WordOrGlyph)})
                       .spacing(3)
                       .width(Length::fill())})
              .spacing(12)
              .align_items(Align::Centre)
              .width(Length::fill()))
          .width(Length::fill())
          .padding({14, 24, 10, 24});
  Element page =
      tk::container(
          tk::container(page_for(app, p, language)).width(Length::fill()).max_width(760).padding({4, 0, 16, 0}))
          .width(Length::fill())
          .padding({0, 24})
          .align_x(Align::Centre);
  Element right = tk::column({section_header,
                              tk::scrollable(page).id(kSettingsPageId).width(Length::fill()).height(Length::fill())})
                      .width(Length::fill())
                      .height(Length::fill());
  tk::BoxStyle vline;
  vline.background = p.divider;
  Element body = tk::row({list,
                          tk::container(tk::space(Length::fixed(1), Length::fill()))
                              .width(Length::fixed(1))
                              .height(Length::fill())
                              .style(vline),
                          right})
                     .width(Length::fill())
                     .height(Length::fill());

  tk::BoxStyle panel;
  panel.background = p.background;
  panel.border = tk::Border::rounded(16).with(p.border, 1);
  panel.shadow = tk::Shadow{tk::Color::black().with_alpha(0.58f), {0, 20}, 48};
  const float height = std::max(app.window_size.height - 76.0f, 360.0f);
  return tk::container(tk::column({header, ui::divider_h(p), body}).width(Length::fill()).height(Length::fill()))
      .width(Length::fill())
      .max_width(1040)
      .height(Length::fixed(height))
      .style(panel);
}

}  // namespace veknative::app
