// The session view: under the session header bar, the apps screen, the new-session screen or the
// chat screen of the open session (tab row, side pane, transcript or terminal, reminders, the
// composer dock and the usage strip).
#include <algorithm>
#include <filesystem>

#include "app/apps/view.hpp"
#include "app/composer/views.hpp"
#include "app/guest_room/view_input.hpp"
#include "app/guest_room/views.hpp"
#include "app/core/view_queries.hpp"
#include "app/sessions/state.hpp"
#include "app/terminal/views.hpp"
#include "app/transcript/views.hpp"
#include "model/session_model.hpp"
#include "app/core/message_payloads.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/views.hpp"
#include "app/sessions/view_sidebar.hpp"
#include "toolkit/widgets.hpp"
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

tk::Element small_icon_button(ui::IconKind kind, tk::Color color, tk::Msg message) {
  return tk::button(tk::container(ui::icon(kind, 10.5f, color)).center().width(Length::fill()).height(Length::fill()))
      .width(Length::fixed(18))
      .height(Length::fixed(18))
      .padding(0)
      .on_press(std::move(message));
}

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
  if (terminal_pane_open(app.root)) plan.body = open ? SessionBody::Terminal : SessionBody::None;
  else if (reminders_panel_open(app.root) && open) plan.body = SessionBody::RemindersAndTranscript;
  else plan.body = SessionBody::Transcript;
  return plan;
}

std::string new_session_workspace_label(const SessionsView& app) {
  const auto& draft = *app.sessions.new_session;
  if (draft.pending_path) {
    const std::filesystem::path folder(*draft.pending_path);
    std::filesystem::path name = folder.filename();
    if (name.empty()) name = folder.parent_path().filename();  // a trailing separator
    if (name.empty()) return *draft.pending_path;               // a drive or the root
    return name.string();
  }
  if (draft.workspace) {
    for (const auto& w : app.session_model.workspaces)
      if (w.workspace_id == *draft.workspace) return w.path;
  }
  return std::string(ui::ui_text(is_chinese(app.ui_language), text_key::ChooseWorkspace));
}

float new_session_top_padding(float window_height) {
  return std::min(std::max(window_height * 0.12f, 32.0f), 110.0f);
}

namespace {

// The label of an agent mode: its name, else its id.
std::string agent_label(const model::AgentPresetRow& row) {
  if (row.name && !row.name->empty()) return *row.name;
  return row.id;
}

tk::Element new_session_block(const SessionsView& app, const ui::Palette& p) {
  const auto& draft = *app.sessions.new_session;
  tk::Flex chips = tk::row().spacing(6).align_items(tk::Align::Centre);
  chips.push(session_view_chip(p, ui::IconKind::Folder, new_session_workspace_label(app), overlay_is<overlay::FormWorkspaceMenu>(app.overlay),
                               tk::Msg(msg::SessionFormWorkspaceMenuToggle())));
  if (draft.preset) {
    if (const auto* row = model::find_agent_preset(app.session_model, *draft.preset)) {
      chips.push(session_view_chip(p, ui::IconKind::Sparkle, agent_label(*row), overlay_is<overlay::FormAgentMenu>(app.overlay),
                                   tk::Msg(msg::SessionFormAgentMenuToggle())));
    }
  }
  tk::Element column =
      tk::column({tk::container(chips).padding(tk::Padding(0, 8)), view_composer(app.root, p)}).spacing(12).width(Length::fill());
  tk::Element centred = tk::container(tk::container(column).width(Length::fill()).max_width(884)).width(Length::fill()).align_x(tk::Align::Centre);
  tk::Element padded =
      tk::column({centred}).padding(tk::Padding(new_session_top_padding(app.window_size.height), 24, 24, 24)).width(Length::fill());
  return tk::scrollable(padded).width(Length::fill()).height(Length::fill());
}

tk::Element fill_box(tk::Element child) {
  return tk::container(std::move(child)).width(Length::fill()).height(Length::fill());
}

}  // namespace

