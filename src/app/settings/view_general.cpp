// The General page of the settings window: Preferences, Screenshot shortcuts, Conversation and
// About & updates.
#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "app/core/ui_prefs.hpp"
#include "app/kit/efforts.hpp"
#include "app/kit/popover.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/state.hpp"
#include "app/core/update_checks.hpp"  // the About card reads the updater's checks
#include "app/settings/view.hpp"
#include "app/self_update/messages.hpp"
#include "app/core/window_messages.hpp"
#include "app/kit/view_parts.hpp"
#include "host/version.hpp"
#include "model/session_model.hpp"
#include "ui/helpers.hpp"
#include "ui/label_join.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/pictures.hpp"
#include "ui/shortcuts.hpp"
#include "ui/text_keys/pickers.hpp"
#include "ui/text_keys/settings.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/texts.hpp"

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

ui::Shortcut to_ui(const Shortcut& s) { return ui::Shortcut{s.key, s.command, s.alt, s.shift}; }

Element dropdown_trigger(const ui::Palette& p, std::string text, SettingsList list, bool open) {
  Element content =
      tk::row({label(std::move(text), 12, p.text).wrapping(tk::Wrapping::None), tk::horizontal_space(),
               ui::icon(open ? IconKind::ChevronUp : IconKind::ChevronDown, 13, open ? p.accent : p.faint)})
          .align_items(Align::Centre)
          .width(Length::fill());
  const ui::Palette pal = p;
  return tk::button(tk::container(content).width(Length::fill()).height(Length::fill()).align_y(Align::Centre))
      .width(Length::fixed(190))
      .height(Length::fixed(30))
      .padding({0, 9, 0, 11})
      .style([pal, open](const tk::Theme&, tk::ButtonStatus st) {
        tk::ButtonStyle s;
        s.background = (open || st == tk::ButtonStatus::Hovered) ? pal.hover : pal.sunken;
        s.border = tk::Border::rounded(ui::kControlRadius)
                       .with(open ? pal.accent.with_alpha(ui::kStrongBorderAlpha) : pal.border, 1);
        s.text_color = pal.text;
        return s;
      })
      .on_press(root::M(msg::SettingsDropdownToggle(list)));
}

Element appearance_option(const ui::Palette& p, IconKind icon, std::string text, bool selected, std::uint8_t value) {
  tk::Flex content = tk::row({ui::icon(icon, 15, selected ? p.accent : p.muted),
                              label(std::move(text), 11.5f, selected ? p.text : p.muted).wrapping(tk::Wrapping::None),
                              tk::horizontal_space()})
                         .spacing(8)
                         .align_items(Align::Centre)
                         .width(Length::fill());
  if (selected) content.push(ui::icon(IconKind::Check, 12, p.accent));
  const ui::Palette pal = p;
  return tk::button(tk::container(content).width(Length::fill()).height(Length::fill()).align_y(Align::Centre))
      .width(Length::fill())
      .height(Length::fixed(44))
      .padding({0, 12})
      .style([pal, selected](const tk::Theme&, tk::ButtonStatus st) {
        tk::ButtonStyle s;
        if (selected) {
          s.background = pal.accent.with_alpha(0.11f);
          s.border = tk::Border::rounded(9).with(pal.accent.with_alpha(ui::kTintBorderAlpha), 1);
        } else {
          s.background = st == tk::ButtonStatus::Hovered ? pal.hover : pal.sunken;
          s.border = tk::Border::rounded(9).with(pal.border, 1);
        }
        s.text_color = pal.text;
        return s;
      })
      .on_press(root::M(msg::AppearanceChoose(value)));
}

std::string permission_text(ui::UiLanguage language, const std::string& id) {
  if (id == "read-only") return T(language, text_key::ReadOnly);
  if (id == "danger-full-access") return T(language, text_key::FullAccess);
  if (id == "workspace-write") return T(language, text_key::WorkspaceWrite);
  return views::permission_label(language, id);
}

std::string thinking_level_text(const SettingsView& app, ui::UiLanguage language) {
  const auto& level = app.prefs.composer_reasoning;
  if (!level) return T(language, text_key::Default);
  for (const auto& e : views::model_efforts(app.session_model, app.effort_model_id))
    if (e.id == *level) return e.label;
  // A level the model does not list: the five built-in ids keep their English names in both
  // languages, any other id reads as it stands.
  static constexpr std::pair<std::string_view, std::string_view> kBuiltIn[] = {
      {"max", "Max"}, {"high", "High"}, {"medium", "Medium"}, {"low", "Low"}, {"off", "Off"}};
  for (const auto& [id, name] : kBuiltIn)
    if (*level == id) return std::string(name);
  return *level;
}

