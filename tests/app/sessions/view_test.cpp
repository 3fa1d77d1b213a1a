// The session view's choices (screens, body, tab row, topic pill, terminal colours, reminders) and
// the context meter with its strip and popover, checked on an App in chosen states; pictures of
// the session view, the terminal pane, the usage strip and the popover go to the artefacts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/core/apps_page.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/sessions/views.hpp"
#include "app/terminal/views.hpp"
#include "app/window/views.hpp"
#include "app/sessions/view_sidebar.hpp"
#include "app/apps/state.hpp"
#include "app/git/messages.hpp"
#include "app/git/state.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/state.hpp"
#include "app/terminal/messages.hpp"
#include "app/terminal/state.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/state.hpp"
#include "app/window/messages.hpp"
#include "session_view_probe.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {
namespace {

using testing::Harness;
using testing::open_session;

vek::wire::TranscriptEntry user_prompt(std::string text) {
  return vek::wire::TranscriptEntry{vek::wire::TranscriptEntry::User{std::move(text), {}, 0}};
}

vek::wire::SessionWireEvent event_of(std::string kind) {
  vek::wire::SessionWireEvent e;
  e.kind = std::move(kind);
  return e;
}

// The token banner speaks the user's language around the client's English words: only their
// status code stays.
TEST(SessionView, RefusedTokenReasonKeepsTheStatusCode) {
  const std::pair<const char*, const char*> cases[] = {
      {"browser-session exchange failed: HTTP 401 Unauthorized", "HTTP 401"},
      {"browser-session exchange failed: HTTP 403 Forbidden", "HTTP 403"},
      {"HTTP without a code", "HTTP without a code"},
      {"refused", "refused"},
      {"", ""},
  };
  for (const auto& [reason, shown] : cases) EXPECT_EQ(refused_token_reason(reason), shown) << reason;
}

// A lost Host is told in the user's words, in either language, and so is what the client found
// wrong with the peer on the Host's port when that is why it dropped it: the client's own account
// of the loss (the request, the address, the socket's error) is not drawn.
TEST(SessionView, TheLostHostBannerNamesNoInternals) {
  testing::offscreen_gui();
  using protocol::ev::PeerFault;
  struct Case {
    PeerFault fault;
    const char* english;
    const char* chinese;
  } cases[] = {
      {PeerFault::None, "The connection to the Host was lost; reconnecting…", "与 Host 的连接已断开，正在重连…"},
      {PeerFault::Misbehaved, "sent what no Host sends", "发来了 Host 不会发送的内容"},
      {PeerFault::NotLaunchedHost, "Another program now holds the port of the Host this window started",
       "本窗口启动的 Host 所用的端口现在被另一个程序占用"},
  };
  for (const auto& c : cases)
    for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
      Harness h(testing::quiet_options());
      App& app = h.app();
      app.ui_language = language;
      open_session(app);
      app.session_model.connection = model::Connection::Disconnected;
      app.session_model.disconnect_reason = "GET http://127.0.0.1:41234/connect: the reply is not HTTP: Connection reset by peer";
      app.session_model.disconnect_fault = c.fault;
      auto banner = view_connection_banner(app);
      ASSERT_TRUE(banner);
      toolkit::DrawnTextCollector drawn;
      (void)toolkit::render_to_image(*banner, {900, 160}, 1, toolkit::Theme::light());
      // Compared without blanks: a long text wraps at them.
      auto unblanked = [](std::string t) {
        t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
        return t;
      };
      std::string all;
      for (const auto& line : drawn.lines()) all += unblanked(line.text);
      const std::string wanted = unblanked(language == ui::UiLanguage::English ? c.english : c.chinese);
      EXPECT_NE(all.find(wanted), std::string::npos) << all;
      for (const char* inner : {"127.0.0.1", "/connect", "Connection reset", "HTTP"})
        EXPECT_EQ(all.find(unblanked(inner)), std::string::npos) << inner << " in " << all;
    }
}

TEST(SessionView, ScreenAndBodyFollowTheFlagsInOrder) {
  Harness h(testing::quiet_options());
  App& app = h.app();
  EXPECT_EQ(session_view_plan(app).screen, SessionScreen::Chat);
  EXPECT_EQ(session_view_plan(app).body, SessionBody::Transcript);  // no session: empty transcript

  app.terminal.terminal_pane = true;  // terminal without a session: nothing in the body
  EXPECT_EQ(session_view_plan(app).body, SessionBody::None);
  open_session(app);
  EXPECT_EQ(session_view_plan(app).body, SessionBody::Terminal);
  app.terminal.terminal_pane = false;
  app.terminal.open_schedules_at_start = true;
  EXPECT_EQ(session_view_plan(app).body, SessionBody::RemindersAndTranscript);

  app.sessions.new_session = NewSessionForm{};
  EXPECT_EQ(session_view_plan(app).screen, SessionScreen::NewSession);
  app.apps.apps_page = AppsPage::Overview;  // the apps screen wins over a pending new session
  EXPECT_EQ(session_view_plan(app).screen, SessionScreen::Apps);
}

