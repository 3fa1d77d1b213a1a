// The session side pane: the rename bars of the session and of a workspace, and the attachments
// card.
#include <cstdlib>

#include "app/composer/messages.hpp"
#include "app/core/view_queries.hpp"
#include "app/sessions/state.hpp"
#include "model/session_model.hpp"
#include "app/kit/input.hpp"
#include "app/kit/popover.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/view_sidebar.hpp"
#include "app/settings/messages.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app::views {

namespace tk = toolkit;
using tk::Length;
namespace K = ui::text_key;

namespace {

tk::Element rename_bar(const SessionsView& app, std::string heading, std::string placeholder, const std::string& value,
                       std::function<tk::Msg(std::string)> on_input, Message save, Message cancel) {
  const auto& p = ui::palette_for(app.appearance == 1);
  const ui::UiLanguage language = app.ui_language;
  // Enter in the field saves, as the Save button does.
  tk::Element input = tk::text_input(std::move(placeholder), value)
                          .id(kRenameInputId)
                          .padding(6)
                          .width(Length::fill())
                          .on_input(std::move(on_input))
                          .on_submit(tk::Msg(save));
  tk::Element bar =
      tk::row({tk::text(std::move(heading)).size(13).line_height(1.3f).color(p.text), input,
               ui::bordered_button(p, std::string(ui::ui_text(language, K::Save)), tk::Msg(std::move(save))),
               ui::bordered_button(p, std::string(ui::ui_text(language, K::Cancel)), tk::Msg(std::move(cancel)))})
          .spacing(8)
          .align_items(tk::Align::Start)
          .width(Length::fill());
  // The card follows the same appearance as the heading's text colour, so the two always contrast.
  const bool light = app.appearance == 1;
  return tk::container(bar).width(Length::fill()).padding(10).style([light](const tk::Theme&) {
    tk::BoxStyle s;
    s.background = light ? tk::Color::rgb8(0xFF, 0xFF, 0xFF) : tk::Color::rgb8(0x33, 0x33, 0x33);
    s.border = tk::Border::rounded(12);
    s.border.color = light ? tk::Color::rgb8(0xD9, 0xDD, 0xE3) : tk::Color::rgb8(0x40, 0x40, 0x40);
    s.border.width = 1;
    return s;
  });
}

tk::Element pane_frame(const ui::Palette& p, std::string title, tk::Element body) {
  tk::Element header =
      tk::row({tk::text(std::move(title)).size(13).line_height(1.3f).color(p.text), tk::horizontal_space(),
               ui::icon_button(p, ui::icon(ui::IconKind::Close, 14, p.muted), tk::Msg(msg::SettingsClose()))})
          .align_items(tk::Align::Centre)
          .width(Length::fill());
  return tk::container(tk::column({header, std::move(body)}).spacing(8).padding(12).width(Length::fill()))
      .width(Length::fill())
      .style(ui::panel_box(p.surface, p.border, ui::kCardRadius));
}

bool drop_available() {
  return file_drop_available([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  });
}

}  // namespace

std::optional<tk::Element> view_session_pane(const SessionsView& app) {
  const ui::UiLanguage language = app.ui_language;
  switch (open_modal(app.root)) {
    case DialogKind::SessionRename:
      return rename_bar(
          app, std::string(ui::ui_text(language, K::RenameSession)),
          std::string(ui::ui_text(language, K::SessionTitle)), app.sessions.session_rename_text,
          [](std::string v) { return tk::Msg(msg::RenameInput(std::move(v))); }, msg::RenameSubmit(),
          msg::SettingsClose());
    case DialogKind::WorkspaceRename: {
      std::string title;
      if (app.sessions.workspace_rename_target) {
        for (const auto& w : app.session_model.workspaces) {
          if (w.workspace_id == *app.sessions.workspace_rename_target) {
            title = w.title;
            break;
          }
        }
      }
      return rename_bar(
          app, std::string(ui::ui_text(language, K::RenameWorkspace)) + " · " + title,
          std::string(ui::ui_text(language, K::WorkspaceTitle)), app.sessions.workspace_rename_text,
          [](std::string v) { return tk::Msg(msg::WorkspaceRenameEdited(std::move(v))); }, msg::WorkspaceRenameCommit(),
          msg::WorkspaceDeleteCancel());
    }
    case DialogKind::Attachments: {
      const auto& p = ui::palette_for(app.appearance == 1);
      tk::Flex body = tk::column().spacing(6).width(Length::fill());
      body.push(tk::row({ui::bordered_button(p, std::string(ui::ui_text(language, K::AttachImage)),
                                             tk::Msg(msg::AttachImagePick())),
                         ui::bordered_button(p, std::string(ui::ui_text(language, K::AttachFiles)),
                                             tk::Msg(msg::AttachFilesPick()))})
                    .spacing(6));
      if (!drop_available()) {
        body.push(tk::text(std::string(ui::ui_text(language, ui::text_key::WindowRunsOnNative)))
                      .size(10)
                      .line_height(1.3f)
                      .color(p.faint)
                      .wrapping(tk::Wrapping::WordOrGlyph)
                      .width(Length::fill()));
      }
      return pane_frame(p, std::string(ui::ui_text(language, K::AddAttachment)), body);
    }
    case DialogKind::Settings:
      return tk::space(Length::fixed(0),
                       Length::fixed(0));  // the session view drops it: the root view draws the settings
    default: return std::nullopt;
  }
}

}  // namespace veknative::app::views