Element keycap(const ui::Palette& p, std::string part) {
  tk::BoxStyle s;
  s.background = p.surface;
  s.border = tk::Border::rounded(4).with(p.divider, 1);
  return tk::container(label(std::move(part), 9, p.muted).font(tk::Font::mono())).padding({2, 4}).style(s);
}

Element shortcut_editor(const SettingsView& app, const ui::Palette& p, ui::UiLanguage language, std::uint8_t slot) {
  const ui::Palette pal = p;
  if (app.settings.shortcut_capture_slot == slot) {
    tk::BoxStyle dot;
    dot.background = p.accent;
    dot.border = tk::Border::rounded(3);
    return tk::button(
               tk::row({tk::container(tk::space(Length::fixed(6), Length::fixed(6))).style(dot),
                        label(T(language, text_key::PressNewChord), 10.5f, p.accent).wrapping(tk::Wrapping::None)})
                   .spacing(6)
                   .align_items(Align::Centre))
        .padding({6, 9})
        .style([pal](const tk::Theme&, tk::ButtonStatus) {
          tk::ButtonStyle s;
          s.background = pal.accent.with_alpha(0.08f);
          s.border = tk::Border::rounded(7).with(pal.accent.with_alpha(0.5f), 1);
          s.text_color = pal.accent;
          return s;
        })
        .on_press(root::M(msg::ShortcutCaptureCancel()));
  }
  const auto& chord = slot == 0 ? app.prefs.crop_shortcut : app.prefs.fullscreen_shortcut;
  tk::Flex caps = tk::row().spacing(3).align_items(Align::Centre);
  for (auto& part : ui::chord_parts(to_ui(chord))) caps.push(keycap(p, std::move(part)));
  Element chord_button = tk::button(caps)
                             .padding({4, 6})
                             .style([pal](const tk::Theme&, tk::ButtonStatus st) {
                               tk::ButtonStyle s;
                               const bool hovered = st == tk::ButtonStatus::Hovered;
                               s.background = hovered ? pal.hover : pal.sunken;
                               s.border = tk::Border::rounded(7).with(hovered ? pal.border : pal.divider, 1);
                               s.text_color = pal.muted;
                               return s;
                             })
                             .on_press(root::M(msg::ShortcutCaptureStart(slot)));
  Element reset = tk::button(label(T(language, text_key::ResetSettings), 9, p.faint).wrapping(tk::Wrapping::None))
                      .padding({4, 5})
                      .style([pal](const tk::Theme&, tk::ButtonStatus st) {
                        tk::ButtonStyle s;
                        if (st == tk::ButtonStatus::Hovered) s.background = pal.sunken;
                        s.border = tk::Border::rounded(5);
                        s.text_color = pal.faint;
                        return s;
                      })
                      .on_press(root::M(msg::ShortcutReset(slot)));
  return tk::row({chord_button, reset}).spacing(3).align_items(Align::Centre);
}

Element status_box(tk::Color colour, Element content) {
  tk::BoxStyle s;
  s.background = colour.with_alpha(0.06f);
  s.border = tk::Border::rounded(7);
  return tk::container(tk::container(std::move(content)).width(Length::fill()).padding(8).style(s))
      .width(Length::fill())
      .padding({0, 16, 12, 16});
}