// The blocks of every screen, top to bottom, as the session area lists them.
TEST(SessionView, BlocksPerScreen) {
  using B = SessionBlock;
  struct Case {
    const char* name;
    std::function<void(App&)> set;
    bool pane_built;
    std::vector<B> blocks;
  };
  const std::vector<Case> cases = {
      {"chat, no session", [](App&) {}, false, {B::Header, B::TabRow, B::Transcript, B::GoalStrip, B::UsageStrip}},
      // Screens without the composer's dock keep the window's status line.
      {"terminal flag, no session", [](App& a) { a.terminal.terminal_pane = true; }, false,
       {B::Header, B::TabRow, B::Notices, B::UsageStrip}},
      {"reminders flag, no session", [](App& a) { a.terminal.open_schedules_at_start = true; }, false,
       {B::Header, B::TabRow, B::Transcript, B::GoalStrip, B::UsageStrip}},
      {"chat", [](App& a) { open_session(a); }, false, {B::Header, B::TabRow, B::Transcript, B::GoalStrip, B::UsageStrip}},
      {"chat with a pane", [](App& a) { open_session(a); }, true,
       {B::Header, B::TabRow, B::SidePane, B::Transcript, B::GoalStrip, B::UsageStrip}},
      {"terminal", [](App& a) {
         open_session(a);
         a.terminal.terminal_pane = true;
       }, true,
       {B::Header, B::TabRow, B::SidePane, B::Terminal, B::Notices, B::UsageStrip}},
      {"reminders", [](App& a) {
         open_session(a);
         a.terminal.open_schedules_at_start = true;
       }, false,
       {B::Header, B::TabRow, B::Reminders, B::Transcript, B::GoalStrip, B::UsageStrip}},
      {"new session", [](App& a) { a.sessions.new_session = NewSessionForm{}; }, true,
       {B::Header, B::SidePane, B::NewSession, B::Notices, B::UsageStrip}},
      {"apps over a new session", [](App& a) {
         a.sessions.new_session = NewSessionForm{};
         a.apps.apps_page = AppsPage::Plugins;
       }, true,
       {B::Header, B::Apps, B::Notices, B::UsageStrip}},
      {"settings take the pane", [](App& a) {
         open_session(a);
         a.overlay = overlay::Dialog{DialogKind::Settings};
       }, true,
       {B::Header, B::TabRow, B::Transcript, B::GoalStrip, B::UsageStrip}},
  };
  for (const auto& c : cases) {
    Harness fresh(testing::quiet_options());
    c.set(fresh.app());
    EXPECT_EQ(session_view_blocks(fresh.app(), c.pane_built), c.blocks) << c.name;
  }
}

// The pane the side pane view builds is drawn between the tab row and the body, except for the
// settings window, whose pane is built and dropped.
TEST(SessionView, SidePaneIsPlacedUnlessTheSettingsHaveIt) {
  testing::offscreen_gui();
  // The page is the header over the blocks under it (with the connection banner's layer above them).
  auto under_header = [](const toolkit::Node& page) -> const toolkit::Node& { return page.children.at(0).children.at(1); };
  auto children = [&](App& app) {
    testing::ElementProbe probe(view_session(app), {1000, 700});
    return under_header(probe.layout()).children.at(0).children.size();
  };
  Harness h(testing::quiet_options());
  App& app = h.app();
  open_session(app);
  const std::size_t plain = children(app);
  app.overlay = overlay::Dialog{DialogKind::SessionRename};  // renaming the session
  ASSERT_TRUE(views::view_session_pane(app));
  EXPECT_EQ(children(app), plain + 1);
  {
    testing::ElementProbe probe(view_session(app), {1000, 700});
    const auto& below = under_header(probe.layout());
    const auto& column = below.children.at(0);
    const auto& tab_row = column.children.at(0);
    const auto& pane = column.children.at(1);
    EXPECT_GT(pane.size.height, 20);
    EXPECT_FLOAT_EQ(below.pos.y + tab_row.pos.y, 53);  // under the header bar …
    EXPECT_FLOAT_EQ(pane.pos.y, tab_row.pos.y + tab_row.size.height);  // … and the tab row block
  }
  app.overlay = overlay::Dialog{DialogKind::Settings};
  ASSERT_TRUE(views::view_session_pane(app));  // built …
  EXPECT_EQ(children(app), plain);             // … and dropped
  app.sessions.new_session = NewSessionForm{};
  app.overlay = overlay::Dialog{DialogKind::Attachments};  // the attachments card stands over the new-session block too
  const auto blocks = session_view_blocks(app, true);
  EXPECT_EQ(blocks.at(1), SessionBlock::SidePane);
}

// The rename bar's heading is drawn in the palette's text colour on a card of the same appearance,
// so it reads in both appearances whatever theme the toolkit is handed (the window's own, or the
// toolkit's plain light and dark ones).
TEST(SessionView, TheRenameBarsHeadingReadsOnItsCard) {
  testing::offscreen_gui();
  for (int appearance : {0, 1}) {
    for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
      Harness h(testing::quiet_options());
      App& app = h.app();
      app.appearance = static_cast<std::uint8_t>(appearance);
      app.ui_language = language;
      open_session(app);
      app.overlay = overlay::Dialog{DialogKind::SessionRename};
      const std::string heading(ui::ui_text(language, ui::text_key::RenameSession));
      const auto card_colour = appearance == 1 ? toolkit::Color::rgb8(0xFF, 0xFF, 0xFF) : toolkit::Color::rgb8(0x33, 0x33, 0x33);
      for (const toolkit::Theme& theme : {ui::app_theme(appearance), toolkit::Theme::light(), toolkit::Theme::dark()}) {
        const std::string where = heading + " " + theme.name + (appearance == 1 ? " light" : " dark");
        auto pane = views::view_session_pane(app);
        ASSERT_TRUE(pane);
        toolkit::DrawnTextCollector drawn;
        const QImage image = toolkit::render_to_image(*pane, {900, 64}, 1, theme);
        const auto line = std::find_if(drawn.lines().begin(), drawn.lines().end(),
                                       [&](const toolkit::DrawnLine& l) { return l.text == heading; });
        ASSERT_NE(line, drawn.lines().end()) << where;
        auto colour_at = [&](int x, int y) {
          const QColor c = image.pixelColor(x, y);
          return toolkit::Color{static_cast<float>(c.redF()), static_cast<float>(c.greenF()), static_cast<float>(c.blueF()), 1};
        };
        const int mid = static_cast<int>(line->bounds.y + line->bounds.height / 2);
        const toolkit::Color card = colour_at(static_cast<int>(line->bounds.x) - 4, mid);
        EXPECT_LT(ui::contrast_ratio(card, card_colour), 1.05f) << where;
        float best = 1;
        for (int y = static_cast<int>(line->bounds.y); y < static_cast<int>(line->bounds.y + line->bounds.height); ++y)
          for (int x = static_cast<int>(line->bounds.x); x < static_cast<int>(line->bounds.x + line->bounds.width); ++x)
            best = std::max(best, ui::contrast_ratio(colour_at(x, y), card));
        EXPECT_GE(best, 4.5f) << where;
      }
    }
  }
}

