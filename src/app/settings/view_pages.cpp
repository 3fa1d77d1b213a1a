// The Display, Agent presets, Built-in plugins and Config file pages of the settings window. The
// Config file page draws the chosen namespace's typed fields (a switch for a yes/no field, a pick
// list for a choice, a text input otherwise) with their Save above the raw JSON document.
#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "app/core/ui_prefs.hpp"
#include "app/kit/view_parts.hpp"
#include "app/phone_preview/messages.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/state.hpp"
#include "app/settings/update.hpp"
#include "app/settings/view.hpp"
#include "app/settings/payloads.hpp"
#include "base/text_forms.hpp"
#include "model/session_model.hpp"
#include "toolkit/text/text_editor.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/settings.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"
#include "vek/wire/records/settings.hpp"

namespace veknative::app::settings_view {

namespace tk = toolkit;
using tk::Align;
using tk::Element;
using tk::Length;
using ui::IconKind;
using ui::UiTextKey;
namespace text_key = ui::text_key;
using root::T;

namespace {

Element faint_line(const ui::Palette& p, std::string text, float size, tk::Padding padding) {
  return tk::container(label(std::move(text), size, p.faint).width(Length::fill()).wrapping(tk::Wrapping::WordOrGlyph))
      .width(Length::fill())
      .padding(padding);
}

std::string replace_detail(std::string text, const std::string& detail) {
  const std::string placeholder = "{detail}";
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + detail.size()))
    text.replace(at, placeholder.size(), detail);
  return text;
}

const vek::wire::SettingsNamespaceView* selected_namespace(const SettingsView& app) {
  const auto& id = app.settings.selected_namespace;
  return id ? settings::find_namespace(app.session_model, *id) : nullptr;
}

tk::BoxStyle card_style(const ui::Palette& p) {
  tk::BoxStyle s;
  s.background = p.hover;
  s.border = tk::Border::rounded(ui::kCardRadius).with(p.divider, 1);
  return s;
}

}  // namespace

float config_editor_height(float window_height) { return std::min(std::max(window_height - 440.0f, 220.0f), 460.0f); }

Element display_page(const SettingsView& app, const ui::Palette& p) {
  const ui::UiLanguage language = app.ui_language;
  const auto& config = app.display_config;
  const auto& power = app.display_power;

  std::vector<Element> pc;
  pc.push_back(row(p, T(language, text_key::ScreenOff), T(language, text_key::TurnPCsPanelOff),
                   toggle(p, config.off, msg::DisplayPowerToggle(0))));
  pc.push_back(row(p, T(language, text_key::KeepScreenOn), T(language, text_key::StopDisplayFromBlanking),
                   toggle(p, config.keep_awake, msg::DisplayPowerToggle(1))));
  if (const auto& report = power.last_report) {
    const bool failed =
        report->method == platform::DisplayMethod::Unsupported || report->method == platform::DisplayMethod::Failed;
    std::string text;
    if (report->mode == platform::DisplayMode::Off || report->mode == platform::DisplayMode::Awake) {
      text = failed ? replace_detail(T(language, text_key::DisplayActionFailedDetail), report->detail)
                    : T(language, report->mode == platform::DisplayMode::Off ? text_key::ScreenOffEnabledSystem
                                                                             : text_key::ScreenSleepBlockedSo);
    } else {
      text = T(language, text_key::DisplayFollowingSystemsOwn);
    }
    pc.push_back(faint_line(p, std::move(text), 10.5f, {4, 16, 10, 16}));
  }

  const std::uint8_t level = app.prefs.keep_awake_mode;
  std::vector<Element> system;
  system.push_back(row(p, T(language, text_key::PreventSystemSleep), T(language, text_key::HoldPowerAssertionWhile),
                       toggle(p, level != 0, msg::KeepAwakeModeSet(level == 0 ? 1 : 0))));
  system.push_back(row(p, T(language, text_key::KeepSystemAwakeWhen), T(language, text_key::AlsoHoldAssertionWithout),
                       toggle(p, level == 2, msg::KeepAwakeModeSet(level == 2 ? 1 : 2))));
  const auto& outcome = app.keep_awake_report;
  tk::Flex status = tk::column({label(T(language, outcome && outcome->active ? text_key::SystemSleepBlocked
                                                                             : text_key::SystemSleepFollowsOS),
                                      10.5f, p.faint)})
                        .spacing(2)
                        .width(Length::fill());
  if (outcome && outcome->failed)
    status.push(label(replace_detail(T(language, text_key::SystemSleepActionFailed), outcome->detail), 10, p.faint)
                    .width(Length::fill())
                    .wrapping(tk::Wrapping::WordOrGlyph));
  system.push_back(tk::container(status).width(Length::fill()).padding({4, 16, 10, 16}));

  std::vector<Element> phone;
  phone.push_back(row(p, T(language, text_key::AllowPhoneControlScreen), T(language, text_key::OffByDefaultWhile),
                      toggle(p, config.phone_control, msg::DisplayPowerToggle(2))));
  phone.push_back(row(p, T(language, text_key::LightScreenWhenPhone), T(language, text_key::WhenPhoneStopsWatching),
                      toggle(p, config.restore_on_leave, msg::DisplayPowerToggle(3))));
  if (power.refused) phone.push_back(faint_line(p, T(language, text_key::PhoneAskedChangePC), 10, {0, 16, 10, 16}));

  return tk::column({section(p, T(language, text_key::PC), std::move(pc)),
                     section(p, T(language, text_key::SystemPower), std::move(system)),
                     section(p, T(language, text_key::FromPhone), std::move(phone))})
      .spacing(10)
      .width(Length::fill());
}

