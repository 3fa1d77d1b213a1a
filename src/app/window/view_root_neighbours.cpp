// Plain cards for the panels that the root view hosts whose own features draw them in full later
// (git error, sharing, branches, mobile access, link and
// tree menus, plus menu and picture lightbox). Each shows its
// title, the state it is opened with and the controls that close or answer it.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/apps/view.hpp"
#include "app/core/message_payloads.hpp"
#include "app/git/views.hpp"
#include "app/relay/views.hpp"
#include "app/window/view_root_parts.hpp"
#include "ui/helpers.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

namespace tk = toolkit;
using root::M;
using root::T;
using tk::Align;
using tk::Length;
using ui::UiTextKey;

namespace {

const ui::Palette& pal(const App& app) { return ui::palette_for(app.appearance == 1); }

tk::Element title_row(const ui::Palette& p, std::string title, std::optional<Message> close) {
  tk::Flex row = tk::row({tk::text(std::move(title)).size(14).font(tk::Font::named("Inter", 600)).color(p.text).wrapping(tk::Wrapping::None),
                          tk::horizontal_space()})
                     .align_items(Align::Centre)
                     .width(Length::fill());
  if (close) row.push(ui::icon_button(p, ui::icon(ui::IconKind::Close, 14, p.muted), M(std::move(*close))));
  return row;
}

tk::Element line(const ui::Palette& p, std::string text, float size = 11.5f) {
  return tk::text(std::move(text)).size(size).color(p.muted).width(Length::fill()).wrapping(tk::Wrapping::WordOrGlyph);
}

// A card with its own frame, `width` wide.
tk::Element own_card(const ui::Palette& p, tk::Element column, float width, float radius = 12) {
  return tk::container(std::move(column)).width(Length::fixed(width)).padding(14).style(root::popover_card_style(p, radius));
}

}  // namespace

tk::Element view_git_error(const App& app) {
  return git::view_failure_dialog(app.git, is_chinese(app.ui_language), pal(app), app.window_size.height, app.anim_phase);
}

tk::Element view_agent_team(const App& app) { return view_agent_team_panel(app); }

tk::Element view_share_project(const App& app) {
  const auto& p = pal(app);
  const bool zh = is_chinese(app.ui_language);
  return own_card(p,
                  tk::column({title_row(p, zh ? "共享项目" : "Share project", msg::CollabPanel(later::CollabPanelMsg{"close"})),
                              tk::text(app.relay.share_panel->workspace_id).size(11).font(tk::Font::mono()).color(p.faint)})
                      .spacing(10)
                      .width(Length::fill()),
                  400);
}

tk::Element view_branches(const App& app) {
  return git::view_branches(app.git, is_chinese(app.ui_language), pal(app), app.anim_phase);
}

tk::Element view_mobile_access(const App& app, const ui::Palette& p) {
  return relay_panel::view_mobile_access(app.relay, is_chinese(app.ui_language), p);
}

float mobile_access_height(const App& app) { return relay_panel::mobile_access_height(app.relay, is_chinese(app.ui_language)); }

tk::Element view_link_menu(const App& app) {
  const auto& p = pal(app);
  const bool zh = is_chinese(app.ui_language);
  const std::string& url = app.relay.link_prompt->url;
  return own_card(p,
                  tk::column({tk::text(ui::truncate_chars(url, 60)).size(10.5f).font(tk::Font::mono()).color(p.faint).width(Length::fill()),
                              ui::menu_row(p, ui::IconKind::Cloud, T(zh, UiTextKey::OpenInBrowser), p.accent, M(msg::LinkOpenInBrowser(url))),
                              ui::menu_row(p, ui::IconKind::Copy, T(zh, UiTextKey::Copy), p.muted, M(msg::LinkCopy(url)))})
                      .spacing(4)
                      .width(Length::fill()),
                  234);
}

namespace {

struct TreeRow {
  ui::IconKind icon;
  UiTextKey label;
  std::uint8_t action;
};

std::vector<TreeRow> tree_rows(const App& app) {
  std::vector<TreeRow> rows{{ui::IconKind::File, UiTextKey::Open, 0}, {ui::IconKind::Pencil, UiTextKey::Rename, 1}};
  if (app.files.file_menu && app.files.file_menu->in_workspace) rows.push_back({ui::IconKind::Trash, UiTextKey::Delete, 2});
  return rows;
}

}  // namespace

tk::Element view_tree_menu(const App& app, const ui::Palette& p) {
  tk::Flex col = tk::column().padding(6).width(Length::fill());
  for (const auto& r : tree_rows(app))
    col.push(ui::menu_row(p, r.icon, T(is_chinese(app.ui_language), r.label), p.muted, M(msg::FileMenuAction(r.action))));
  return col;
}

float tree_menu_height(const App& app) { return 12 + 31.0f * static_cast<float>(tree_rows(app).size()); }

tk::Element view_plus_menu(const App& app, const ui::Palette& p) {
  const bool zh = is_chinese(app.ui_language);
  tk::Flex col = tk::column().spacing(2).width(Length::fill());
  col.push(ui::menu_row(p, ui::IconKind::File, zh ? "添加文件" : "Attach file", p.muted, M(msg::PlusMenuAttachFile())));
  col.push(ui::menu_row(p, ui::IconKind::Sparkle, T(zh, UiTextKey::Model), p.muted, M(msg::PlusMenuModel())));
  if (!app.sessions.new_session) {
    col.push(ui::menu_row(p, ui::IconKind::Archive, T(zh, UiTextKey::Compact), p.muted, M(msg::PlusMenuCompact())));
    col.push(ui::menu_row(p, ui::IconKind::Download, T(zh, UiTextKey::ExportLog), p.muted, M(msg::PlusMenuExportLog())));
  }
  return tk::container(col).padding(6).width(Length::fill()).style(root::popover_card_style(p));
}

tk::Element view_picture_lightbox(const App& app) {
  const auto& p = pal(app);
  return tk::container(tk::column({title_row(p, app.pictures.picture_action_status.value_or(""), msg::PictureViewerClose())}).width(Length::fill()))
      .padding(16)
      .width(Length::fill());
}

}  // namespace veknative::app
