// The session row menu, the workspace menu and the workspace delete confirmation.
#include <algorithm>

#include "app/core/shared_helpers.hpp"
#include "app/sessions/state.hpp"
#include "app/sessions/view_input.hpp"
#include "model/session_model.hpp"
#include "app/guest_room/messages.hpp"
#include "app/kit/popover.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/views.hpp"
#include "app/sessions/payloads.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"
#include "vek/wire/titles.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Length;
namespace K = ui::text_key;

namespace {

tk::Element empty() { return tk::space(Length::fixed(0), Length::fixed(0)); }

// The collaboration panel's share request for a session or a workspace.
Message share_message(CollabPanelMsg::Kind kind, const std::string& id) {
  return msg::CollabPanel(CollabPanelMsg::of(kind, id));
}

tk::Element menu_header(const ui::Palette& p, std::string title) {
  return tk::container(
             tk::text(std::move(title)).size(10.5f).line_height(1.3f).color(p.faint).wrapping(tk::Wrapping::None))
      .padding(tk::Padding(5, 10));
}

tk::Element menu_card(const ui::Palette& p, float width, tk::Flex column) {
  return tk::container(column.spacing(2).width(Length::fill()))
      .width(Length::fixed(width))
      .padding(5)
      .style(views::menu_card_style(p));
}

const vek::wire::WorkspaceView* find_workspace(const SessionsView& app, const std::string& id) {
  for (const auto& w : app.session_model.workspaces)
    if (w.workspace_id == id) return &w;
  return nullptr;
}

}  // namespace

tk::Element view_session_menu(const SessionsView& app) {
  const auto* menu = overlay_as<overlay::SessionMenu>(app.overlay);
  if (!menu) return empty();
  const auto& p = ui::palette_for(app.appearance == 1);
  const ui::UiLanguage language = app.ui_language;
  const std::string& id = menu->id;
  std::string title = id;
  for (const auto& s : app.session_model.sessions) {
    if (s.session_id == id) {
      title = localized_session_title(language, id, vek::wire::title_from_values(s));
      break;
    }
  }
  const auto& pins = app.session_model.pinned_session_ids;
  const bool pinned = std::find(pins.begin(), pins.end(), id) != pins.end();
  tk::Flex col = tk::column();
  col.push(menu_header(p, ui::truncate_chars(title, 26)));
  col.push(ui::divider_h(p));
  col.push(ui::menu_row(p, ui::IconKind::Pencil, std::string(ui::ui_text(language, K::RenameSession)), p.faint,
                        msg::RenameStart()));
  col.push(ui::menu_row(p, ui::IconKind::People, std::string(ui::ui_text(language, K::Collaboration)), p.teal,
                        share_message(CollabPanelMsg::Kind::ShareSession, id)));
  col.push(ui::menu_row(p, ui::IconKind::Pin,
                        pinned ? std::string(ui::ui_text(language, ui::text_key::UnpinSessionSessions))
                               : std::string(ui::ui_text(language, K::PinSession)),
                        pinned ? p.accent : p.faint, msg::SessionMenuPin(SessionPin{id, !pinned})));
  col.push(ui::menu_row(p, ui::IconKind::Branch, std::string(ui::ui_text(language, ui::text_key::ForkSessionSessions)),
                        p.faint, msg::SessionMenuFork(id)));
  col.push(ui::menu_row(p, ui::IconKind::Archive, std::string(ui::ui_text(language, K::ArchiveSession)), p.faint,
                        msg::SessionMenuArchive(id)));
  col.push(ui::divider_h(p));
  col.push(ui::menu_row(p, ui::IconKind::More, std::string(ui::ui_text(language, K::SessionActionsMenuItem)), p.faint,
                        msg::SessionMenuActions(id)));
  return menu_card(p, 220, std::move(col));
}

tk::Element view_workspace_menu(const SessionsView& app) {
  const auto* menu = overlay_as<overlay::WorkspaceMenu>(app.overlay);
  if (!menu) return empty();
  const auto& p = ui::palette_for(app.appearance == 1);
  const ui::UiLanguage language = app.ui_language;
  const std::string& id = menu->id;
  const auto* w = find_workspace(app, id);
  tk::Flex col = tk::column();
  col.push(menu_header(p, ui::truncate_chars(w ? w->title : id, 26)));
  col.push(ui::divider_h(p));
  col.push(ui::menu_row(p, ui::IconKind::Pencil, std::string(ui::ui_text(language, K::RenameWorkspace)), p.faint,
                        msg::WorkspaceRenameStart(id)));
  col.push(ui::menu_row(p, ui::IconKind::People, std::string(ui::ui_text(language, K::Collaboration)), p.teal,
                        share_message(CollabPanelMsg::Kind::ShareWorkspace, id)));
  col.push(ui::menu_row(p, ui::IconKind::Archive, std::string(ui::ui_text(language, ui::text_key::ClearSessions)),
                        p.amber, msg::WorkspaceClearSessions(id)));
  col.push(ui::menu_row(p, ui::IconKind::Trash, std::string(ui::ui_text(language, K::DeleteWorkspaceAction)), p.red,
                        msg::WorkspaceDeleteAsk(id)));
  return menu_card(p, 200, std::move(col));
}