Element presets_page(const SettingsView& app, const ui::Palette& p) {
  const ui::UiLanguage language = app.ui_language;
  std::vector<Element> rows;
  rows.push_back(tk::container(label(T(language, text_key::AgentPresetsComposedByHostProfileSwitching), 11, p.muted)
                                   .width(Length::fill())
                                   .wrapping(tk::Wrapping::WordOrGlyph))
                     .width(Length::fill())
                     .padding({14, 16}));
  rows.push_back(row(p, T(language, text_key::PresetConfiguration), T(language, text_key::EditAgentPresetsIn),
                     small_text_button(p, T(language, text_key::Open), msg::ConfigSectionOpen())));
  rows.push_back(row(p, T(language, text_key::BuiltInPlugins), T(language, text_key::InspectSettingsNamespacesProvided),
                     small_text_button(p, T(language, text_key::View), msg::SettingsSectionSelect(4))));
  return tk::column({section(p, T(language, text_key::HostManaged), std::move(rows)),
                     label(T(language, text_key::PresetChangesDoNot), 10, p.faint)
                         .width(Length::fill())
                         .wrapping(tk::Wrapping::WordOrGlyph)})
      .spacing(10)
      .width(Length::fill());
}

Element plugins_page(const SettingsView& app, const ui::Palette& p) {
  const ui::UiLanguage language = app.ui_language;
  const auto& view = app.session_model.settings;
  std::vector<Element> rows;
  if (!view) {
    rows.push_back(notice(p, T(language, text_key::LoadingSettingsStatus), T(language, text_key::WaitingHost)));
  } else if (view->namespaces.empty()) {
    rows.push_back(notice(p, T(language, text_key::NoSettingsNamespaces), T(language, text_key::HostProfileExposesNo)));
  } else {
    const std::string access = T(language, view->writable ? text_key::Writable : text_key::ReadOnlyGuestRoom);
    const ui::Palette pal = p;
    for (const auto& ns : view->namespaces) {
      const bool selected = app.settings.selected_namespace && *app.settings.selected_namespace == ns.ns;
      const tk::Color icon_colour = selected ? p.accent : p.faint;
      Element content =
          tk::row({ui::icon(IconKind::Cube, 14, icon_colour),
                   tk::column({label(ns.ns, 12, p.text),
                               label(fmt::format("{} · {}", ns.applies, access), 9.5f, p.faint).font(tk::Font::mono())})
                       .spacing(2)
                       .width(Length::fill()),
                   selected ? ui::icon(IconKind::Check, 13, icon_colour)
                            : ui::icon(IconKind::ChevronRight, 12, icon_colour)})
              .spacing(10)
              .padding({11, 16})
              .align_items(Align::Centre)
              .width(Length::fill());
      rows.push_back(tk::button(content)
                         .width(Length::fill())
                         .padding(0)
                         .style([pal, selected](const tk::Theme&, tk::ButtonStatus st) {
                           tk::ButtonStyle s;
                           if (selected)
                             s.background = pal.accent.with_alpha(0.09f);
                           else if (st == tk::ButtonStatus::Hovered)
                             s.background = pal.sunken.with_alpha(0.55f);
                           s.text_color = pal.text;
                           return s;
                         })
                         .on_press(root::M(msg::NamespaceSelect(ns.ns))));
    }
  }
  return tk::column({section(p, T(language, text_key::SettingsNamespaces), std::move(rows)),
                     label(T(language, text_key::SelectNamespaceEditRaw), 10, p.faint)
                         .width(Length::fill())
                         .wrapping(tk::Wrapping::WordOrGlyph)})
      .spacing(10)
      .width(Length::fill());
}

