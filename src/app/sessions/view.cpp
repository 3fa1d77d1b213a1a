// The session view: under the session header bar, the apps screen, the new-session screen or the
// chat screen of the open session (tab row, side pane, transcript or terminal, reminders, the
// composer dock and the usage strip).
#include <algorithm>
#include <filesystem>

#include "app/core/view_queries.hpp"
#include "app/sessions/state.hpp"
#include "model/session_model.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/views.hpp"
#include "app/sessions/view_sidebar.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

tk::Element session_view_chip(const ui::Palette& p, ui::IconKind kind, std::string label, bool open, tk::Msg message) {
  const tk::Color hover = p.hover, text = p.text;
  tk::Element content =
      tk::row({ui::icon(kind, 15, p.muted),
               tk::text(std::move(label)).size(13).line_height(1.3f).color(p.text).wrapping(tk::Wrapping::None),
               ui::icon(open ? ui::IconKind::ChevronUp : ui::IconKind::ChevronDown, 12, p.faint)})
          .spacing(4)
          .align_items(tk::Align::Centre);
  return tk::button(content)
      .padding(tk::Padding(5, 8))
      .style([hover, text, open](const tk::Theme&, tk::ButtonStatus s) {
        tk::ButtonStyle st;
        if (open || s == tk::ButtonStatus::Hovered) st.background = hover;
        st.text_color = text;
        st.border = tk::Border::rounded(6);
        return st;
      })
      .on_press(std::move(message));
}

SessionViewPlan session_view_plan(const SessionsView& app) {
  SessionViewPlan plan;
  if (apps_page_open(app.root)) {
    plan.screen = SessionScreen::Apps;
    plan.body = SessionBody::None;
    return plan;
  }
  if (app.sessions.new_session) {
    plan.screen = SessionScreen::NewSession;
    plan.body = SessionBody::None;
    return plan;
  }
  const bool open = app.session_model.selected_session_id.has_value();
  if (terminal_pane_open(app.root))
    plan.body = open ? SessionBody::Terminal : SessionBody::None;
  else if (reminders_panel_open(app.root) && open)
    plan.body = SessionBody::RemindersAndTranscript;
  else
    plan.body = SessionBody::Transcript;
  return plan;
}

std::string new_session_workspace_label(const SessionsView& app) {
  const auto& draft = *app.sessions.new_session;
  if (draft.pending_path) {
    const std::filesystem::path folder(*draft.pending_path);
    std::filesystem::path name = folder.filename();
    if (name.empty()) name = folder.parent_path().filename();  // a trailing separator
    if (name.empty()) return *draft.pending_path;              // a drive or the root
    return name.string();
  }
  if (draft.workspace) {
    for (const auto& w : app.session_model.workspaces)
      if (w.workspace_id == *draft.workspace) return w.path;
  }
  return std::string(ui::ui_text(app.ui_language, text_key::ChooseWorkspace));
}

float new_session_top_padding(float window_height) { return std::min(std::max(window_height * 0.12f, 32.0f), 110.0f); }

std::vector<SessionBlock> session_view_blocks(const SessionsView& app, bool pane_built) {
  using B = SessionBlock;
  const SessionViewPlan plan = session_view_plan(app);
  // The root view draws the settings window; its pane element is dropped here.
  const bool pane = pane_built && open_modal(app.root) != DialogKind::Settings;
  std::vector<B> blocks{B::Header};
  switch (plan.screen) {
    case SessionScreen::Apps: blocks.push_back(B::Apps); break;
    case SessionScreen::NewSession:
      if (pane) blocks.push_back(B::SidePane);
      blocks.push_back(B::NewSession);
      break;
    case SessionScreen::Chat:
      blocks.push_back(B::TabRow);
      if (pane) blocks.push_back(B::SidePane);
      switch (plan.body) {
        case SessionBody::None: break;
        case SessionBody::Terminal: blocks.push_back(B::Terminal); break;
        case SessionBody::RemindersAndTranscript:
          blocks.insert(blocks.end(), {B::Reminders, B::Transcript, B::GoalStrip});
          break;
        case SessionBody::Transcript: blocks.insert(blocks.end(), {B::Transcript, B::GoalStrip}); break;
      }
      break;
  }
  // Screens without the composer's dock still show the window's status line.
  if (std::find(blocks.begin(), blocks.end(), B::GoalStrip) == blocks.end()) blocks.push_back(B::Notices);
  // The guest room's page is another computer's room: this computer's session has no usage there.
  if (!(plan.screen == SessionScreen::Apps && guest_room_page_open(app.root))) blocks.push_back(B::UsageStrip);
  return blocks;
}

}  // namespace veknative::app