std::vector<Element> shortcut_rows(const SettingsView& app, const ui::Palette& p, ui::UiLanguage language) {
  std::vector<Element> rows;
  rows.push_back(row(p, T(language, text_key::FreeDragScreenshot), T(language, text_key::OpenSystemPickerAnd),
                     shortcut_editor(app, p, language, 0)));
  rows.push_back(row(p, T(language, text_key::AllDisplays), T(language, text_key::CaptureEveryDisplayImmediately),
                     shortcut_editor(app, p, language, 1)));
  std::string hint;
  tk::Color hint_colour = p.faint;
  const auto& notice_text = app.settings.shortcut_notice;
  if (notice_text) {
    hint = notice_text->render(language);
    hint_colour = p.amber;
  } else if (app.settings.shortcut_capture_slot > 1) {
    hint = T(language, text_key::ClickShortcutRebindInclude);
  } else {
    hint = T(language, text_key::PressNewChordEsc);
    hint_colour = p.accent;
  }
  rows.push_back(
      tk::container(label(std::move(hint), 9.5f, hint_colour).width(Length::fill()).wrapping(tk::Wrapping::WordOrGlyph))
          .width(Length::fill())
          .padding({10, 16, 6, 16}));
  // The system-wide registration: failed (with Retry), registered, or not available here.
  tk::Color colour = p.faint;
  std::string text = T(language, text_key::SystemWideShortcutsUnavailable);
  const bool failed = app.settings.shortcut_error.has_value();
  if (failed) {
    colour = p.amber;
    const std::string cut = ui::truncate_chars(*app.settings.shortcut_error, 160);
    text = ui::ui_text_fill(language, ui::text_key::GlobalShortcutsUnavailableApp, {{"reason", cut}});
  } else if (app.shortcuts_registering) {
    colour = p.accent;
    text = T(language, text_key::RegisteringGlobalShortcutsWith);
  } else if (app.settings.shortcuts_registered) {
    colour = p.green;
    // Written as the keycaps above write them, not as the desktop's accelerator.
    const auto a = ui::chord_label(to_ui(app.prefs.crop_shortcut));
    const auto b = ui::chord_label(to_ui(app.prefs.fullscreen_shortcut));
    text = ui::ui_text_fill(language, ui::text_key::SystemWideShortcutsB, {{"a", a}, {"b", b}});
  }
  tk::Flex status =
      tk::row({ui::icon(IconKind::Monitor, 12, colour),
               label(std::move(text), 9.5f, colour).width(Length::fill()).wrapping(tk::Wrapping::WordOrGlyph)})
          .spacing(6)
          .align_items(Align::Centre)
          .width(Length::fill());
  if (failed) status.push(small_text_button(p, T(language, text_key::Retry), msg::GlobalShortcutsReset()));
  rows.push_back(status_box(colour, status));
  return rows;
}

Element shortcut_table(const SettingsView& app, const ui::Palette& p, ui::UiLanguage language) {
  const auto chord = [](const Shortcut& s) { return ui::chord_label(to_ui(s)); };
  const std::pair<std::string, std::string> entries[] = {
      {T(language, text_key::SendPromptSettings), "⌘/Ctrl+Enter"},
      {T(language, text_key::NewLine), "Shift+Enter"},
      {T(language, text_key::PasteImage), "⌘/Ctrl+V"},
      {T(language, text_key::Search), "⌘/Ctrl+K"},
      {T(language, text_key::CloseOverlay), "Esc"},
      {T(language, text_key::FreeDragScreenshot), chord(app.prefs.crop_shortcut)},
      {T(language, text_key::AllDisplaysScreenshot), chord(app.prefs.fullscreen_shortcut)},
  };
  tk::Flex col = tk::column().spacing(6).width(Length::fill());
  for (const auto& [name, keys] : entries)
    col.push(
        tk::row({label(name, 11, p.muted), tk::horizontal_space(), label(keys, 10.5f, p.faint).font(tk::Font::mono())})
            .align_items(Align::Centre)
            .width(Length::fill()));
  tk::BoxStyle s;
  s.background = p.sunken;
  s.border = tk::Border::rounded(ui::kPanelRadius);
  return tk::container(tk::container(col).width(Length::fill()).padding(10).style(s))
      .width(Length::fill())
      .padding({0, 16, 12, 16});
}