std::vector<SessionBlock> session_view_blocks(const SessionsView& app, bool pane_built) {
  using B = SessionBlock;
  const SessionViewPlan plan = session_view_plan(app);
  // The root view draws the settings window; its pane element is dropped here.
  const bool pane = pane_built && open_modal(app.root) != DialogKind::Settings;
  std::vector<B> blocks{B::Header};
  switch (plan.screen) {
    case SessionScreen::Apps:
      blocks.push_back(B::Apps);
      break;
    case SessionScreen::NewSession:
      if (pane) blocks.push_back(B::SidePane);
      blocks.push_back(B::NewSession);
      break;
    case SessionScreen::Chat:
      blocks.push_back(B::TabRow);
      if (pane) blocks.push_back(B::SidePane);
      switch (plan.body) {
        case SessionBody::None:
          break;
        case SessionBody::Terminal:
          blocks.push_back(B::Terminal);
          break;
        case SessionBody::RemindersAndTranscript:
          blocks.insert(blocks.end(), {B::Reminders, B::Transcript, B::GoalStrip});
          break;
        case SessionBody::Transcript:
          blocks.insert(blocks.end(), {B::Transcript, B::GoalStrip});
          break;
      }
      break;
  }
  // Screens without the composer's dock still show the window's status line.
  if (std::find(blocks.begin(), blocks.end(), B::GoalStrip) == blocks.end()) blocks.push_back(B::Notices);
  blocks.push_back(B::UsageStrip);
  return blocks;
}

tk::Element view_session(const SessionsView& app) {
  const auto& p = ui::palette_for(app.appearance == 1);
  // The pane is built on every frame, also when the settings window has it and it is dropped.
  std::optional<tk::Element> pane = views::view_session_pane(app);
  tk::Flex outer = tk::column().width(Length::fill()).height(Length::fill());
  bool filled = false;  // a block has taken the free height
  for (SessionBlock block : session_view_blocks(app, pane.has_value())) {
    switch (block) {
      case SessionBlock::Header:
        outer.push(view_session_header(app));
        if (auto banner = view_connection_banner(app)) outer.push(std::move(*banner));
        break;
      case SessionBlock::Apps:
        // The guest room's page is the guest room feature's own view.
        if (guest_room_page_open(app.root))
          outer.push(views::view_guest_room_page(GuestRoomView(app.root), p));
        else
          outer.push(view_open_apps_page(AppsView(app.root)));
        filled = true;
        break;
      case SessionBlock::SidePane:
        outer.push(tk::container(std::move(*pane)).padding(tk::Padding(8, 24, 0, 24)).width(Length::fill()));
        break;
      case SessionBlock::NewSession:
        outer.push(new_session_block(app, p));
        filled = true;
        break;
      case SessionBlock::TabRow:
        outer.push(session_tab_row(app, p));
        break;
      case SessionBlock::Terminal:
        outer.push(fill_box(view_session_terminal(app.root, p)));
        filled = true;
        break;
      case SessionBlock::Reminders:
        outer.push(tk::container(session_reminders_panel(app.root, p)).padding(tk::Padding(8, 24, 0, 24)).width(Length::fill()));
        break;
      case SessionBlock::Transcript:
        outer.push(fill_box(view_transcript(app.root)));
        filled = true;
        break;
      case SessionBlock::GoalStrip:
        outer.push(view_goal_strip(app.root));
        break;
      case SessionBlock::Notices:
        outer.push(view_dock_notices(app.root));
        break;
      case SessionBlock::UsageStrip:
        if (!filled) outer.push(tk::vertical_space());  // keeps the strip at the foot
        outer.push(view_usage_strip(app));
        break;
    }
  }
  tk::BoxStyle style;
  style.background = p.background;
  return tk::container(outer).width(Length::fill()).height(Length::fill()).style(style);
}

}  // namespace veknative::app
