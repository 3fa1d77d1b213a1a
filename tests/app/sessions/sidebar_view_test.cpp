// The sidebar drawn offscreen from App state: which groups and rows it lists in which order, what
// the counts say, what its rows and headers send when pressed, the rooms and search results under
// the groups; pictures of it go to the artefacts for review.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/guest_room/state.hpp"
#include "app/sessions/state.hpp"
#include "app/files/messages.hpp"
#include "app/guest_room/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/view_sidebar.hpp"
#include "app/sessions/views.hpp"
#include "app_harness.hpp"
#include "sidebar_probe.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"

namespace veknative::app {
namespace {

using testing::ViewProbe;
using vek::wire::SessionSummary;

SessionSummary summary(std::string id, std::string title, double minutes_ago = 5, bool running = false) {
  SessionSummary s;
  s.session_id = std::move(id);
  s.title_override = std::move(title);
  s.updated_at = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count()) -
                 minutes_ago * 60000;
  s.running = running;
  return s;
}

vek::wire::WorkspaceView workspace(std::string id, std::string title, std::vector<std::string> sessions) {
  vek::wire::WorkspaceView w;
  w.workspace_id = std::move(id);
  w.title = std::move(title);
  w.path = "/work/" + w.workspace_id;
  w.session_ids = std::move(sessions);
  return w;
}

class SidebarView : public ::testing::Test {
 protected:
  SidebarView() { testing::probe_gui(); }
  App& app() { return h.app(); }
  model::SessionModel& sm() { return h.app().session_model; }
  // The sidebar drawn 300 x 900 in the light look.
  ViewProbe probe() {
    app().appearance = 1;
    return ViewProbe(views::view_sidebar_workspaces(app(), ui::palette_for(true)), {300, 900}, ui::app_theme(1));
  }
  // Every pressable element of the sidebar, top to bottom, along the rows' middle.
  std::vector<Message> scan() { return probe().scan(110, 0, 900); }
  testing::Harness h;
};

std::vector<MessageKind> kinds(const std::vector<Message>& ms) {
  std::vector<MessageKind> out;
  for (const auto& m : ms) out.push_back(m.kind());
  return out;
}

TEST_F(SidebarView, NoSessionsShowsZeroCountsAndOnlyTheRoomsSection) {
  auto groups = views::sidebar_groups(app());
  EXPECT_TRUE(groups.empty());
  EXPECT_EQ(views::sidebar_counts(app(), groups), (views::SidebarCounts{0, 0, 0}));
  EXPECT_EQ(kinds(scan()), (std::vector<MessageKind>{kind::RoomNewJoin}));
}

TEST_F(SidebarView, ArchivedSessionsAreListedAndCountedOnlyWithTheFlag) {
  sm().sessions = {summary("a1", "Alpha"), summary("b1", "Beta")};
  sm().workspaces = {workspace("w1", "proj", {"a1"}), workspace("w2", "all-archived", {"b1"})};
  sm().archived_session_ids = {"b1"};
  auto groups = views::sidebar_groups(app());
  ASSERT_EQ(groups.size(), 1u);  // the workspace whose sessions are all archived has no group
  EXPECT_EQ(views::sidebar_counts(app(), groups), (views::SidebarCounts{1, 1, 0}));

  app().sessions.sidebar_flag = true;
  groups = views::sidebar_groups(app());
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[2].title, "Archived");
  // b1 is listed in its workspace and in "Archived", and counted in both.
  EXPECT_EQ(views::sidebar_counts(app(), groups), (views::SidebarCounts{2, 3, 0}));
}

TEST_F(SidebarView, TheOpenSessionRunsWhileATurnIsInFlight) {
  sm().sessions = {summary("a1", "Alpha"), summary("b1", "Beta", 1, true)};
  sm().workspaces = {workspace("w1", "proj", {"a1", "b1"})};
  EXPECT_EQ(views::sidebar_counts(app(), views::sidebar_groups(app())).running, 1u);
  sm().selected_session_id = "a1";
  sm().open_session.emplace();
  sm().open_session->session_id = "a1";
  sm().open_session->active_attempt.emplace();
  EXPECT_TRUE(views::sidebar_session_busy(app(), sm().sessions[0]));
  EXPECT_EQ(views::sidebar_counts(app(), views::sidebar_groups(app())).running, 2u);
}