namespace {

Element namespace_chips(const SettingsView& app, const ui::Palette& p, ui::UiLanguage language) {
  const auto& list = app.session_model.settings->namespaces;
  tk::WrapRow chips = tk::wrap_row().spacing(6).line_spacing(6).width(Length::fill());
  const ui::Palette pal = p;
  for (const auto& ns : list) {
    const bool selected = app.settings.selected_namespace && *app.settings.selected_namespace == ns.ns;
    chips.push(
        tk::button(label(ns.ns, 10.5f, selected ? p.text : p.faint).font(tk::Font::mono()).wrapping(tk::Wrapping::None))
            .padding({5, 9})
            .style([pal, selected](const tk::Theme&, tk::ButtonStatus st) {
              tk::ButtonStyle s;
              if (selected) {
                s.background = pal.accent.with_alpha(ui::kTintFillAlpha);
                s.border = tk::Border::rounded(7).with(pal.accent.with_alpha(ui::kTintBorderAlpha), 1);
              } else {
                if (st == tk::ButtonStatus::Hovered) s.background = pal.sunken.with_alpha(0.72f);
                s.border = tk::Border::rounded(7).with(pal.divider, 1);
              }
              s.text_color = pal.text;
              return s;
            })
            .on_press(root::M(msg::NamespaceSelect(ns.ns))));
  }
  tk::BoxStyle box;
  box.background = p.hover;
  box.border = tk::Border::rounded(10);
  return tk::container(
             tk::column({tk::row({label(T(language, text_key::Namespaces), 10, p.faint), tk::horizontal_space(),
                                  label(std::to_string(list.size()), 9.5f, p.faint).font(tk::Font::mono())})
                             .align_items(Align::Centre)
                             .width(Length::fill()),
                         chips})
                 .spacing(7)
                 .width(Length::fill()))
      .width(Length::fill())
      .padding({9, 10, 10, 10})
      .style(box);
}

// The typed fields of the chosen namespace, each with the draft text the form holds for it.
Element typed_form(const SettingsView& app, const ui::Palette& p, ui::UiLanguage language,
                   const vek::wire::SettingsNamespaceView& ns) {
  const auto fields = vek::wire::schema_form_fields(ns.schema);
  if (fields.empty()) return root::nothing();
  using Kind = vek::wire::SchemaFieldKind;
  std::vector<Element> rows;
  const ui::Palette pal = p;
  for (const auto& field : fields) {
    auto it = app.settings.namespace_drafts.find({ns.ns, field.path});
    const std::string text = it == app.settings.namespace_drafts.end() ? std::string() : it->second;
    const std::string name = field.path.empty() ? ns.ns : field.path;
    Element control = root::nothing();
    std::string hint;
    if (field.kind.is<Kind::Boolean>()) {
      const bool on = text == "true";
      control = toggle(p, on, msg::NamespaceFlagSet({ns.ns, field.path, !on}));
    } else if (const auto* choice = field.kind.get<Kind::Choice>()) {
      tk::Flex options = tk::row().spacing(4);
      for (const auto& option : choice->options) {
        const bool chosen = option == text;
        options.push(
            tk::button(
                label(option, 10.5f, chosen ? p.text : p.muted).font(tk::Font::mono()).wrapping(tk::Wrapping::None))
                .padding({4, 8})
                .style([pal, chosen](const tk::Theme&, tk::ButtonStatus st) {
                  tk::ButtonStyle s;
                  s.background = chosen                            ? pal.accent.with_alpha(ui::kTintFillAlpha)
                                 : st == tk::ButtonStatus::Hovered ? pal.hover
                                                                   : pal.sunken;
                  s.border =
                      tk::Border::rounded(7).with(chosen ? pal.accent.with_alpha(ui::kTintBorderAlpha) : pal.border, 1);
                  s.text_color = pal.text;
                  return s;
                })
                .on_press(root::M(msg::NamespaceFieldEdited({ns.ns, field.path, option}))));
      }
      control = options;
    } else {
      if (const auto* number = field.kind.get<Kind::Number>()) {
        if (number->min && number->max)
          hint = fmt::format("{} … {}", base::number_text(*number->min), base::number_text(*number->max));
        else if (number->min)
          hint = fmt::format("≥ {}", base::number_text(*number->min));
        else if (number->max)
          hint = fmt::format("≤ {}", base::number_text(*number->max));
      } else if (field.kind.is<Kind::TextList>()) {
        hint = std::string(ui::ui_text(language, ui::text_key::CommaSeparatedSettings));
      }
      const std::string ns_id = ns.ns, key = field.path;
      control = tk::text_input(hint, text)
                    .on_input([ns_id, key](std::string value) {
                      return root::M(msg::NamespaceFieldEdited({ns_id, key, std::move(value)}));
                    })
                    .size(11)
                    .font(tk::Font::mono())
                    .padding({5, 8})
                    .width(Length::fixed(220))
                    .style([pal](const tk::Theme&, tk::InputStatus) {
                      return ui::framed_editor_style(pal.sunken, pal.border, pal.text, pal.faint, pal.accent, true,
                                                     ui::kControlRadius);
                    });
    }
    rows.push_back(
        tk::container(tk::row({label(name, 11, p.text).font(tk::Font::mono()).width(Length::fill()), control})
                          .spacing(16)
                          .align_items(Align::Centre)
                          .width(Length::fill()))
            .width(Length::fill())
            .padding({8, 16}));
  }
  rows.push_back(tk::container(tk::row({tk::horizontal_space(),
                                        primary_button(p, T(language, text_key::Save), msg::NamespaceFormSave())})
                                   .width(Length::fill()))
                     .width(Length::fill())
                     .padding({8, 16, 10, 16}));
  return section(p, T(language, text_key::TypedFieldsSchema), std::move(rows));
}

}  // namespace

