// The session area as the root view composes it: the sessions feature's header, tabs and strips
// around the transcript, the composer, the terminal, the apps surface and the guest room page.
#include "app/apps/view.hpp"
#include "app/composer/views.hpp"
#include "app/guest_room/view_input.hpp"
#include "app/guest_room/views.hpp"
#include "app/sessions/state.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/views.hpp"
#include "app/sessions/view_sidebar.hpp"
#include "app/terminal/views.hpp"
#include "app/transcript/views.hpp"
#include "app/window/views.hpp"
#include "model/session_model.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Length;

namespace {

// The label of an agent mode: its name, else its id.
std::string agent_label(const model::AgentPresetRow& row) {
  if (row.name && !row.name->empty()) return *row.name;
  return row.id;
}

tk::Element new_session_block(const SessionsView& app, const ui::Palette& p) {
  const auto& draft = *app.sessions.new_session;
  tk::Flex chips = tk::row().spacing(6).align_items(tk::Align::Centre);
  chips.push(session_view_chip(p, ui::IconKind::Folder, new_session_workspace_label(app),
                               overlay_is<overlay::FormWorkspaceMenu>(app.overlay),
                               tk::Msg(msg::SessionFormWorkspaceMenuToggle())));
  if (draft.preset) {
    if (const auto* row = model::find_agent_preset(app.session_model, *draft.preset)) {
      chips.push(session_view_chip(p, ui::IconKind::Sparkle, agent_label(*row),
                                   overlay_is<overlay::FormAgentMenu>(app.overlay),
                                   tk::Msg(msg::SessionFormAgentMenuToggle())));
    }
  }
  tk::Element column = tk::column({tk::container(chips).padding(tk::Padding(0, 8)), view_composer(app.root, p)})
                           .spacing(12)
                           .width(Length::fill());
  tk::Element centred = tk::container(tk::container(column).width(Length::fill()).max_width(884))
                            .width(Length::fill())
                            .align_x(tk::Align::Centre);
  tk::Element padded = tk::column({centred})
                           .padding(tk::Padding(new_session_top_padding(app.window_size.height), 24, 24, 24))
                           .width(Length::fill());
  return tk::scrollable(padded).width(Length::fill()).height(Length::fill());
}

tk::Element fill_box(tk::Element child) {
  return tk::container(std::move(child)).width(Length::fill()).height(Length::fill());
}

}  // namespace

tk::Element view_session(const SessionsView& app) {
  const auto& p = ui::palette_for(app.appearance == 1);
  // The pane is built on every frame, also when the settings window has it and it is dropped.
  std::optional<tk::Element> pane = views::view_session_pane(app);
  std::optional<tk::Element> header;
  tk::Flex outer = tk::column().width(Length::fill()).height(Length::fill());
  bool filled = false;  // a block has taken the free height
  for (SessionBlock block : session_view_blocks(app, pane.has_value())) {
    switch (block) {
      case SessionBlock::Header:
        // The guest room's page is another computer's room: its bar names the page.
        header = guest_room_page_open(app.root) ? views::view_guest_room_header(GuestRoomView(app.root), p)
                                                : view_session_header(app);
        break;
      case SessionBlock::Apps:
        // The guest room's page is the guest room feature's own view.
        if (guest_room_page_open(app.root))
          outer.push(views::view_guest_room_page(GuestRoomView(app.root), p));
        else
          outer.push(view_open_apps_page(app.root));
        filled = true;
        break;
      case SessionBlock::SidePane:
        outer.push(tk::container(std::move(*pane)).padding(tk::Padding(8, 24, 0, 24)).width(Length::fill()));
        break;
      case SessionBlock::NewSession:
        outer.push(new_session_block(app, p));
        filled = true;
        break;
      case SessionBlock::TabRow: outer.push(session_tab_row(app, p)); break;
      case SessionBlock::Terminal:
        outer.push(fill_box(view_session_terminal(app.root, p)));
        filled = true;
        break;
      case SessionBlock::Reminders:
        outer.push(tk::container(session_reminders_panel(app.root, p))
                       .padding(tk::Padding(8, 24, 0, 24))
                       .width(Length::fill()));
        break;
      case SessionBlock::Transcript:
        // The notices of the composer's dock stand over the transcript's foot.
        outer.push(tk::stack({fill_box(view_transcript(app.root)), view_dock_notices_over(app.root)})
                       .width(Length::fill())
                       .height(Length::fill()));
        filled = true;
        break;
      case SessionBlock::GoalStrip: outer.push(view_goal_strip(app.root)); break;
      case SessionBlock::Notices: outer.push(view_dock_notices(app.root)); break;
      case SessionBlock::UsageStrip:
        if (!filled) outer.push(tk::vertical_space());  // keeps the strip at the foot
        outer.push(view_usage_strip(app));
        break;
    }
  }
  // The connection banner floats over the top of what is under the header: it comes and goes with
  // the connection, and nothing under it may move while the pointer is on its way to a button.
  // The layer is there when no banner is shown, so the widgets under it keep their state.
  std::optional<tk::Element> banner = view_connection_banner(app);
  tk::Element body =
      tk::stack({tk::Element(outer), banner ? std::move(*banner) : tk::space(Length::fixed(0), Length::fixed(0))})
          .width(Length::fill())
          .height(Length::fill());
  tk::Flex page = tk::column().width(Length::fill()).height(Length::fill());
  if (header) page.push(std::move(*header));
  page.push(std::move(body));
  tk::BoxStyle style;
  style.background = p.background;
  return tk::container(page).width(Length::fill()).height(Length::fill()).style(style);
}

}  // namespace veknative::app