std::vector<Element> about_rows(const SettingsView& app, const ui::Palette& p, ui::UiLanguage language) {
  std::vector<Element> rows;
  const auto& version = app.current_version;
  rows.push_back(row(p, T(language, text_key::CurrentVersion), T(language, text_key::VersionVEKNativeBuild),
                     label("v" + (version.empty() ? std::string(host::kClientVersion) : version), 12, p.muted)
                         .font(tk::Font::mono())));
  rows.push_back(row(p, T(language, text_key::UpdateChannel), T(language, text_key::ChannelUpdatePolicyRead),
                     label(app.update_channel.value_or("stable"), 12, p.muted).font(tk::Font::mono())));
  // Check for updates: the spinner while a check runs, else the button that starts one.
  const auto& u = app.updater;
  const std::string shown_version = version.empty() ? std::string(host::kClientVersion) : version;
  Element check =
      u.status == CheckStatus::Checking
          ? Element(tk::row({ui::live_spinner(p.accent, 13),
                             label(T(language, text_key::Checking), 11, p.faint).wrapping(tk::Wrapping::None)})
                        .spacing(6)
                        .align_items(Align::Centre))
          : primary_button(p, T(language, text_key::CheckNow), msg::UpdateCheckNow());
  rows.push_back(row(p, T(language, text_key::CheckUpdates), T(language, text_key::AskUpdateServiceLatest), check));
  // The status box: the outcome of the last check and what follows from it.
  tk::Color colour = p.faint;
  std::string status = T(language, text_key::NoUpdateCheckHas);
  const bool available = u.status == CheckStatus::Available && u.offer;
  switch (u.status) {
    case CheckStatus::NotChecked: break;
    case CheckStatus::Checking:
      colour = p.accent;
      status = T(language, text_key::CheckingUpdateService);
      break;
    case CheckStatus::UpToDate:
      colour = p.green;
      status = ui::ui_text_fill(language, ui::text_key::YoureOnLatestVersionV, {{"version", shown_version}});
      break;
    case CheckStatus::Available:
      colour = p.accent;
      if (u.offer) status = ui::text_update_available(language, shown_version, u.offer->version);
      break;
    case CheckStatus::Failed:
      if (u.no_server) {
        status = T(language, text_key::NoUpdateServerConfigured);
        break;
      }
      colour = p.amber;
      status = labelled_text(language, text_key::UpdateCheckFailed, ui::quoted(ui::truncate_chars(u.error, 200)));
      break;
  }
  tk::Flex lines =
      tk::column({label(std::move(status), 10, colour).width(Length::fill()).wrapping(tk::Wrapping::WordOrGlyph)})
          .spacing(6)
          .width(Length::fill());
  if (available && !u.dialog_open)
    lines.push(
        tk::row({small_text_button(p, T(language, text_key::ShowUpdate), msg::UpdateShow()), tk::horizontal_space()})
            .width(Length::fill()));
  if (available && !u.error.empty())
    lines.push(label(labelled_text(language, text_key::LastCheckFailed, ui::quoted(ui::truncate_chars(u.error, 200))),
                     9.5f, p.amber)
                   .width(Length::fill())
                   .wrapping(tk::Wrapping::WordOrGlyph));
  // The wait the source suggested, only after a check it answered with one.
  if (u.last_check && u.interval_answered()) {
    const double elapsed = std::chrono::duration<double>(app.now - *u.last_check).count();
    if (auto left = seconds_to_next_check(u.check_interval_secs, elapsed)) {
      lines.push(label(ui::ui_text_fill(language, ui::text_key::ServiceSuggestsCheckingAgain,
                                        {{"seconds", std::to_string(*left)}}),
                       9.5f, p.faint)
                     .width(Length::fill()));
    }
  }
  if (!app.automatic_update_check)
    lines.push(label(T(language, text_key::AutomaticStartupChecksDisabled), 9.5f, p.faint)
                   .width(Length::fill())
                   .wrapping(tk::Wrapping::WordOrGlyph));
  rows.push_back(status_box(colour, lines));
  return rows;
}

}  // namespace

std::optional<std::uint64_t> seconds_to_next_check(std::optional<std::uint64_t> interval_seconds,
                                                   double elapsed_seconds) {
  const double left = double(interval_seconds.value_or(1800)) - std::max(0.0, elapsed_seconds);
  if (!(left > 0)) return std::nullopt;
  return std::max<std::uint64_t>(1, std::uint64_t(left));
}

