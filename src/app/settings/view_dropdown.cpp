// The settings window's drop-down lists: the options of the general page's choices and the card
// placed next to the pointer.
#include <algorithm>

#include "app/core/ui_prefs.hpp"
#include "app/kit/efforts.hpp"
#include "app/kit/popover.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/state.hpp"
#include "app/settings/view.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/texts.hpp"
#include "ui/text_keys/pickers.hpp"
#include "ui/text_keys/settings.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Length;
namespace K = ui::text_key;

namespace settings_view {

std::string_view dropdown_title(ui::UiLanguage language, SettingsList list) {
  switch (list) {
    case SettingsList::DefaultMode: return ui::ui_text(language, K::DefaultMode);
    case SettingsList::Language: return ui::ui_text(language, K::Language);
    case SettingsList::TextSize: return ui::ui_text(language, ui::text_key::FontSize);
    case SettingsList::ToolStepDetail: return ui::ui_text(language, ui::text_key::ToolStepDetail);
    case SettingsList::ToolStepCollapse: return ui::ui_text(language, ui::text_key::CollapseToolSteps);
    case SettingsList::ThinkingPreviewLines: return ui::ui_text(language, K::ThinkingPreviewLines);
    case SettingsList::SendWhileBusy: return ui::ui_text(language, ui::text_key::SendWhileBusy);
    case SettingsList::ThinkingLevel: return ui::ui_text(language, K::ThinkingLevel);
  }
  return {};
}

namespace {

std::string default_permission_label(ui::UiLanguage language, const std::string& value, const std::string& name) {
  if (value == "read-only") return std::string(ui::ui_text(language, K::ReadOnly));
  if (value == "danger-full-access") return std::string(ui::ui_text(language, K::FullAccess));
  if (value == "workspace-write") return std::string(ui::ui_text(language, K::WorkspaceWrite));
  return name;
}

}  // namespace

std::vector<DropdownOption> dropdown_options(const SettingsView& app) {
  const ui::UiLanguage language = app.ui_language;
  std::vector<DropdownOption> out;
  auto add = [&out](std::string id, std::string label, Message m) {
    out.push_back({std::move(id), std::move(label), std::move(m)});
  };
  if (!app.settings.settings_dropdown) return out;
  switch (*app.settings.settings_dropdown) {
    case SettingsList::DefaultMode:
      if (const auto& catalog = app.session_model.permission_catalog) {
        for (const auto& o : catalog->default_options) {
          if (o.value == "custom") continue;
          add(o.value, default_permission_label(language, o.value, o.name), msg::DefaultPermissionChoose(o.value));
        }
      } else {
        for (const char* v : {"workspace-write", "danger-full-access", "read-only"})
          add(v, default_permission_label(language, v, v), msg::DefaultPermissionChoose(v));
      }
      break;
    case SettingsList::Language:
      add("zh", "中文", msg::LanguageChoose(1));
      add("en", "English", msg::LanguageChoose(0));
      break;
    case SettingsList::TextSize:
      for (std::uint16_t n = base::kSmallestTextSize; n <= base::kLargestTextSize; ++n)
        add(std::to_string(n), std::to_string(n) + " px", msg::FontSizeSet(n));
      break;
    case SettingsList::ToolStepDetail:
      add("detailed", std::string(ui::ui_text(language, K::Detailed)), msg::ToolStepDetailChoose(1));
      add("compact", std::string(ui::ui_text(language, ui::text_key::CompactDropdown)), msg::ToolStepDetailChoose(0));
      break;
    case SettingsList::ToolStepCollapse:
      add("after", std::string(ui::ui_text(language, ui::text_key::AfterAnswer)), msg::ToolStepCollapseChoose("after"));
      add("always", std::string(ui::ui_text(language, K::AlwaysExpanded)), msg::ToolStepCollapseChoose("always"));
      add("never", std::string(ui::ui_text(language, K::NeverCollapse)), msg::ToolStepCollapseChoose("never"));
      break;
    case SettingsList::ThinkingPreviewLines:
      for (std::uint64_t n : {2, 3, 5, 6})
        add(std::to_string(n), ui::ui_text_fill(language, K::CountLines, {{"count", std::to_string(n)}}),
            msg::ThinkingPreviewLinesSet(n));
      break;
    case SettingsList::SendWhileBusy:
      add("queue", std::string(ui::ui_text(language, ui::text_key::Queue)), msg::SendWhileBusyChoose("queue"));
      add("steer", std::string(ui::ui_text(language, ui::text_key::Steer)), msg::SendWhileBusyChoose("steer"));
      break;
    case SettingsList::ThinkingLevel:
      add("", std::string(ui::ui_text(language, K::Default)), msg::ThinkingLevelChoose(std::nullopt));
      for (auto& e : views::model_efforts(app.session_model, app.effort_model_id))
        add(e.id, views::effort_display(e), msg::ThinkingLevelChoose(e.id));
      break;
  }
  return out;
}

std::optional<std::string> dropdown_current_id(const SettingsView& app) {
  if (!app.settings.settings_dropdown) return std::nullopt;
  switch (*app.settings.settings_dropdown) {
    case SettingsList::DefaultMode: return app.prefs.default_permission;
    case SettingsList::Language: return std::string(app.ui_language == ui::UiLanguage::Chinese ? "zh" : "en");
    case SettingsList::TextSize: return std::to_string(app.prefs.font_size);
    case SettingsList::ToolStepDetail: return std::string(app.prefs.tool_step_detailed ? "detailed" : "compact");
    case SettingsList::ToolStepCollapse: return app.prefs.tool_step_collapse;
    case SettingsList::ThinkingPreviewLines: return std::to_string(app.prefs.thinking_preview_lines);
    case SettingsList::SendWhileBusy: return app.prefs.send_while_busy;
    case SettingsList::ThinkingLevel: return app.prefs.composer_reasoning.value_or(std::string());
  }
  return std::nullopt;
}

DropdownPlacement dropdown_placement(std::size_t n, std::optional<tk::Point> anchor, tk::Size window) {
  const float w = window.width, h = window.height;
  DropdownPlacement out;
  out.list_height = std::min(std::max(31.0f * static_cast<float>(n) + 2, 64.0f), 280.0f);
  const float card = out.list_height + 48;
  const tk::Point a = anchor.value_or(tk::Point{w - 320, h - 300});
  const float y0 = a.y - 37;
  if (y0 + 34 + card <= h - 37 - 16) {
    out.top = y0 + 34;
  } else {
    out.top = std::max(y0 - 34 - card, 16.0f);
  }
  const float column = std::min(std::max(w - 32, 0.0f), 1040.0f);
  const float right = std::max(16.0f, (w + column) / 2 - 16 - 240);
  out.left = std::max(16.0f, std::min(a.x - 120, right));
  return out;
}

tk::Element view_dropdown(const SettingsView& app) {
  if (!app.settings.settings_dropdown) return tk::space(Length::fixed(0), Length::fixed(0));
  const SettingsList open = *app.settings.settings_dropdown;
  const auto& p = ui::palette_for(app.appearance == 1);
  const ui::UiLanguage language = app.ui_language;
  auto options = dropdown_options(app);
  const auto current = dropdown_current_id(app);
  const auto place = dropdown_placement(options.size(), app.settings.dropdown_anchor, app.window_size);

  tk::Flex list = tk::column().spacing(1).width(Length::fill());
  for (auto& o : options) {
    const bool on = current && *current == o.id;
    tk::Flex line = tk::row().spacing(8).align_items(tk::Align::Centre).width(Length::fill());
    line.push(tk::text(o.label).size(12).line_height(1.3f).color(p.text));
    line.push(tk::horizontal_space());
    if (on) line.push(ui::icon(ui::IconKind::Check, 12, p.accent));
    const ui::Palette pal = p;
    list.push(tk::button(line)
                  .width(Length::fill())
                  .padding(tk::Padding(7, 10))
                  .on_press(tk::Msg(std::move(o.message)))
                  .style([pal, on](const tk::Theme&, tk::ButtonStatus s) {
                    tk::Background bg;
                    if (on)
                      bg = pal.accent.with_alpha(ui::kSoftFillAlpha);
                    else if (s == tk::ButtonStatus::Hovered)
                      bg = pal.sunken;
                    return views::still_button(bg, pal.text, 6);
                  }));
  }
  tk::Element title = tk::container(tk::text(std::string(dropdown_title(language, open)))
                                        .size(10.5f)
                                        .line_height(1.3f)
                                        .font(tk::Font::named("Inter", 700))
                                        .color(p.faint))
                          .padding(tk::Padding(7, 10, 5, 10));
  tk::Element scroll = tk::scrollable(list)
                           .width(Length::fill())
                           .height(Length::fixed(place.list_height))
                           .bar_width(10)
                           .scroller_width(10)
                           .margin(0);
  tk::Element card = tk::container(tk::column({title, ui::divider_h(p), scroll}).width(Length::fill()))
                         .width(Length::fixed(240))
                         .padding(5)
                         .style(views::menu_card_style(p));
  return tk::column({tk::space(Length::fixed(0), Length::fixed(place.top)),
                     tk::row({tk::space(Length::fixed(place.left), Length::fixed(0)), card})})
      .width(Length::fill())
      .height(Length::fill());
}

}  // namespace settings_view

}  // namespace veknative::app