TEST_F(SidebarView, PinnedRowsLeadAlsoWhileSortedByTitle) {
  sm().sessions = {summary("s1", "delta"), summary("s2", "Charlie"), summary("s3", "bravo"), summary("s4", "alpha")};
  sm().workspaces = {workspace("w1", "proj", {"s1", "s2", "s3", "s4"})};
  sm().pinned_session_ids = {"s3"};
  auto order = [&] {
    std::vector<std::string> ids;
    auto groups = views::sidebar_groups(app());
    for (const auto* s : views::sidebar_group_rows(app(), groups.at(0))) ids.push_back(s->session_id);
    return ids;
  };
  EXPECT_EQ(order(), (std::vector<std::string>{"s3", "s1", "s2", "s4"}));
  app().sessions.sidebar_sort_by_title = true;  // byte order: upper case before lower case
  EXPECT_EQ(order(), (std::vector<std::string>{"s3", "s2", "s4", "s1"}));
}

TEST_F(SidebarView, RowTitlesAreCutByHoverAndTheChildPrefixCounts) {
  auto s = summary("s1", "abcdefghijklmnopqrstuv");  // 22 characters
  EXPECT_EQ(views::sidebar_row_title(s, false), "abcdefghijklmnopqrstuv");
  EXPECT_EQ(views::sidebar_row_title(s, true), "abcdefghijklmnopqrst…");
  s.parent_session_id = "p";
  EXPECT_EQ(views::sidebar_row_title(s, false), "↳ abcdefghijklmnopqrst…");
}

TEST_F(SidebarView, RowsHeadersRoomsAndResultsInOrder) {
  sm().sessions = {summary("a1", "Alpha"), summary("b1", "Beta"), summary("c1", "Loose"), summary("d1", "Old")};
  sm().workspaces = {workspace("w1", "proj", {"a1", "b1"})};
  sm().archived_session_ids = {"d1"};
  sm().pinned_session_ids = {"b1"};
  app().sessions.sidebar_flag = true;
  for (int i = 0; i < 7; ++i) sm().search_results.push_back({"hit" + std::to_string(i), "snippet"});
  app().sessions.sidebar_search_open = true;
  app().sessions.session_search_text = "snippet";
  app().collab_rooms.rooms.push_back(GuestRoom{"https://peer.example", "room1", "cookie", std::string("Pair room")});

  // The results of the open search come first, right under its field.
  std::vector<Message> expected;
  for (int i = 0; i < 6; ++i) expected.push_back(msg::SessionSearchOpen("hit" + std::to_string(i)));
  for (auto m : std::vector<Message>{
           msg::SidebarWorkspaceFoldToggled("w1"), msg::SessionOpen("b1"), msg::SessionOpen("a1"),
           msg::SidebarWorkspaceFoldToggled("other"), msg::SessionOpen("c1"), msg::SessionOpen("d1"),
           msg::SidebarWorkspaceFoldToggled("other"), msg::SessionOpen("d1"), msg::RoomSavedOpen("https://peer.example|room1")})
    expected.push_back(m);
  // The scan keeps distinct messages only: the Archived group's header and row repeat earlier ones.
  std::vector<Message> distinct;
  for (auto& m : expected) {
    bool known = false;
    for (const auto& d : distinct) known = known || d == m;
    if (!known) distinct.push_back(m);
  }
  EXPECT_EQ(scan(), distinct);

  // Collapsing "other" hides the rows of Ungrouped and of Archived together.
  app().sessions.collapsed_sidebar_groups.insert("other");
  auto after = scan();
  for (const auto& m : after) {
    EXPECT_NE(m, msg::SessionOpen("c1"));
    EXPECT_NE(m, msg::SessionOpen("d1"));
  }
  EXPECT_EQ(after.at(7), msg::SessionOpen("b1"));
}