TEST(SessionView, NewSessionScreenLabelsAndPadding) {
  EXPECT_FLOAT_EQ(new_session_top_padding(200), 32);
  EXPECT_FLOAT_EQ(new_session_top_padding(500), 60);
  EXPECT_FLOAT_EQ(new_session_top_padding(1200), 110);

  Harness h(testing::quiet_options());
  App& app = h.app();
  vek::wire::WorkspaceView w;
  w.workspace_id = "w1";
  w.title = "Web";
  w.path = "/home/u/web";
  app.session_model.workspaces = {w};
  app.sessions.new_session = NewSessionForm{};
  EXPECT_EQ(new_session_workspace_label(app), "Choose workspace");
  app.sessions.new_session->workspace = "w2";  // unknown id
  EXPECT_EQ(new_session_workspace_label(app), "Choose workspace");
  app.sessions.new_session->workspace = "w1";
  EXPECT_EQ(new_session_workspace_label(app), "/home/u/web");
  app.sessions.new_session->pending_path = "/home/u/demo";
  EXPECT_EQ(new_session_workspace_label(app), "demo");
  app.sessions.new_session->pending_path = "/";
  EXPECT_EQ(new_session_workspace_label(app), "/");
  app.ui_language = UiLanguage::Chinese;
  app.sessions.new_session->pending_path.reset();
  app.sessions.new_session->workspace.reset();
  EXPECT_EQ(new_session_workspace_label(app), "选择工作区");
}

TEST(SessionView, TabRowCountsTopicAndPillWidth) {
  Harness h(testing::quiet_options());
  App& app = h.app();
  TabRowPlan plan = tab_row_plan(app);
  EXPECT_EQ(plan.chat_count, 0u);
  EXPECT_FALSE(plan.pill_width);

  open_session(app);
  auto& t = *app.session_model.open_session;
  t.items = {user_prompt("  first\n\nsecond   third  "), user_prompt(" \n  \t")};
  t.trace_rows.resize(3);
  EXPECT_EQ(session_topic(app), "first second third");  // the blank latest prompt is skipped
  EXPECT_FALSE(tab_row_plan(app).pill_width);              // the row was never drawn

  toolkit::FixedLayout laid;
  app.attach_layout(&laid);
  laid.map().set(kSessionTabRowId, {0, 53, 539, 40});
  EXPECT_FALSE(tab_row_plan(app).pill_width);
  laid.map().set(kSessionTabRowId, {0, 53, 540, 40});
  plan = tab_row_plan(app);
  ASSERT_TRUE(plan.pill_width);
  EXPECT_FLOAT_EQ(*plan.pill_width, 180);
  EXPECT_EQ(plan.chat_count, 2u);
  EXPECT_EQ(plan.trajectory_count, 3u);
  EXPECT_EQ(plan.pill_text, "first second third");
  laid.map().set(kSessionTabRowId, {0, 53, 1500, 40});
  t.items.push_back(user_prompt(std::string(200, 'x')));
  plan = tab_row_plan(app);
  EXPECT_FLOAT_EQ(*plan.pill_width, 340);
  // 288 px of text at 12 px: 42 characters of 6.72 px fit, then the ellipsis.
  EXPECT_EQ(plan.pill_text, std::string(42, 'x') + "\xE2\x80\xA6");

  app.prefs.code_workspace_view = false;
  EXPECT_FALSE(tab_row_plan(app).trajectory_tab);
  app.attach_layout(nullptr);
}

TEST(SessionView, TabRowRecordsItsBoundsWhenDrawn) {
  testing::offscreen_gui();
  Harness h(testing::quiet_options());
  App& app = h.app();
  open_session(app);
  testing::ElementProbe probe(view_session(app), {1000, 700});
  const auto row = probe.measurements().find(kSessionTabRowId);
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, toolkit::Rect(0, 53, 1000, 40));
  // The Chat tab sits at the row's left, under the 53 px header bar; a press shows the chat.
  probe.click({40, 53 + 20});
  ASSERT_EQ(probe.published.size(), 1u);
  EXPECT_EQ(probe.published[0].kind(), kind::ChatViewShow);
}

TEST(SessionView, TerminalColours) {
  struct Case {
    int index;
    bool light;
    int r, g, b;
  };
  const Case cases[] = {{9, false, 239, 41, 41},   {16, false, 0, 0, 0},       {21, false, 0, 0, 255},
                        {196, false, 255, 0, 0},   {231, false, 255, 255, 255}, {232, false, 8, 8, 8},
                        {255, false, 238, 238, 238}, {7, true, 60, 60, 60},    {15, true, 60, 60, 60},
                        {8, true, 85, 87, 83},     {7, false, 211, 215, 207}};
  for (const auto& c : cases) {
    const auto colour = terminal_colour(static_cast<std::uint8_t>(c.index), c.light);
    EXPECT_EQ(std::lround(colour.r * 255), c.r) << c.index;
    EXPECT_EQ(std::lround(colour.g * 255), c.g) << c.index;
    EXPECT_EQ(std::lround(colour.b * 255), c.b) << c.index;
  }
}