tk::Element view_delete_workspace(const SessionsView& app) {
  const auto* confirm = overlay_as<overlay::WorkspaceDeleteConfirm>(app.overlay);
  if (!confirm) return empty();
  const auto& p = ui::palette_for(app.appearance == 1);
  const ui::UiLanguage language = app.ui_language;
  const std::string& id = confirm->id;
  const auto* w = find_workspace(app, id);
  tk::Element heading = tk::row({ui::icon(ui::IconKind::Trash, 14, p.red),
                                 tk::text(std::string(ui::ui_text(language, K::DeleteWorkspaceQuestion)))
                                     .size(13)
                                     .line_height(1.3f)
                                     .color(p.text)})
                            .spacing(8)
                            .align_items(tk::Align::Centre);
  tk::Element name = tk::text(ui::truncate_chars(w ? w->title : id, 40))
                         .size(11.5f)
                         .line_height(1.3f)
                         .color(p.muted)
                         .wrapping(tk::Wrapping::None);
  tk::Element note = tk::text(std::string(ui::ui_text(language, ui::text_key::OnlyRegistrationRemovedFiles)))
                         .size(10.5f)
                         .line_height(1.3f)
                         .color(p.faint)
                         .wrapping(tk::Wrapping::WordOrGlyph)
                         .width(Length::fill());
  const ui::Palette pal = p;
  auto framed = [](tk::Color fill, tk::Color border, tk::Color text) {
    tk::ButtonStyle s = views::still_button(fill, text, 7);
    s.border.color = border;
    s.border.width = 1;
    return s;
  };
  tk::Element cancel =
      tk::button(tk::text(std::string(ui::ui_text(language, K::Cancel))).size(12).line_height(1.3f).color(p.muted))
          .padding(tk::Padding(5, 12))
          .on_press(tk::Msg(msg::WorkspaceDeleteCancel()))
          .style([pal, framed](const tk::Theme&, tk::ButtonStatus s) {
            const bool lit = s == tk::ButtonStatus::Hovered || s == tk::ButtonStatus::Pressed;
            return framed(pal.text.with_alpha(lit ? ui::kSoftFillAlpha : 0.05f), pal.border, pal.muted);
          });
  tk::Element remove =
      tk::button(tk::text(std::string(ui::ui_text(language, K::Remove))).size(12).line_height(1.3f).color(p.red))
          .padding(tk::Padding(5, 12))
          .on_press(tk::Msg(msg::WorkspaceDeleteConfirm()))
          .style([pal, framed](const tk::Theme&, tk::ButtonStatus s) {
            const bool lit = s == tk::ButtonStatus::Hovered || s == tk::ButtonStatus::Pressed;
            return framed(pal.red.with_alpha(lit ? 0.18f : ui::kSoftFillAlpha),
                          pal.red.with_alpha(ui::kSignalBorderAlpha), pal.red);
          });
  tk::Element buttons = tk::row({tk::horizontal_space(), cancel, remove}).spacing(8).width(Length::fill());
  return tk::container(tk::column({heading, name, note, buttons}).spacing(8).width(Length::fill()))
      .width(Length::fixed(300))
      .padding(14)
      .style(views::popover_card_style(p, ui::kCardRadius));
}

std::optional<tk::Element> view_subagents_popover(const SessionsSlice&, const ViewFacts& facts) {
  return view_subagents(facts.root, ui::palette_for(facts.appearance == 1));
}
std::optional<tk::Element> view_usage_popover(const SessionsSlice&, const ViewFacts& facts) {
  return view_context_usage(facts.ui_language, ui::palette_for(facts.appearance == 1), context_meter(facts.root));
}
float usage_popover_height(const SessionsSlice&, const ViewFacts& facts) {
  return context_meter(facts.root).breakdown.has_value() ? 128 : 70;
}
std::optional<tk::Element> view_session_menu_popover(const SessionsSlice&, const ViewFacts& facts) {
  return view_session_menu(facts.root);
}
std::optional<tk::Element> view_session_actions_popover(const SessionsSlice&, const ViewFacts& facts) {
  return view_session_actions(facts.root);
}
std::optional<tk::Element> view_delete_workspace_popover(const SessionsSlice&, const ViewFacts& facts) {
  return view_delete_workspace(facts.root);
}
std::optional<tk::Element> view_workspace_menu_popover(const SessionsSlice&, const ViewFacts& facts) {
  return view_workspace_menu(facts.root);
}

}  // namespace veknative::app