// On a narrow sidebar a long title is cut before the room's pill, and the pill keeps a gap to the
// waiting badge at the row's end.
TEST_F(SidebarView, TheRoomPillKeepsApartFromTheTitleAndTheWaitingBadge) {
  sm().sessions = {summary("a1", "A title long enough to fill the row")};
  sm().workspaces = {workspace("w1", "proj", {"a1"})};
  model::PendingQuestion q;
  q.agent_id = "a1";
  q.event_id = "e1";
  sm().questions.push_back(q);
  app().appearance = 1;
  app().ui_language = UiLanguage::English;
  SessionsView view(app());
  view.shared_rooms = {CollabRoomBadge{"w1", std::nullopt, CollabRoomInfo::State::Live, 0}};
  for (float width : {240.f, 300.f}) {
    toolkit::DrawnTextCollector drawn;
    toolkit::render_to_image(views::view_sidebar_workspaces(view, ui::palette_for(true)), {width, 600}, 1, ui::app_theme(1));
    std::optional<toolkit::Rect> pill, badge;
    for (const auto& l : drawn.lines()) {
      if (l.text == "Sharing") pill = l.bounds;
      if (l.text == "?") badge = l.bounds;
    }
    std::string all;
    for (const auto& l : drawn.lines()) all += l.text + "|";
    ASSERT_TRUE(pill && badge) << width << " " << all;
    EXPECT_GE(badge->x - (pill->x + pill->width), 6) << width;
    EXPECT_LE(badge->x + badge->width, width) << width;
  }
}

TEST_F(SidebarView, HoveredHeadersAndRowsOfferTheirActions) {
  sm().sessions = {summary("a1", "Alpha"), summary("c1", "Loose")};
  sm().workspaces = {workspace("w1", "proj", {"a1"})};
  app().sessions.hovered_workspace = "w1";
  app().sessions.hovered_session = "a1";
  app().sessions.ungrouped_header_hovered = true;
  // The right edge of the sidebar holds the hover buttons.
  std::vector<Message> seen;
  for (float x = 236; x < 300; x += 3)
    for (auto& m : probe().scan(x, 0, 300, 2)) seen.push_back(m);
  auto has = [&seen](const Message& m) { return std::find(seen.begin(), seen.end(), m) != seen.end(); };
  EXPECT_TRUE(has(msg::SessionNewInWorkspace("w1")));
  EXPECT_TRUE(has(msg::WorkspaceMenuOpen("w1")));
  EXPECT_TRUE(has(msg::SessionMenuOpen("a1")));
  EXPECT_TRUE(has(msg::FilesPaneOpen("a1")));
  EXPECT_TRUE(has(msg::UngroupedClearSessions()));
  // Without hover the right edge shows counts and times, which send nothing of their own.
  app().sessions.hovered_workspace.reset();
  app().sessions.hovered_session.reset();
  app().sessions.ungrouped_header_hovered = false;
  for (const auto& m : probe().scan(275, 0, 900, 2)) {
    EXPECT_NE(m.kind(), kind::SessionMenuOpen);
    EXPECT_NE(m.kind(), kind::WorkspaceMenuOpen);
  }
}

TEST_F(SidebarView, HoverEnterAndExitNameTheRowAndTheHeader) {
  sm().sessions = {summary("a1", "Alpha")};
  sm().workspaces = {workspace("w1", "proj", {"a1"})};
  auto p = probe();
  std::vector<Message> seen;
  for (float y = 0; y < 300; y += 2)
    for (auto& m : p.hover(110, y)) seen.push_back(m);
  auto has = [&](const Message& m) { return std::find(seen.begin(), seen.end(), m) != seen.end(); };
  EXPECT_TRUE(has(msg::SidebarHoverSet(std::string("w1"))));
  EXPECT_TRUE(has(msg::RowHoverEnd("w1")));
  EXPECT_TRUE(has(msg::SessionHover(std::string("a1"))));
}

// The messages of a right-button press and release at `at` on the sidebar drawn 300 x 900.
std::vector<Message> right_press(toolkit::Element sidebar, toolkit::Point at) {
  return testing::ViewProbe(std::move(sidebar), {300, 900}, ui::app_theme(1)).right_press(at);
}

// A right press anywhere on a session row opens that row's menu, as its "…" button does.
TEST_F(SidebarView, ARightPressOnARowOpensItsMenu) {
  sm().sessions = {summary("a1", "Alpha"), summary("c1", "Loose")};
  sm().workspaces = {workspace("w1", "proj", {"a1"})};
  int rows = 0;
  for (float y = 0; y < 300; y += 2) {
    const auto left = probe().press(110, y);
    if (left.empty() || left.front().kind() != kind::SessionOpen) continue;
    ++rows;
    app().appearance = 1;
    const auto right = right_press(views::view_sidebar_workspaces(app(), ui::palette_for(true)), {110, y});
    ASSERT_FALSE(right.empty()) << y;
    EXPECT_EQ(right.back(), msg::SessionMenuOpen(left.front().get<kind::SessionOpen>())) << y;
  }
  EXPECT_GT(rows, 0);
}