TEST(SessionView, RemindersPanelShowsSixRowsAndDeletesByOwnId) {
  testing::offscreen_gui();
  Harness h(testing::quiet_options());
  App& app = h.app();
  open_session(app);
  for (int i = 0; i < 7; ++i) {
    model::ScheduleItem s;
    s.id = "r" + std::to_string(i);
    s.title = "same";  // every row shows the same text
    s.kind = "once";
    app.session_model.open_session->schedules.push_back(s);
  }
  const auto& p = ui::palette_for(false);
  testing::ElementProbe probe(session_reminders_panel(app, p), {700, 400});
  // Header plus six rows (the seventh is left out).
  const auto& column = probe.layout().children.at(0);
  EXPECT_EQ(column.children.size(), 7u);
  // Press the Delete button of the third row.
  const auto& row = column.children.at(3);
  const auto& button = row.children.back();
  const toolkit::Point at{column.pos.x + row.pos.x + button.pos.x + button.size.width / 2,
                          column.pos.y + row.pos.y + button.pos.y + button.size.height / 2};
  probe.click(at);
  ASSERT_EQ(probe.published.size(), 1u);
  EXPECT_EQ(probe.published[0].get<kind::ScheduleDelete>(), "r2");
}

// ---- session header bar ----

vek::wire::SessionSummary listed(std::string id, bool running = false, std::optional<std::string> parent = std::nullopt) {
  vek::wire::SessionSummary s;
  s.session_id = std::move(id);
  s.running = running;
  s.parent_session_id = std::move(parent);
  return s;
}

TEST(SessionHeader, StatusFollowsTheConnectionAndTheSessionsOwnWork) {
  struct Case {
    const char* name;
    model::Connection connection;
    bool selected_running, other_running, turn_in_progress, draft, token_refused;
    HostStatus status;
  };
  const Case cases[] = {
      {"idle", model::Connection::Connected, false, false, false, false, false, HostStatus::Connected},
      {"another session runs: this one is idle", model::Connection::Connected, false, true, false, false, false, HostStatus::Connected},
      {"the selected session is listed running", model::Connection::Connected, true, false, false, false, false, HostStatus::Running},
      {"the selected session's turn", model::Connection::Connected, false, false, true, false, false, HostStatus::Running},
      {"a draft never says running", model::Connection::Connected, true, true, true, true, false, HostStatus::Connected},
      {"disconnected while running: reconnecting", model::Connection::Disconnected, true, true, true, false, false, HostStatus::Reconnecting},
      {"the Host refused the token", model::Connection::Disconnected, false, false, false, false, true, HostStatus::TokenRefused},
      {"before the first connection", model::Connection::NotYet, true, false, false, false, false, HostStatus::Offline},
  };
  for (const auto& c : cases) {
    Harness h(testing::quiet_options());
    App& app = h.app();
    open_session(app);
    app.session_model.connection = c.connection;
    app.session_model.token_refused = c.token_refused;
    app.session_model.sessions = {listed("s1", c.selected_running), listed("s2", c.other_running)};
    app.session_model.open_session->turn_running = c.turn_in_progress;
    if (c.draft) app.sessions.new_session = NewSessionForm{};
    EXPECT_EQ(session_header_plan(app).status, c.status) << c.name;
    EXPECT_EQ(has_running_task(app.session_model), c.selected_running || c.other_running || c.turn_in_progress) << c.name;
  }
}

TEST(SessionHeader, TitleCountsAndBranch) {
  Harness h(testing::quiet_options());
  App& app = h.app();
  SessionHeaderPlan plan = session_header_plan(app);
  EXPECT_EQ(plan.title, "No session");
  EXPECT_EQ(plan.running_jobs, 0u);
  EXPECT_FALSE(plan.agent_team_visible);

  open_session(app, "abc-def");
  EXPECT_EQ(session_header_plan(app).title, "Session abc");  // not listed
  auto row = listed("abc-def");
  row.title_override = std::string(34, 'x');
  app.session_model.sessions = {row};
  EXPECT_EQ(session_header_plan(app).title, std::string(34, 'x'));
  row.title_override = std::string(35, 'x');
  app.session_model.sessions = {row};
  EXPECT_EQ(session_header_plan(app).title, std::string(34, 'x') + "\u2026");
  std::string chinese_title;
  for (int i = 0; i < 35; ++i) chinese_title += "会";
  row.title_override = chinese_title;
  app.session_model.sessions = {row};
  EXPECT_EQ(session_header_plan(app).title, chinese_title.substr(0, 34 * 3) + "\u2026");
  app.sessions.new_session = NewSessionForm{};
  EXPECT_EQ(session_header_plan(app).title, "New session");
  app.ui_language = UiLanguage::Chinese;
  EXPECT_EQ(session_header_plan(app).title, "新会话");
  app.sessions.new_session.reset();

  // Every listed subagent session counts, whoever its parent is.
  app.session_model.sessions = {row, listed("c1", false, "other"), listed("c2", false, "abc-def")};
  EXPECT_EQ(session_header_plan(app).subagent_count, 2u);
  // Only the exact status "running" counts as a running job.
  for (const char* status : {"running", "Running", "running ", "done", "running"}) {
    model::JobRecord job;
    job.status = status;
    app.session_model.open_session->jobs.push_back(job);
  }
  EXPECT_EQ(session_header_plan(app).running_jobs, 2u);
  app.session_model.selected_session_id.reset();
  EXPECT_EQ(session_header_plan(app).running_jobs, 0u);

  app.git.current_branch_text = std::string(24, 'b');
  EXPECT_EQ(session_header_plan(app).branch, std::string(24, 'b'));
  app.git.current_branch_text = std::string(25, 'b');
  EXPECT_EQ(session_header_plan(app).branch, std::string(24, 'b') + "\u2026");
}

