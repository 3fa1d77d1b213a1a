// The permission preset picker, the agent mode picker and the projects list of the new session.
#include "app/pickers/messages.hpp"
#include "app/pickers/views.hpp"
#include "app/sessions/messages.hpp"
#include "model/text_estimate.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/pickers.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Length;
using views::PickersView;
namespace K = ui::text_key;

namespace views {

std::optional<std::string> current_permission_mode(const PickersView& app) {
  const auto& sm = app.session_model;
  if (app.draft) {
    if (app.draft->permission) return app.draft->permission;
    if (sm.permission_catalog) return sm.permission_catalog->default_preset;
    return std::nullopt;
  }
  if (!sm.selected_session_id) return std::nullopt;
  return model::read_permission_preset(sm, *sm.selected_session_id);
}

std::vector<PermissionPresetRow> permission_preset_rows(const PickersView& app) {
  const ui::UiLanguage language = app.ui_language;
  std::vector<PermissionPresetRow> rows;
  const auto& catalog = app.session_model.permission_catalog;
  if (catalog && !catalog->options.empty()) {
    for (const auto& o : catalog->options)
      rows.push_back({o.value, permission_label(language, o.value), o.description});
    return rows;
  }
  rows.push_back({"workspace-write", std::string(ui::ui_text(language, K::WorkspaceWrite)), std::nullopt});
  rows.push_back({"danger-full-access", std::string(ui::ui_text(language, K::FullAccess)), std::nullopt});
  return rows;
}

}  // namespace views

tk::Element view_permission_presets(const PickersView& app, const ui::Palette& p) {
  const ui::UiLanguage language = app.ui_language;
  const auto current = views::current_permission_mode(app);
  tk::Element header = tk::row({ui::icon(ui::IconKind::Shield, 13, p.accent),
                                tk::text(std::string(ui::ui_text(language, K::PermissionPreset)))
                                    .size(10.5f)
                                    .line_height(1.3f)
                                    .color(p.faint)})
                           .spacing(6)
                           .align_items(tk::Align::Centre);
  tk::Flex list = tk::column().spacing(1).width(Length::fill());
  for (auto& r : views::permission_preset_rows(app)) {
    const bool on = current && *current == r.value;
    tk::Flex lines = tk::column().spacing(1);
    lines.push(tk::text(r.label).size(12).line_height(1.3f).color(p.text));
    if (r.description)
      lines.push(tk::text(ui::truncate_chars(*r.description, 38)).size(9.5f).line_height(1.3f).color(p.faint));
    tk::Flex line = tk::row().spacing(8).align_items(tk::Align::Centre).width(Length::fill());
    line.push(views::dot(on ? p.accent : p.faint, 7, 4));
    line.push(lines);
    line.push(tk::horizontal_space());
    if (on) line.push(ui::icon(ui::IconKind::Check, 13, p.accent));
    const ui::Palette pal = p;
    list.push(tk::button(line)
                  .width(Length::fill())
                  .padding(tk::Padding(6, 8))
                  .on_press(tk::Msg(msg::PermissionPick(r.value)))
                  .style([pal, on](const tk::Theme&, tk::ButtonStatus s) {
                    tk::Background bg;
                    if (on)
                      bg = pal.accent.with_alpha(ui::kSoftFillAlpha);
                    else if (s == tk::ButtonStatus::Hovered)
                      bg = pal.hover;
                    return views::still_button(bg, pal.text, 6);
                  }));
  }
  tk::Element note = tk::text(std::string(ui::ui_text(language, K::SwitchesSessionSandboxMode)))
                         .size(9.5f)
                         .line_height(1.3f)
                         .color(p.faint);
  return tk::container(tk::column({header, list, note}).spacing(6).width(Length::fill()))
      .width(Length::fixed(250))
      .padding(8)
      .style(ui::panel_box(p.surface, p.border, 10));
}

tk::Element view_agent_mode_picker(const PickersView& app, const ui::Palette& p) {
  const views::DraftPicks draft = app.draft.value_or(views::DraftPicks{});
  const ui::UiLanguage language = app.ui_language;
  tk::Flex list = tk::column().spacing(4).width(Length::fill());
  for (const auto& row : app.session_model.agent_presets) {
    if (row.id.empty() || row.broken) continue;
    const bool selected = draft.preset && *draft.preset == row.id;
    list.push(views::popover_option_row(p, std::nullopt, views::agent_mode_title(language, row),
                                        views::agent_mode_description(language, row), selected,
                                        msg::SessionFormAgentPick(row.id)));
  }
  return views::popover_frame(p, ui::ui_text(language, ui::text_key::AgentMode), list);
}

tk::Element view_projects(const PickersView& app, const ui::Palette& p) {
  const views::DraftPicks draft = app.draft.value_or(views::DraftPicks{});
  const ui::UiLanguage language = app.ui_language;
  tk::Flex list = tk::column().spacing(4).width(Length::fill());
  const auto& workspaces = app.session_model.workspaces;
  if (workspaces.empty()) {
    list.push(tk::container(tk::text(std::string(ui::ui_text(language, ui::text_key::NoProjectsRegisteredYet)))
                                .size(11)
                                .line_height(1.3f)
                                .color(p.faint))
                  .padding(8));
  }
  for (const auto& w : workspaces) {
    const bool selected = draft.workspace && *draft.workspace == w.workspace_id;
    list.push(views::popover_option_row(p, ui::IconKind::Folder, w.title, std::nullopt, selected,
                                        msg::SessionFormWorkspacePick(w.workspace_id)));
  }
  tk::BoxStyle rule;
  rule.background = p.divider;
  list.push(tk::container(tk::space(Length::fill(), Length::fixed(1)))
                .width(Length::fill())
                .height(Length::fixed(1))
                .style(rule));
  std::optional<std::string> detail;
  if (draft.pending_path) detail = model::ellipsize_to_width(*draft.pending_path, 265, 12);
  list.push(views::popover_option_row(p, ui::IconKind::Folder,
                                      std::string(ui::ui_text(language, K::BrowseSystemDirectory)), detail,
                                      draft.pending_path.has_value(), msg::SessionFormFolderPick()));
  return views::popover_frame(p, ui::ui_text(language, K::ProjectsPickers), list);
}

}  // namespace veknative::app