TEST_F(SidebarView, SearchResultsStayWhenTheBoxIsClosed) {
  sm().search_results = {{"s9", "found text"}};
  app().sessions.sidebar_search_open = true;
  app().sessions.session_search_text = "found";
  EXPECT_EQ(scan().front(), msg::SessionSearchOpen("s9"));
  h.deliver(msg::SidebarSearchToggle());
  ASSERT_FALSE(app().sessions.sidebar_search_open);
  EXPECT_EQ(scan().front(), msg::SessionSearchOpen("s9"));
  // A single character sends no search and leaves the results; an empty query removes them.
  h.deliver(msg::SidebarSearchToggle());
  h.deliver(msg::SessionSearchInput("f"));
  EXPECT_EQ(scan().front(), msg::SessionSearchOpen("s9"));
  h.deliver(msg::SessionSearchInput(""));
  for (const auto& m : scan()) EXPECT_NE(m.kind(), kind::SessionSearchOpen);
}

// A long sidebar builds the rows near what shows, not all of them: a render as tall as every row
// together draws a few hundred of 3,006. Scrolled in a window, the rows in view stand where their
// places in the list put them (the spaces standing for the rows not built are as tall as those
// rows), down to the last one, and a press opens the row under the pointer.
TEST_F(SidebarView, TheRowsFarOutOfViewAreNotBuiltAndScrollingShowsThemInPlace) {
  std::vector<std::string> short_a, short_b, long_list;
  for (int i = 0; i < 3; ++i) {
    short_a.push_back(fmt::format("a{}", i));
    short_b.push_back(fmt::format("b{}", i));
  }
  for (int i = 0; i < 3000; ++i) long_list.push_back(fmt::format("l{:04}", i));
  for (const auto* ids : {&short_a, &short_b, &long_list})
    for (std::size_t i = 0; i < ids->size(); ++i) sm().sessions.push_back(summary((*ids)[i], "Row " + (*ids)[i], 5 + double(i)));
  sm().workspaces = {workspace("wa", "first", short_a), workspace("wb", "second", short_b), workspace("wl", "long", long_list)};
  // Each row's group and place in it, as the sidebar orders them.
  std::map<std::string, std::pair<std::size_t, std::size_t>> place;
  const auto groups = views::sidebar_groups(app());
  ASSERT_EQ(groups.size(), 3u);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const auto rows = views::sidebar_group_rows(app(), groups[g]);
    for (std::size_t i = 0; i < rows.size(); ++i) place[views::sidebar_row_title(*rows[i], false)] = {g, i};
  }
  ASSERT_EQ(place.size(), 3006u);
  const toolkit::Size window{300, 900};
  app().window_size = window;
  app().appearance = 1;
  {
    toolkit::DrawnTextCollector drawn;
    toolkit::render_to_image(views::view_sidebar_workspaces(app(), ui::palette_for(true)), {300, 100000}, 0.05f, ui::app_theme(1));
    std::size_t rows = 0;
    for (const auto& l : drawn.lines()) rows += place.count(l.text);
    EXPECT_GT(rows, 40u);
    EXPECT_LT(rows, 300u);
  }

  app().root_view = [](const App& a) { return view_sidebar(a); };
  toolkit::Runtime rt(toolkit::program_of(app()));
  rt.resize(window, 1);
  rt.start();
  const auto shown = [&] { return testing::drawn_lines(rt, [&](const std::string& text) { return place.count(text) > 0; }); };
  // At rest the first rows of every group show: where each group's rows begin, and a row's step.
  std::map<std::size_t, float> group_top;
  std::map<std::size_t, std::vector<float>> tops;
  const auto at_rest = shown();
  for (const auto& l : at_rest) {
    const auto [g, i] = place[l.text];
    tops[g].push_back(l.bounds.y);
    if (i == 0) group_top[g] = l.bounds.y;
  }
  ASSERT_EQ(group_top.size(), 3u);
  ASSERT_GE(tops[2].size(), 3u);
  const float step = tops[2][1] - tops[2][0];
  ASSERT_GT(step, 10.f);
  const auto in_place = [&](const std::vector<toolkit::DrawnLine>& lines) {
    for (const auto& l : lines) {
      const auto [g, i] = place[l.text];
      EXPECT_NEAR(l.bounds.y, group_top[g] + static_cast<float>(i) * step - app().sessions.sidebar_scroll_offset, 0.5f) << l.text;
    }
  };
  in_place(at_rest);

  rt.dispatch(toolkit::ev::CursorMoved{{150, 500}});
  rt.dispatch(toolkit::ev::WheelScrolled{false, 0, -30000});
  EXPECT_FLOAT_EQ(app().sessions.sidebar_scroll_offset, 30000);
  const auto middle = shown();
  ASSERT_GT(middle.size(), 20u);
  in_place(middle);
  EXPECT_NEAR(static_cast<float>(place[middle.front().text].second), (30000 + group_top[0] - group_top[2]) / step, 2.f);

  // A press on a row in the middle opens that row's session.
  const toolkit::DrawnLine pressed = middle[middle.size() / 2];
  rt.dispatch(toolkit::ev::CursorMoved{{pressed.bounds.x + 4, pressed.bounds.y + pressed.bounds.height / 2}});
  rt.dispatch(toolkit::ev::ButtonPressed{});
  rt.dispatch(toolkit::ev::ButtonReleased{});
  rt.process_messages();
  EXPECT_EQ(sm().selected_session_id, long_list[place[pressed.text].second]);

  rt.dispatch(toolkit::ev::WheelScrolled{false, 0, -1e7f});
  const auto end = shown();
  ASSERT_FALSE(end.empty());
  in_place(end);
  EXPECT_EQ(end.back().text, "Row l2999");
  EXPECT_LE(end.back().bounds.bottom(), window.height);
}