// "+ New session" opens an empty draft: nothing of the session open under it shows on it, neither
// its usage, nor its branch, nor its row's highlight in the sidebar.
TEST(SessionHeader, TheNewSessionDraftShowsNothingOfThePreviousSession) {
  testing::offscreen_gui();
  Harness h(testing::quiet_options());
  App& app = h.app();
  open_session(app);
  app.session_model.sessions = {listed("s1"), listed("s2")};
  vek::wire::WorkspaceView w;
  w.workspace_id = "w1";
  w.title = "Project";
  w.path = "/work/project";
  w.session_ids = {"s1", "s2"};
  app.session_model.workspaces = {w};
  app.session_model.projections["s1"]["sessionStats"] = {{"turns", 2}, {"steps", 2}};
  app.session_model.open_session->input_tokens = 5800;
  app.git.current_branch_text = "feature/previous";
  ASSERT_EQ(context_meter(app).turns, 2u);
  ASSERT_TRUE(session_header_plan(app).branch_known);
  auto sidebar = [&] { return toolkit::render_to_image(views::view_sidebar_workspaces(app, ui::palette_for(true)), {300, 400}, 1, ui::app_theme(1)); };
  const QImage highlighted = sidebar();

  h.deliver(msg::SessionNew());
  ASSERT_TRUE(app.sessions.new_session);
  EXPECT_EQ(context_meter(app), ContextMeter{});
  EXPECT_FALSE(session_header_plan(app).branch_known);
  const QImage draft = sidebar();
  const auto selected = app.session_model.selected_session_id;
  app.session_model.selected_session_id.reset();
  app.sessions.new_session.reset();
  EXPECT_EQ(draft, sidebar()) << "the draft's sidebar highlights a session row";
  app.session_model.selected_session_id = selected;
  EXPECT_NE(highlighted, draft);
}

// A joined room (the guest room's page) is what the window shows: the owner's own session open
// under it keeps no highlight in the sidebar, and has it back once the room's page is left.
TEST(SessionHeader, AJoinedRoomOnScreenHighlightsNoSessionRow) {
  testing::offscreen_gui();
  Harness h(testing::quiet_options());
  App& app = h.app();
  open_session(app);
  app.session_model.sessions = {listed("s1"), listed("s2")};
  vek::wire::WorkspaceView w;
  w.workspace_id = "w1";
  w.title = "Project";
  w.path = "/work/project";
  w.session_ids = {"s1", "s2"};
  app.session_model.workspaces = {w};
  auto sidebar = [&] { return toolkit::render_to_image(views::view_sidebar_workspaces(app, ui::palette_for(true)), {300, 400}, 1, ui::app_theme(1)); };
  const QImage highlighted = sidebar();
  app.apps.apps_page = AppsPage::GuestRoom;
  const QImage on_room = sidebar();
  const auto selected = app.session_model.selected_session_id;
  app.session_model.selected_session_id.reset();
  EXPECT_EQ(on_room, sidebar()) << "the joined room's page highlights the owner's session row";
  app.session_model.selected_session_id = selected;
  EXPECT_NE(highlighted, on_room);
  app.apps.apps_page = AppsPage::None;
  EXPECT_EQ(highlighted, sidebar());
}

TEST(SessionHeader, AgentTeamChipNeedsAnEnabledTeamOrTasks) {
  Harness h(testing::quiet_options());
  App& app = h.app();
  open_session(app, "child");
  app.session_model.sessions = {listed("child", false, "parent")};
  struct Case {
    nlohmann::json team;
    bool shown;
  };
  const Case cases[] = {
      {{{"enabled", false}, {"tasks", nlohmann::json::array()}}, false},
      {{{"enabled", false}, {"tasks", {{{"id", "t1"}}}}}, true},
      {{{"enabled", true}}, true},
      {{{"enabled", "true"}}, false},
      {{{"tasks", {{"not", "an array"}}}}, false},
      {nlohmann::json::array({1}), false},
  };
  for (const auto& c : cases) {
    // A subagent session shows its parent's team.
    app.session_model.projections = {{"parent", {{"agentTeam", c.team}}}};
    EXPECT_EQ(session_header_plan(app).agent_team_visible, c.shown) << c.team.dump();
    app.session_model.projections = {{"child", {{"agentTeam", c.team}}}};
    EXPECT_FALSE(session_header_plan(app).agent_team_visible) << c.team.dump();
  }
}

// Presses along the bar's middle line and keeps the distinct messages in order from left to right.
std::vector<MessageKind> header_presses(const App& app, float width) {
  testing::ElementProbe probe(view_session_header(app), {width, 53});
  EXPECT_FLOAT_EQ(probe.layout().size.height, 53);  // 52 px row and the 1 px rule
  std::vector<MessageKind> kinds;
  for (float x = 1; x < width; x += 3)
    for (const auto& m : probe.press(x, 26))
      if (kinds.empty() || kinds.back() != m.kind()) kinds.push_back(m.kind());
  return kinds;
}

TEST(SessionHeader, ChipsAndButtonsSendTheirMessages) {
  testing::offscreen_gui();
  Harness h(testing::quiet_options());
  App& app = h.app();
  open_session(app);
  app.git.current_branch_text = "main";  // the session's folder is a repository
  using K = MessageKind;
  const std::vector<K> always = {kind::SubagentsPanelToggle, kind::JobsPanelToggle,      kind::BranchPanelToggle,
                                 kind::AppearanceToggled,    kind::FileTreeToggle,       kind::SessionActionsMenuToggle};
  EXPECT_EQ(header_presses(app, 1100), always);

  app.session_model.projections["s1"]["agentTeam"] = {{"enabled", true}};
  std::vector<K> with_team = always;
  with_team.insert(with_team.begin(), kind::TasksMenuToggle);
  EXPECT_EQ(header_presses(app, 1100), with_team);
  // Open panels change the looks, not the controls.
  app.ui_language = UiLanguage::Chinese;
  for (const Overlay& open : {Overlay{overlay::SubagentsPanel{}}, Overlay{overlay::JobsPanel{}}, Overlay{overlay::BranchPanel{}}}) {
    app.overlay = open;
    EXPECT_EQ(header_presses(app, 1100), with_team);
  }
  // A folder that is no repository (git names no branch) has no branch chip.
  app.overlay = {};
  app.git.current_branch_text.clear();
  std::vector<K> no_repository = with_team;
  std::erase(no_repository, kind::BranchPanelToggle);
  EXPECT_EQ(header_presses(app, 1100), no_repository);
}