Element config_page(const SettingsView& app, const ui::Palette& p) {
  const ui::UiLanguage language = app.ui_language;
  const auto& view = app.session_model.settings;
  tk::Flex page = tk::column().spacing(12).width(Length::fill());
  if (view && view->namespaces.empty()) {
    page.push(
        section(p, T(language, text_key::Namespaces),
                {notice(p, T(language, text_key::NoSettingsNamespaces), T(language, text_key::ThereNoRawDocument))}));
  } else if (view) {
    page.push(namespace_chips(app, p, language));
  }
  const auto* ns = selected_namespace(app);
  if (ns) page.push(typed_form(app, p, language, *ns));

  tk::BoxStyle badge;
  badge.border = tk::Border::rounded(4).with(p.border, 1);
  const std::string detail =
      ns ? fmt::format("{} · rev {}", ns->ns, revision_text(ns->revision)) : T(language, text_key::NoNamespaceSelected);
  Element header =
      tk::container(
          tk::row({tk::column({label(T(language, text_key::JSONDocument), 12, p.text),
                               label(detail, 9.5f, p.faint).font(tk::Font::mono())})
                       .spacing(2),
                   tk::container(label("JSON", 9, p.faint).font(tk::Font::mono())).padding({2, 6}).style(badge)})
              .spacing(10)
              .align_items(Align::Centre))
          .width(Length::fill())
          .padding({12, 16, 10, 16});
  tk::Flex card = tk::column({header, inset_divider(p)}).width(Length::fill());
  const ui::Palette pal = p;
  card.push(tk::container(tk::TextEditor(app.settings.raw_json_editor)
                              .id("settings-raw-json")
                              .on_action([](tk::EditorAction a) { return root::M(msg::RawJsonEdit(std::move(a))); })
                              .font(tk::Font::mono())
                              .size(10.5f)
                              .line_height(1.3f)
                              .padding(10)
                              .width(Length::fill())
                              .height(Length::fixed(config_editor_height(app.window_size.height)))
                              .wrapping(tk::Wrapping::Word)
                              .style([pal](const tk::Theme&, tk::InputStatus) {
                                return ui::framed_editor_style(pal.sunken, pal.border, pal.text, pal.faint, pal.accent,
                                                               true, ui::kControlRadius);
                              }))
                .width(Length::fill())
                .padding({12, 16, 8, 16}));
  if (app.settings.page_notice)
    card.push(tk::container(label(app.settings.page_notice->render(language), 10.5f, p.red)
                                .width(Length::fill())
                                .wrapping(tk::Wrapping::WordOrGlyph))
                  .width(Length::fill())
                  .padding({0, 16, 8, 16}));
  card.push(
      tk::container(tk::row({label(T(language, text_key::ChangesApplyAfterSaving), 10, p.faint), tk::horizontal_space(),
                             small_text_button(p, T(language, text_key::Discard), msg::RawJsonDiscard()),
                             primary_button(p, T(language, text_key::Save), msg::RawJsonSave())})
                        .spacing(8)
                        .align_items(Align::Centre)
                        .width(Length::fill()))
          .width(Length::fill())
          .padding({8, 16, 12, 16}));
  page.push(tk::container(card).width(Length::fill()).style(card_style(p)));
  return page;
}

}  // namespace veknative::app::settings_view