// Pictures: workspaces with selected, pinned, busy, waiting and child rows, the ungrouped and
// archived groups, a saved room, the search box with results.
TEST_F(SidebarView, Pictures) {
  sm().sessions = {summary("a1-x", "Refactor the parser", 3), summary("b2-x", "Release notes", 50, true),
                   summary("c3-x", "Fix flaky upload test", 200), summary("d4-x", "Spike: gRPC transport", 3000),
                   summary("e5-x", "Old experiment", 9000)};
  sm().sessions[3].parent_session_id = "a1-x";
  sm().workspaces = {workspace("w1", "veknative", {"a1-x", "b2-x", "d4-x"}), workspace("w2", "docs-site", {"c3-x"})};
  sm().pinned_session_ids = {"b2-x"};
  sm().archived_session_ids = {"e5-x"};
  sm().selected_session_id = "a1-x";
  sm().approvals.push_back(model::PendingApproval{"c3-x", "approval/request", "ev1", "cl1", "shell"});
  sm().search_results = {{"c3-x", "the upload test fails on slow disks"}, {"a1-x", "parser tokens"}};
  app().sessions.sidebar_flag = true;
  app().sessions.sidebar_search_open = true;
  app().sessions.session_search_text = "upload";
  app().sessions.hovered_workspace = "w2";
  app().anim_phase = 0.35f;
  app().collab_rooms.rooms = {GuestRoom{"https://peer.example", "room-7", "c", std::string("Design review"), "write"},
                              GuestRoom{"https://peer.example", "room-8", "c", std::nullopt, "read"}};
  app().collab_rooms.current_room_key = "https://peer.example|room-7";
  for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
    for (int light : {0, 1}) {
      app().ui_language = language;
      app().appearance = static_cast<std::uint8_t>(light);
      const auto& p = ui::palette_for(light == 1);
      auto el = toolkit::container(views::view_sidebar_workspaces(app(), p))
                    .width(toolkit::Length::fill())
                    .height(toolkit::Length::fill())
                    .style(ui::panel_box(p.background_deep, p.background_deep, 0));
      auto image = toolkit::render_to_image(el, {300, 760}, 1, ui::app_theme(light));
      ASSERT_FALSE(image.isNull());
      testing::save_artefact(image, "sidebar",
                             std::string("sidebar_") + (language == ui::UiLanguage::Chinese ? "zh" : "en") + (light ? "_light" : "_dark"));
    }
  }
}

}  // namespace
}  // namespace veknative::app