TEST(SessionHeader, TheBarStandsFirstOnEveryScreen) {
  testing::offscreen_gui();
  Harness h(testing::quiet_options());
  App& app = h.app();
  for (int screen = 0; screen < 3; ++screen) {
    if (screen == 1) app.sessions.new_session = NewSessionForm{};
    if (screen == 2) app.apps.apps_page = AppsPage::Overview;
    testing::ElementProbe probe(view_session(app), {1000, 600});
    // The session actions button is the last 26 px square before the 18 px right padding.
    const auto pressed = probe.press(1000 - 18 - 13, 26);
    ASSERT_FALSE(pressed.empty()) << screen;
    EXPECT_EQ(pressed.front().kind(), kind::SessionActionsMenuToggle) << screen;
  }
}

// ---- context meter ----

class ContextMeterTest : public ::testing::Test {
 protected:
  Harness h{testing::quiet_options()};
  App& app = h.app();
  void SetUp() override { open_session(app); }
  nlohmann::json& projection(const char* name) { return app.session_model.projections["s1"][name]; }
};

TEST_F(ContextMeterTest, NoSessionGivesZerosAndNothingOptional) {
  app.session_model.open_session.reset();
  const ContextMeter m = context_meter(app);
  EXPECT_EQ(m, ContextMeter{});
}