Element general_page(const SettingsView& app, const ui::Palette& p) {
  const ui::UiLanguage language = app.ui_language;
  const std::optional<SettingsList> open = app.settings.settings_dropdown;
  auto trigger = [&](std::string text, SettingsList list) {
    return dropdown_trigger(p, std::move(text), list, open == list);
  };
  const auto& prefs = app.prefs;

  std::vector<Element> preferences;
  preferences.push_back(row(p, T(language, text_key::DefaultMode), T(language, text_key::PermissionModeNewSessions),
                            trigger(permission_text(language, prefs.default_permission), SettingsList::DefaultMode)));
  std::optional<std::string> saving;
  if (app.settings.settings_busy)
    saving = T(language, text_key::Saving);
  else if (app.settings.page_notice)
    saving = ui::truncate_chars(app.settings.page_notice->render(language), 200);
  if (saving)
    preferences.push_back(
        tk::container(label(*saving, 10, p.faint).width(Length::fill()).wrapping(tk::Wrapping::WordOrGlyph))
            .width(Length::fill())
            .padding({2, 16, 0, 16}));
  preferences.push_back(
      row(p, T(language, text_key::Language), T(language, text_key::LanguageUsedInterfaceText),
          trigger(std::string(ui::ui_text(language, ui::text_key::English)), SettingsList::Language)));
  Element theme =
      tk::container(
          tk::column(
              {label(T(language, text_key::Theme), 12.5f, p.text),
               label(T(language, text_key::ChooseInterfacePalette), 10.5f, p.faint),
               tk::row({appearance_option(p, IconKind::Sun, T(language, text_key::Light), app.appearance == 1, 1),
                        appearance_option(p, IconKind::Moon, T(language, text_key::Dark), app.appearance == 0, 0),
                        appearance_option(p, IconKind::Monitor, T(language, text_key::System), app.appearance == 2, 2)})
                   .spacing(8)
                   .width(Length::fill())})
              .spacing(8)
              .width(Length::fill()))
          .width(Length::fill())
          .padding({11, 16});
  preferences.push_back(theme);
  preferences.push_back(row(p, T(language, text_key::FontSize), T(language, text_key::OnlyAffectsConversationText),
                            trigger(fmt::format("{} px", prefs.font_size), SettingsList::TextSize)));
  preferences.push_back(row(p, T(language, text_key::CompatibilityMode), T(language, text_key::DrawGradientFillsAs),
                            toggle(p, ui::no_gradients(), msg::CompatibilityModeSet(!ui::no_gradients()))));

  std::vector<Element> conversation;
  conversation.push_back(
      row(p, T(language, text_key::ToolStepDetail), T(language, text_key::ChooseHowMuchTool),
          trigger(T(language, prefs.tool_step_detailed ? text_key::Detailed : text_key::CompactGeneral),
                  SettingsList::ToolStepDetail)));
  const UiTextKey collapse = prefs.tool_step_collapse == "never"    ? text_key::NeverCollapse
                             : prefs.tool_step_collapse == "always" ? text_key::AlwaysExpanded
                                                                    : text_key::AfterAnswer;
  conversation.push_back(row(p, T(language, text_key::CollapseToolSteps), T(language, text_key::WhenToolStepsCollapse),
                             trigger(T(language, collapse), SettingsList::ToolStepCollapse)));
  conversation.push_back(row(
      p, T(language, text_key::ThinkingPreviewLines), T(language, text_key::FixedLinesThinkingCard),
      trigger(
          ui::ui_text_fill(language, text_key::CountLines, {{"count", std::to_string(prefs.thinking_preview_lines)}}),
          SettingsList::ThinkingPreviewLines)));
  conversation.push_back(
      row(p, T(language, text_key::CodeWorkspaceView), T(language, text_key::ShowTrajectoryAndCode),
          toggle(p, prefs.code_workspace_view, msg::CodeWorkspaceViewSet(!prefs.code_workspace_view))));
  tk::Flex shortcuts =
      tk::column({row(p, T(language, text_key::KeyboardShortcuts), T(language, text_key::ViewAndEditAvailable),
                      small_text_button(p, T(language, text_key::EditShortcuts), msg::ShortcutsEditorToggle()))})
          .width(Length::fill());
  if (app.settings.shortcuts_editor_open) shortcuts.push(shortcut_table(app, p, language));
  conversation.push_back(shortcuts);
  conversation.push_back(row(p, T(language, text_key::SendWhileBusy), T(language, text_key::WhatEnterAndSend),
                             trigger(T(language, prefs.send_while_busy == "steer" ? text_key::Steer : text_key::Queue),
                                     SettingsList::SendWhileBusy)));
  conversation.push_back(row(p, T(language, text_key::ThinkingLevel), T(language, text_key::EveryNewPlanStarts),
                             trigger(thinking_level_text(app, language), SettingsList::ThinkingLevel)));

  return tk::column({section(p, T(language, text_key::Preferences), std::move(preferences)),
                     section(p, T(language, text_key::ScreenshotShortcuts), shortcut_rows(app, p, language)),
                     section(p, T(language, text_key::Conversation), std::move(conversation)),
                     section(p, T(language, text_key::AboutUpdates), about_rows(app, p, language))})
      .spacing(14)
      .width(Length::fill());
}

}  // namespace veknative::app::settings_view
