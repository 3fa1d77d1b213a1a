// The plugins page of the apps surface: the add form, the built-in plugins' settings cards, the
// official and installed bundle rows, and the experimental catalogue.
#include <fmt/format.h>

#include "app/apps/bundles.hpp"
#include "app/apps/messages.hpp"
#include "app/apps/update.hpp"
#include "app/apps/view_parts.hpp"
#include "app/apps/view.hpp"
#include "app/core/translations.hpp"
#include "app/core/message_payloads.hpp"
#include "app/frame_state.hpp"
#include "app/kit/view_parts.hpp"
#include "model/session_model.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/pictures.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/apps.hpp"
#include "ui/text_keys/shared.hpp"

namespace veknative::app {

namespace tk = toolkit;
namespace K = ui::text_key;
using tk::Align;
using tk::Element;
using tk::Length;

namespace apps_view {

namespace {

tk::Color tone_colour(const ui::Palette& p, int tone) {
  switch (tone) {
    case 0: return p.blue;
    case 1: return p.teal;
    case 2: return p.violet;
    case 4: return p.green;
    default: return p.accent;
  }
}

}  // namespace

Element app_icon_tile(const ui::Palette& p, ui::IconKind kind, int tone) {
  const tk::Color c = tone_colour(p, tone);
  return tk::container(ui::icon(kind, 20, c))
      .width(Length::fixed(40))
      .height(Length::fixed(40))
      .align_x(Align::Centre)
      .align_y(Align::Centre)
      .style(ui::tint_box(c, 0.13f, 0.16f, 0.5f, 11));
}

Element status_notice(const AppsView& app, const ui::Palette& p, std::string text, bool is_error) {
  Element mark = is_error ? ui::icon(ui::IconKind::Info, 14, p.red) : spinner_icon(app, p.muted, 14);
  return tk::container(tk::row({mark, label(std::move(text), 11.5f, is_error ? p.red : p.muted).width(Length::fill())})
                           .spacing(8)
                           .align_items(Align::Centre)
                           .width(Length::fill()))
      .padding(tk::Padding(10, 12))
      .width(Length::fill())
      .style(is_error ? ui::fill_box(p.red, 10, 0.08f) : ui::fill_box(p.hover, 10, 0.7f));
}

// The secondary button's look: a ring with no fill, filled only under the pointer (a press
// keeps the ring alone).
tk::ButtonStyle outline_button_look(const ui::Palette& p, tk::ButtonStatus status) {
  tk::ButtonStyle s;
  if (status == tk::ButtonStatus::Hovered) s.background = p.hover;
  s.border = tk::Border::rounded(ui::kPillRadius).with(p.border, 1);
  s.text_color = p.muted;
  return s;
}

namespace {

Element outline_icon_button(const ui::Palette& p, std::string text, Element icon, Message m) {
  const ui::Palette pal = p;
  return tk::button(tk::row({std::move(icon), label(std::move(text), 12.5f, p.muted).wrapping(tk::Wrapping::None)})
                        .spacing(5)
                        .align_items(Align::Centre))
      .padding(tk::Padding(6, 12, 6, 11))
      .height(Length::fixed(32))
      .style([pal](const tk::Theme&, tk::ButtonStatus st) { return outline_button_look(pal, st); })
      .on_press(root::M(std::move(m)));
}

Element accent_icon_button(const ui::Palette& p, std::string text, ui::IconKind kind, std::optional<Message> m) {
  const tk::Color ink = tk::Color::rgb8(0x1B, 0x14, 0x07);
  const ui::Palette pal = p;
  auto b =
      tk::button(tk::row({ui::icon(kind, 12, ink), label(std::move(text), 12.5f, ink).wrapping(tk::Wrapping::None)})
                     .spacing(5)
                     .align_items(Align::Centre))
          .padding(tk::Padding(6, 13, 6, 12))
          .height(Length::fixed(32))
          .style([pal, ink](const tk::Theme&, tk::ButtonStatus st) {
            tk::ButtonStyle s;
            s.background = (st == tk::ButtonStatus::Hovered || ui::no_gradients()) ? tk::Background(pal.accent_light)
                                                                                   : ui::accent_gradient(pal);
            s.border = tk::Border::rounded(ui::kPillRadius);
            s.text_color = ink;
            return s;
          });
  if (m) b.on_press(root::M(std::move(*m)));
  return b;
}

}  // namespace

Element plugin_notice(const ui::Palette& p, ui::UiLanguage language, std::string text) {
  return tk::container(
             tk::row({ui::icon(ui::IconKind::Cube, 14, p.faint), label(std::move(text), 11.5f, p.faint),
                      tk::horizontal_space(),
                      outline_icon_button(p, T(language, K::RefreshApps), ui::icon(ui::IconKind::Refresh, 13, p.muted),
                                          msg::PluginsRefresh())})
                 .spacing(8)
                 .align_items(Align::Centre)
                 .width(Length::fill()))
      .padding(12)
      .width(Length::fill())
      .style(ui::fill_box(p.hover, 10, 0.5f));
}

Element plugin_group(const ui::Palette& p, std::string title, std::optional<Element> trailing,
                     std::vector<Element> cards) {
  tk::Flex col = tk::column().spacing(10).width(Length::fill());
  col.push(tk::row({label(std::move(title), 14, p.text).font(tk::Font::named("Inter", 600)), tk::horizontal_space(),
                    trailing ? std::move(*trailing) : tk::container(tk::column()).width(Length::fixed(0))})
               .align_items(Align::Centre)
               .width(Length::fill()));
  for (auto& c : cards) col.push(std::move(c));
  return col;
}

}  // namespace apps_view

namespace {

using namespace apps_view;
using namespace apps;

struct BuiltinRow {
  std::initializer_list<std::string_view> candidates;
  ui::IconKind icon;
  int tone;
  ui::UiTextKey title, description;
};

const BuiltinRow kBuiltins[] = {
    {{"subagent"}, ui::IconKind::People, 0, K::SubagentPlugins, K::SetSubagentRecursionDepth},
    {{"web-search-norvale", "web-norvale-api"}, ui::IconKind::Search, 1, K::WebSearch, K::SetUpNorvaleSearch},
    {{"agent-loop"}, ui::IconKind::CircleArrow, 2, K::AgentLoop, K::ControlHowAgentDispatches},
    {{"bash-sandbox", "pwsh-sandbox"}, ui::IconKind::Terminal, 3, K::Terminal, K::LimitHowLongEach},
};

Element badge(std::string text, tk::Color c) {
  return tk::container(label(std::move(text), 9.5f, c).wrapping(tk::Wrapping::None))
      .padding(tk::Padding(1, 6))
      .style(ui::fill_box(c, ui::kPillRadius, 0.14f));
}

Element bundle_toggle(const ui::Palette& p, const vek::wire::BundleInfo& b, bool allowed) {
  const bool on = b.enabled;
  const tk::Color knob = (on ? p.background : p.muted).scale_alpha(allowed ? 1.0f : ui::kDisabledAlpha);
  Element knob_box =
      tk::container(tk::column()).width(Length::fixed(16)).height(Length::fixed(16)).style(ui::fill_box(knob, 8));
  tk::Flex row = tk::row().width(Length::fill());
  if (on) {
    row.push(tk::horizontal_space());
    row.push(std::move(knob_box));
  } else {
    row.push(std::move(knob_box));
    row.push(tk::horizontal_space());
  }
  const ui::Palette pal = p;
  auto button =
      tk::button(row)
          .padding(2)
          .width(Length::fixed(36))
          .height(Length::fixed(20))
          .style([pal, on, allowed](const tk::Theme&, tk::ButtonStatus st) {
            tk::Color track =
                on ? pal.text : tk::mix(pal.border, pal.muted, st == tk::ButtonStatus::Hovered ? 0.45f : 0.28f);
            if (!allowed) track = track.with_alpha(0.5f);
            tk::ButtonStyle s;
            s.background = track;
            s.border = tk::Border::rounded(ui::kPillRadius);
            return s;
          });
  if (allowed) button.on_press(root::M(msg::PluginEnabledSet(PluginToggle{b.name, !b.enabled})));
  return button;
}

Element bundle_row(const AppsView& app, const ui::Palette& p, ui::UiLanguage language, const vek::wire::BundleInfo& b) {
  const char* code = language == ui::UiLanguage::Chinese ? "zh" : "en";
  std::string title = localized_meta_text(app.translations, b.name, "meta.title").value_or(bundle_title(b, code));
  std::string description =
      localized_meta_text(app.translations, b.name, "meta.description").value_or(bundle_description(b, code));
  tk::Flex title_row =
      tk::row({label(std::move(title), 14, p.text).wrapping(tk::Wrapping::None)}).spacing(8).align_items(Align::Centre);
  if (is_experimental_bundle(b.name)) title_row.push(badge(T(language, K::Experimental), p.blue));
  const bool missing = b.availability == "missing";
  if (missing) title_row.push(badge(T(language, K::NotInstalledApps), p.faint));
  tk::Flex text = tk::column({title_row}).spacing(3).width(Length::fill());
  if (!description.empty()) {
    // About 770 px of 12 px text: the estimate the row cuts at.
    text.push(label(ui::truncate_chars(description, 130), 12, p.faint)
                  .width(Length::fill())
                  .wrapping(tk::Wrapping::WordOrGlyph));
  }
  const bool busy = app.plugin_panel.bundle_in_flight == b.name;
  Element control = busy ? tk::container(spinner_icon(app, p.faint, 15))
                               .width(Length::fixed(36))
                               .height(Length::fixed(20))
                               .align_x(Align::Centre)
                               .align_y(Align::Centre)
                         : bundle_toggle(p, b, !(missing && !b.install_target));
  return tk::container(tk::row({app_icon_tile(p, bundle_icon(b.name), bundle_tone(b.name)), text, control})
                           .spacing(12)
                           .align_items(Align::Centre)
                           .width(Length::fill()))
      .padding(8)
      .width(Length::fill());
}

Element builtin_card(const ui::Palette& p, ui::UiLanguage language, const BuiltinRow& row, std::string ns) {
  const tk::Color hover = p.hover;
  Element content =
      tk::row({app_icon_tile(p, row.icon, row.tone),
               tk::column({label(T(language, row.title), 14, p.text), label(T(language, row.description), 12, p.faint)})
                   .spacing(2)})
          .spacing(12)
          .align_items(Align::Centre)
          .width(Length::fill());
  return tk::button(content)
      .padding(8)
      .width(Length::fill())
      .style([hover](const tk::Theme&, tk::ButtonStatus st) {
        tk::ButtonStyle s;
        if (st == tk::ButtonStatus::Hovered) s.background = hover.scale_alpha(0.75f);
        if (st == tk::ButtonStatus::Pressed) s.background = hover;
        s.border = tk::Border::rounded(12);
        return s;
      })
      .on_press(root::M(msg::PluginSettingsOpen(std::move(ns))));
}

Element header(const AppsView& app, const ui::Palette& p, ui::UiLanguage language, bool experimental, bool loading) {
  const tk::Color hover = p.hover, muted = p.muted;
  Element back = tk::button(ui::icon(ui::IconKind::ChevronLeft, 16, p.muted))
                     .padding(4)
                     .width(Length::fixed(28))
                     .height(Length::fixed(28))
                     .style([hover, muted](const tk::Theme&, tk::ButtonStatus st) {
                       return ui::ghost_button(ui::GhostLook{muted, hover, std::nullopt, 8}, st);
                     })
                     .on_press(root::M(experimental ? msg::ExperimentalPluginsHide() : msg::AppsClose()));
  Element title = tk::column(
      {tk::row(
           {label(T(language, experimental ? K::ExperimentalPlugins : K::Plugins), 21, p.text)
                .font(tk::Font::named("Inter", 700)),
            tk::tooltip(ui::icon(ui::IconKind::Info, 12, p.faint),
                        tk::container(label(T(language, K::ConfigureOfficialPluginsAnd), 10, p.muted)).max_width(300),
                        tk::TooltipPosition::Bottom)
                .padding(7)
                .style([box = ui::panel_box(p.surface, p.border, 8)](const tk::Theme&) { return box; })})
           .spacing(6)
           .align_items(Align::Centre),
       label(T(language, experimental ? K::EveryOptionalBundleHost : K::InstallEnableAndConfigure), 12.5f, p.muted)});
  tk::Flex row =
      tk::row({back, title, tk::horizontal_space()}).spacing(10).align_items(Align::Centre).width(Length::fill());
  if (!experimental) {
    row.push(
        outline_icon_button(p, T(language, K::RefreshApps),
                            loading ? spinner_icon(app, p.muted, 13) : ui::icon(ui::IconKind::Refresh, 13, p.muted),
                            msg::PluginsRefresh()));
    row.push(accent_icon_button(p, T(language, K::AddPlugin), ui::IconKind::Plus, msg::PluginAddToggle()));
  }
  return row;
}

Element add_form(const AppsView& app, const ui::Palette& p, ui::UiLanguage language) {
  const auto& panel = app.plugin_panel;
  tk::Flex col = tk::column().spacing(10).width(Length::fill());
  col.push(tk::row({ui::icon(ui::IconKind::Download, 15, p.accent), label(T(language, K::AddPlugin), 14, p.text),
                    tk::horizontal_space(),
                    ui::icon_button(p, ui::icon(ui::IconKind::Close, 13, p.muted), root::M(msg::PluginAddToggle()))})
               .spacing(8)
               .align_items(Align::Centre)
               .width(Length::fill()));
  col.push(label(T(language, K::EnterNpmPackageName), 11.5f, p.faint).width(Length::fill()));
  Element field = tk::text_input(T(language, K::VekPluginNameOr), panel.install_spec)
                      .id(apps::kPluginAddInput)
                      .size(12)
                      .padding(8)
                      .width(Length::fill())
                      .style([pal = p](const tk::Theme&, tk::InputStatus) {
                        return ui::framed_editor_style(pal.sunken, pal.border, pal.text, pal.faint, pal.accent, true,
                                                       ui::kControlRadius);
                      })
                      .on_input([](std::string t) { return root::M(msg::PluginAddEdited(std::move(t))); })
                      .on_submit(root::M(msg::PluginInstall()));
  col.push(
      tk::row({field, accent_icon_button(p, T(language, K::Install), ui::IconKind::Download, msg::PluginInstall())})
          .spacing(8)
          .align_items(Align::Centre)
          .width(Length::fill()));
  if (panel.install_error) col.push(label(panel.install_error->render(language), 10.5f, p.red));
  return tk::container(col)
      .padding(14)
      .width(Length::fill())
      .style(ui::panel_box(p.surface, p.border, ui::kCardRadius));
}

}  // namespace

Element view_plugins_page(const AppsView& app, const ui::Palette& p, ui::UiLanguage language) {
  const auto& bundles = app.session_model.plugins;
  const bool loading = app.plugins_requested && !bundles;
  const bool experimental = app.experimental_plugins_shown;
  tk::Flex content = tk::column().spacing(experimental ? 18 : 34).width(Length::fill());
  auto absent_notice = [&] {
    content.push(loading ? status_notice(app, p, T(language, K::LoadingPlugins), false)
                         : plugin_notice(p, language, T(language, K::PluginInventoryNotAvailable)));
  };
  if (experimental) {
    if (!bundles) {
      absent_notice();
    } else {
      BundleLists lists = plugin_bundle_lists(*bundles);
      if (lists.official.empty())
        content.push(plugin_notice(p, language, T(language, K::NoExperimentalPluginsAvailable)));
      tk::Flex rows = tk::column().spacing(10).width(Length::fill());
      for (const auto* b : lists.official) rows.push(bundle_row(app, p, language, *b));
      if (!lists.official.empty()) content.push(rows);
    }
  } else {
    const auto& panel = app.plugin_panel;
    if (app.plugin_add_open) content.push(add_form(app, p, language));
    if (panel.installing) content.push(status_notice(app, p, T(language, K::InstallingPluginListRefreshes), false));
    if (app.plugin_panel.error) content.push(status_notice(app, p, app.plugin_panel.error->render(language), true));
    std::vector<Element> cards;
    const auto& describe = app.session_model.settings;
    for (const auto& row : kBuiltins) {
      std::optional<std::string> taken;
      for (auto name : row.candidates) {
        if (!describe) {
          taken = std::string(name);
          break;
        }
        for (const auto& ns : describe->namespaces)
          if (ns.ns == name) taken = std::string(name);
        if (taken) break;
      }
      if (taken) cards.push_back(builtin_card(p, language, row, *taken));
    }
    const bool any_card = !cards.empty();
    if (any_card) content.push(plugin_group(p, T(language, K::BuiltInPluginSettings), std::nullopt, std::move(cards)));
    if (!bundles) {
      absent_notice();
    } else {
      BundleLists lists = plugin_bundle_lists(*bundles);
      if (!lists.shown_official.empty() || lists.more) {
        std::vector<Element> rows;
        for (const auto* b : lists.shown_official) rows.push_back(bundle_row(app, p, language, *b));
        std::optional<Element> more;
        if (lists.more) {
          const ui::Palette pal = p;
          more = tk::button(tk::row({label(T(language, K::MoreApps), 12.5f, p.muted),
                                     ui::icon(ui::IconKind::ChevronRight, 12, p.faint)})
                                .spacing(2)
                                .align_items(Align::Centre))
                     .padding(tk::Padding(2, 2, 2, 6))
                     .style([pal](const tk::Theme&, tk::ButtonStatus st) {
                       tk::ButtonStyle s;
                       s.text_color = st == tk::ButtonStatus::Hovered ? pal.text : pal.muted;
                       return s;
                     })
                     .on_press(root::M(msg::ExperimentalPluginsShow()));
        }
        content.push(plugin_group(p, T(language, K::ExperimentalPlugins), std::move(more), std::move(rows)));
      }
      if (!lists.others.empty()) {
        std::vector<Element> rows;
        for (const auto* b : lists.others) rows.push_back(bundle_row(app, p, language, *b));
        content.push(plugin_group(p, T(language, K::InstalledPlugins), std::nullopt, std::move(rows)));
      }
      if (lists.others.empty() && lists.official.empty() && !any_card)
        content.push(plugin_notice(p, language, T(language, K::HostProfileReportsNo)));
    }
  }
  return scroll_column(
      tk::column({header(app, p, language, experimental, loading), content}).spacing(26).width(Length::fill()), 24, 28);
}

}  // namespace veknative::app