TEST_F(ContextMeterTest, OwnTotalsAndEventsWithoutProjections) {
  auto& t = *app.session_model.open_session;
  t.input_tokens = 100;
  t.output_tokens = 50;
  t.cache_read_tokens = 300;
  t.cache_write_tokens = 100;
  t.context_tokens = 25'000;
  t.events = {event_of("turn/end"), event_of("step/end"), event_of("step/end"), event_of("turn/endx")};
  const ContextMeter m = context_meter(app);
  EXPECT_EQ(m.turns, 1u);
  EXPECT_EQ(m.steps, 2u);
  EXPECT_DOUBLE_EQ(m.total_tokens, 550);
  EXPECT_DOUBLE_EQ(m.cache_hit_percent, 60);
  EXPECT_EQ(m.pressure_tokens, 25'000);
  EXPECT_FLOAT_EQ(m.context_percent, 3);  // 2.5 % of a million rounds away from zero
  EXPECT_FALSE(m.decode_speed_text);
}

TEST_F(ContextMeterTest, StatsTurnsSaturateAndStepsComeApart) {
  app.session_model.open_session->events = {event_of("turn/end"), event_of("turn/end")};
  for (auto [value, expected] : std::vector<std::pair<double, std::uint32_t>>{{5.9, 5}, {-3, 0}, {1e10, 4294967295u}}) {
    projection("sessionStats") = {{"turns", value}};
    EXPECT_EQ(context_meter(app).turns, expected) << value;
  }
  projection("sessionStats") = {{"steps", 4}};
  const ContextMeter m = context_meter(app);
  EXPECT_EQ(m.steps, 4u);
  EXPECT_EQ(m.turns, 2u);  // from the events
}

// The counts are kept across frames and follow the events as they come; events put in front (an
// older page) or another session's are counted afresh.
TEST_F(ContextMeterTest, EventCountsFollowTheEventsAsTheyCome) {
  auto& t = *app.session_model.open_session;
  const auto at = [](std::string kind, double seq) {
    auto e = event_of(std::move(kind));
    e.seq = e.time = seq;
    return e;
  };
  t.events = {at("turn/end", 2), at("step/end", 3)};
  EXPECT_EQ(context_meter(app).turns, 1u);
  t.events.push_back(at("turn/end", 4));
  t.events.push_back(at("step/end", 5));
  t.events.push_back(at("step/end", 6));
  ContextMeter m = context_meter(app);
  EXPECT_EQ(m.turns, 2u);
  EXPECT_EQ(m.steps, 3u);
  t.events.insert(t.events.begin(), at("turn/end", 1));
  EXPECT_EQ(context_meter(app).turns, 3u);
  t.session_id = "s2";
  t.events = {at("turn/end", 1), at("step/end", 2), at("step/end", 3), at("turn/end", 4)};
  m = context_meter(app);
  EXPECT_EQ(m.turns, 2u);
  EXPECT_EQ(m.steps, 2u);
}

TEST_F(ContextMeterTest, TokenUsageFallsBackToOwnTotals) {
  auto& t = *app.session_model.open_session;
  t.input_tokens = 10;
  t.cache_read_tokens = 30;
  projection("tokenUsage") = {{"uncachedInputTokens", 0}, {"cacheReadTokens", 0}, {"outputTokens", 0}};
  ContextMeter m = context_meter(app);
  EXPECT_DOUBLE_EQ(m.total_tokens, 40);
  EXPECT_DOUBLE_EQ(m.cache_hit_percent, 75);
  projection("tokenUsage") = {{"uncachedInputTokens", 20}, {"cacheReadTokens", 60}, {"cacheWriteTokens", 20},
                              {"outputTokens", 5}};
  m = context_meter(app);
  EXPECT_DOUBLE_EQ(m.total_tokens, 105);
  EXPECT_DOUBLE_EQ(m.cache_hit_percent, 60);
}

TEST_F(ContextMeterTest, PressureWindowAndPercent) {
  app.session_model.open_session->context_tokens = 9;
  struct Case {
    nlohmann::json c;
    std::optional<double> pressure, window;
    float percent;
  };
  const Case cases[] = {
      {{{"projectedTokens", 0}, {"pressureTokens", 5000}}, 0, std::nullopt, 0},
      {{{"contextWindow", 0}, {"projectedTokens", 50000}}, 50000, std::nullopt, 5},
      {{{"contextWindow", 1000}, {"pressureTokens", 2000}}, 2000, 1000, 100},
      {{{"contextWindow", 1000}, {"pressureTokens", -5}}, -5, 1000, 0},
      {{{"contextWindow", 1000}, {"projectedTokens", 125}}, 125, 1000, 13},
      {{{"contextWindow", "1000"}, {"projectedTokens", "9"}}, 9, std::nullopt, 0},  // texts are not numbers
  };
  for (const auto& c : cases) {
    projection("contextPressure") = c.c;
    const ContextMeter m = context_meter(app);
    EXPECT_EQ(m.pressure_tokens, c.pressure) << c.c.dump();
    EXPECT_EQ(m.context_window, c.window) << c.c.dump();
    EXPECT_FLOAT_EQ(m.context_percent, c.percent) << c.c.dump();
  }
}

TEST_F(ContextMeterTest, BreakdownNeedsAllThree) {
  projection("contextBreakdown") = {{"systemTokens", 1}, {"messageTokens", 3}};
  EXPECT_FALSE(context_meter(app).breakdown);
  EXPECT_FLOAT_EQ(context_usage_panel_height(context_meter(app)), 70);
  projection("contextBreakdown")["toolsTokens"] = 2;
  ASSERT_TRUE(context_meter(app).breakdown);
  EXPECT_EQ(*context_meter(app).breakdown, (ContextBreakdown{1, 2, 3}));
  EXPECT_FLOAT_EQ(context_usage_panel_height(context_meter(app)), 128);
}

TEST_F(ContextMeterTest, DecodeSpeedFromTheLiveMeterOnlyForTheOpenSession) {
  projection("sessionStats") = {{"decodeTokens", 0}, {"decodeMs", 500}};
  EXPECT_EQ(context_meter(app).decode_speed_text, "0.0");
  projection("sessionStats") = {{"decodeTokens", 100}, {"decodeMs", 0}};
  EXPECT_FALSE(context_meter(app).decode_speed_text);

  projection("sessionStats") = {{"decodeTokens", 100}, {"decodeMs", 1000}};
  auto& meter = app.transcript.decode_rate_meter;
  meter.key = "other";
  meter.has_estimate = true;
  meter.estimate = 42.4;
  meter.last_at = h.clock->now();
  EXPECT_EQ(context_meter(app).decode_speed_text, "100");  // another session's stream is ignored
  meter.key = "s1";
  EXPECT_EQ(context_meter(app).decode_speed_text, "42");
}

TEST(ContextUsage, Formatting) {
  EXPECT_EQ(decode_speed_text(42.4), "42");
  EXPECT_EQ(decode_speed_text(7.46), "7.5");
  EXPECT_EQ(decode_speed_text(9.96), "10.0");
  const std::pair<double, const char*> counts[] = {{999, "999"},      {1000, "1K"},       {1250, "1.3K"},
                                                   {45'230, "45.2K"}, {99'950, "100K"},   {150'400, "150K"},
                                                   {999'999, "1000K"}, {1'500'000, "1.5M"}, {200'000'000, "200M"}};
  for (const auto& [x, text] : counts) EXPECT_EQ(format_token_count(x), text) << x;
  EXPECT_EQ(cache_hit_text(ui::UiLanguage::English, 87.5), "cache hit 87.5%");
  EXPECT_EQ(cache_hit_text(ui::UiLanguage::English, 0), "cache hit  0.0%");
  EXPECT_EQ(cache_hit_text(ui::UiLanguage::English, 100), "cache hit 100.0%");
  EXPECT_EQ(cache_hit_text(ui::UiLanguage::Chinese, 87.5), "缓存命中 87.5%");
}

TEST(ContextUsage, BarSegments) {
  ContextMeter m;
  m.context_percent = 50;  // 120 px
  EXPECT_EQ(context_bar_segments(m), (std::vector<std::pair<float, int>>{{120.0f, 0}}));
  m.breakdown = ContextBreakdown{0, 0, 0};
  EXPECT_EQ(context_bar_segments(m), (std::vector<std::pair<float, int>>{{120.0f, 0}}));
  m.breakdown = ContextBreakdown{1, -5, 999};  // the tiny one still gets 2 px, the negative one none
  const auto segments = context_bar_segments(m);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_FLOAT_EQ(segments[0].first, 2);
  EXPECT_EQ(segments[1].second, 2);
  m.breakdown.reset();
  m.context_percent = 0;
  EXPECT_EQ(context_bar_segments(m), (std::vector<std::pair<float, int>>{{0.0f, 0}}));
}

TEST(ContextUsage, StripButtonTogglesThePopover) {
  testing::offscreen_gui();
  Harness h(testing::quiet_options());
  testing::ElementProbe probe(view_usage_strip(h.app()), {900, 28});
  const auto& row = probe.layout().children.at(0);
  const auto& button = row.children.back();
  probe.click({row.pos.x + button.pos.x + 5, row.pos.y + button.pos.y + 5});
  ASSERT_EQ(probe.published.size(), 1u);
  EXPECT_EQ(probe.published[0].kind(), kind::UsagePopoverToggle);
  EXPECT_FLOAT_EQ(probe.layout().size.height, 28);
}

// One turn and one step read "1 turn" and "1 step", any other count the plural.
TEST(ContextUsage, OneTurnAndOneStepReadInTheSingular) {
  testing::offscreen_gui();
  struct Row {
    std::vector<const char*> events;
    std::vector<std::string> words;  // the strip's texts, from its first
  };
  for (const Row& row : {Row{{"turn/end", "step/end"}, {"1", "turn", "1", "step"}},
                         Row{{"turn/end", "turn/end", "step/end", "step/end"}, {"2", "turns", "2", "steps"}},
                         Row{{}, {"0", "turns", "0", "steps"}}}) {
    Harness h(testing::quiet_options());
    open_session(h.app());
    for (const char* kind : row.events) h.app().session_model.open_session->events.push_back(event_of(kind));
    toolkit::DrawnTextCollector drawn;
    (void)toolkit::render_to_image(view_usage_strip(h.app()), {900, 28}, 1, ui::app_theme(0));
    std::vector<std::string> shown;
    for (const auto& l : drawn.lines())
      if (shown.size() < row.words.size()) shown.push_back(l.text);
    EXPECT_EQ(shown, row.words) << row.events.size();
  }
}

// ---- pictures ----

void fill_session(App& app, toolkit::FixedLayout& laid) {
  open_session(app);
  auto& t = *app.session_model.open_session;
  t.items = {user_prompt("Refactor the prompt queue so that payloads follow their queued item")};
  t.trace_rows.resize(12);
  t.input_tokens = 18'000;
  t.output_tokens = 2'400;
  t.cache_read_tokens = 54'000;
  t.events = {event_of("turn/end"), event_of("turn/end"), event_of("step/end")};
  app.session_model.projections["s1"]["contextPressure"] = {{"contextWindow", 200'000}, {"projectedTokens", 45'230}};
  app.session_model.projections["s1"]["contextBreakdown"] = {
      {"systemTokens", 6'200}, {"toolsTokens", 11'800}, {"messageTokens", 27'230}};
  app.session_model.projections["s1"]["sessionStats"] = {{"decodeTokens", 424}, {"decodeMs", 10'000}};
  laid.map().set(kSessionTabRowId, {0, 53, 1100, 40});  // the tab row was laid out 1100 wide
  app.attach_layout(&laid);
  // What the header bar shows: a titled session, a running subagent, two running jobs, a team.
  auto row = listed("s1");
  row.title_override = "Prompt queue refactor";
  app.session_model.sessions = {row, listed("s1-child", true, "s1"), listed("s2")};
  for (const char* status : {"running", "running", "done"}) {
    model::JobRecord job;
    job.status = status;
    t.jobs.push_back(job);
  }
  app.session_model.projections["s1"]["agentTeam"] = {{"enabled", true}};
  app.git.current_branch_text = "feature/prompt-queue";
}

TEST(SessionViewPictures, SessionTerminalStripAndPopover) {
  testing::offscreen_gui();
  for (int appearance : {0, 1}) {
    for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
      toolkit::FixedLayout laid;
      Harness h(testing::quiet_options());
      App& app = h.app();
      app.appearance = static_cast<std::uint8_t>(appearance);
      app.ui_language = language;
      fill_session(app, laid);
      const std::string suffix = std::string(language == ui::UiLanguage::Chinese ? "_zh" : "_en") + (appearance == 1 ? "_light" : "_dark");
      const auto& p = ui::palette_for(appearance == 1);

      QImage chat = testing::save_artefact(view_session(app), {1100, 700}, appearance, "session_chat" + suffix);
      EXPECT_EQ(chat.width(), 2200);
      testing::save_artefact(view_session_header(app), {1100, 53}, appearance, "session_header" + suffix);
      app.overlay = overlay::BranchPanel{};
      app.session_model.connection = model::Connection::Disconnected;
      testing::save_artefact(view_session_header(app), {1100, 53}, appearance, "session_header_open_offline" + suffix);
      app.overlay.reset();
      app.session_model.connection = model::Connection::Connected;
      app.sessions.new_session = NewSessionForm{};
      app.overlay = overlay::Dialog{DialogKind::Attachments};  // the attachments card over the new-session block
      testing::save_artefact(view_session(app), {1100, 700}, appearance, "session_new_with_pane" + suffix);
      app.sessions.new_session.reset();
      close_overlay<overlay::Dialog>(app.overlay);

      app.terminal.terminal_pane = true;
      testing::save_artefact(view_session(app), {1100, 700}, appearance, "session_terminal_waiting" + suffix);
      TerminalPaneView term;
      term.label = "bash";
      term.detail = "/work/veknative";
      term.bytes = 5120;
      term.cursor_row = 4;
      term.cursor_col = 2;
      term.last_ack = 3;
      term.lines = {{{"$ ls", false, 0, 0}},
                    {{"build", true, 12, 1}, {"  src  ", false, 0, 0}, {"README.md", true, 7, 0}},
                    {},
                    {{"error: ", true, 9, 1}, {"not found", true, 196, 0}},
                    {{"$ ", false, 0, 0}}};
      testing::save_artefact(session_terminal_pane(language, p, appearance == 1, &term, "git status"), {900, 360}, appearance,
                             "terminal_pane" + suffix);

      app.terminal.terminal_pane = false;
      app.terminal.open_schedules_at_start = true;
      model::ScheduleItem s{"r1", "Daily report", "cron", "Summarise yesterday's commits", "2026-12-17T09:00"};
      app.session_model.open_session->schedules = {s};
      app.session_model.open_session->schedule_catalog_size = 3;
      testing::save_artefact(view_session(app), {1100, 700}, appearance, "session_reminders" + suffix);

      app.overlay = overlay::UsagePopover{};
      testing::save_artefact(view_usage_strip(app), {900, 28}, appearance, "usage_strip" + suffix);
      const ContextMeter m = context_meter(app);
      toolkit::BoxStyle panel;
      panel.background = p.surface;
      panel.border = toolkit::Border::rounded(12).with(p.border, 1);
      toolkit::Element framed = toolkit::container(toolkit::container(view_context_usage(language, p, m))
                                                      .width(toolkit::Length::fixed(264))
                                                      .height(toolkit::Length::fixed(context_usage_panel_height(m)))
                                                      .style(panel))
                                    .padding(8);
      testing::save_artefact(framed, {280, 144}, appearance, "context_popover" + suffix);
    }
  }
}

}  // namespace
}  // namespace veknative::app
