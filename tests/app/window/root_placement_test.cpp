// Placement rules and size estimates of the root view's popovers and menus, the pairing countdown
// and the markdown reader's sections, against worked examples.
#include <gtest/gtest.h>

#include <string_view>

#include "feature_views.hpp"
#include "app/window/view_root_parts.hpp"
#include "app/core/entries.hpp"
#include "app/core/entry_tables.hpp"
#include "app/self_update/state.hpp"
#include "app/cast/state.hpp"
#include "app/composer/state.hpp"
#include "app/files/state.hpp"
#include "app/git/state.hpp"
#include "app/terminal/messages.hpp"
#include "root_fixtures.hpp"

namespace veknative::app {
namespace {

std::unique_ptr<testing::Harness> fresh() {
  testing::HarnessOptions o;
  o.env = {{"LANG", "en_US.UTF-8"}};
  auto h = std::make_unique<testing::Harness>(o);
  h->app().window_size = {1200, 800};
  return h;
}

TEST(RootPlacement, PopoverAtPoint) {
  struct Case {
    float x, y, w, h, left, top;
  };
  for (auto c : {Case{300, 200, 216, 200, 302, 167}, Case{300, 700, 216, 200, 302, 459},
                 Case{1190, 20, 344, 500, 840, 4}, Case{5, 30, 216, 100, 16, 4}}) {
    auto [left, top] = place_popover_at_point(1200, 800, c.x, c.y, c.w, c.h);
    EXPECT_FLOAT_EQ(left, c.left) << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(top, c.top) << c.x << "," << c.y;
  }
}

TEST(RootPlacement, WindowMenuLeftEdge) {
  EXPECT_FLOAT_EQ(window_menu_left(50, 1000), 42);
  EXPECT_FLOAT_EQ(window_menu_left(5, 1000), 8);
  EXPECT_FLOAT_EQ(window_menu_left(990, 1000), 772);
  for (float ax : {0.0f, 100.0f, 229.0f}) EXPECT_FLOAT_EQ(window_menu_left(ax, 230), 8);
}

TEST(RootPlacement, PairingCountdown) {
  using ms = std::chrono::milliseconds;
  EXPECT_EQ(pairing_countdown(ms(179600)), "02:59");
  EXPECT_EQ(pairing_countdown(ms(60000)), "01:00");
  EXPECT_EQ(pairing_countdown(ms(5000)), "00:05");
  EXPECT_EQ(pairing_countdown(ms(400)), "00:00");
  EXPECT_EQ(pairing_countdown(ms(-3000)), "00:00");
  EXPECT_EQ(pairing_countdown(ms(6000 * 1000)), "100:00");
}

TEST(RootPlacement, JobsSubagentsAndBranchesHeights) {
  testing::gui();
  auto h = fresh();
  auto& a = h->app();
  EXPECT_FLOAT_EQ(jobs_panel_height(a), 150);  // no selected session
  a.session_model.selected_session_id = "s1";
  a.session_model.open_session.emplace();
  for (auto [jobs, expected] : std::vector<std::pair<int, float>>{{0, 150}, {2, 150}, {3, 181}, {6, 274}, {9, 274}}) {
    a.session_model.open_session->jobs.assign(jobs, {});
    EXPECT_FLOAT_EQ(jobs_panel_height(a), expected) << jobs;
  }
  a.session_model.open_session->followed_job_id = "j1";
  EXPECT_FLOAT_EQ(jobs_panel_height(a), 422);

  for (auto [subs, expected] : std::vector<std::pair<int, float>>{{0, 140}, {1, 140}, {2, 157}, {8, 373}, {12, 373}}) {
    a.session_model.sessions.clear();
    for (int i = 0; i < subs; ++i) {
      vek::wire::SessionSummary s;
      s.session_id = "sub" + std::to_string(i);
      s.parent_session_id = "s1";
      a.session_model.sessions.push_back(s);
    }
    EXPECT_FLOAT_EQ(subagents_popover_height(a), expected) << subs;
  }

  EXPECT_FLOAT_EQ(branches_header_height(a), 70);
  a.git.push_summary = "one line";
  EXPECT_FLOAT_EQ(branches_header_height(a), 198);
  a.git.push_summary = "1\n2\n3\n4\n5\n6\n7\n";
  EXPECT_FLOAT_EQ(branches_header_height(a), 302);
  a.git.push_summary = "";
  EXPECT_FLOAT_EQ(branches_header_height(a), 198);
}

TEST(RootPlacement, ModelAndAgentModePickerHeights) {
  testing::gui();
  auto h = fresh();
  auto& a = h->app();
  EXPECT_FLOAT_EQ(model_picker_height(a), 64);
  vek::wire::ModelCatalog cat;
  vek::wire::ModelProviderGroup g;
  g.models.resize(2);
  g.models[0].description = "fast";
  cat.groups.push_back(g);
  a.session_model.model_catalog = cat;
  EXPECT_FLOAT_EQ(model_picker_height(a), 137);
  cat.groups.clear();
  cat.failures.resize(2);
  a.session_model.model_catalog = cat;
  EXPECT_FLOAT_EQ(model_picker_height(a), 156);

  EXPECT_FLOAT_EQ(agent_mode_picker_height(a), 35.5f);
  vek::wire::AgentPresetRow plain, described, empty_id, broken;
  plain.id = "build";
  described.id = "plan";
  described.description = "Reads and plans";
  broken.id = "old";
  broken.broken = "missing";
  a.session_model.agent_presets = {plain, described, empty_id, broken};
  EXPECT_NEAR(agent_mode_picker_height(a), 131.96f, 1e-3);
}

TEST(RootPlacement, SlotMemberOrderAndAgentTeamGate) {
  testing::gui();
  auto h = fresh();
  auto& a = h->app();
  EXPECT_EQ(popover_slot_member(a), 0);
  a.overlay = overlay::TasksMenu{{500, 100}};
  EXPECT_FALSE(agent_team_enabled(a));  // no agent team for the session
  a.session_model.selected_session_id = "s1";
  a.session_model.projections["s1"]["agentTeam"] = nlohmann::json{{"enabled", false}, {"tasks", nlohmann::json::array()}};
  EXPECT_FALSE(agent_team_enabled(a));
  h->deliver(msg::JobsPanelToggle());
  EXPECT_TRUE(overlay_is<overlay::JobsPanel>(a.overlay));
  EXPECT_EQ(popover_slot_member(a), 4);  // the jobs panel the toggle opened is drawn instead
  a.session_model.projections["s1"]["agentTeam"]["tasks"].push_back("t1");
  EXPECT_FALSE(agent_team_enabled(a));  // the jobs panel took the tasks menu's place
  a.overlay = overlay::TasksMenu{{500, 100}};
  EXPECT_TRUE(agent_team_enabled(a));
  EXPECT_EQ(popover_slot_member(a), 3);
  a.overlay = FileMenu{"x", {}, false, true};
  EXPECT_EQ(popover_slot_member(a), 1);
}

// The layers over the body are the features' registrations, by rank: the first open one is drawn
// (the git error dialog over the settings window, the settings window once it is gone) and the
// ones under it are never asked to draw.
TEST(RootPlacement, TheFirstOpenRegisteredLayerIsDrawnOverTheBody) {
  testing::gui();
  auto h = fresh();
  auto& a = h->app();
  // The registrations in their order: the git error dialog over the settings window, the window
  // menu under both.
  const auto rank_of = [](const std::string& name) {
    for (const BodyLayer& layer : body_layers())
      if (layer.name == name) return layer.rank;
    ADD_FAILURE() << "no body layer " << name;
    return -1;
  };
  for (std::size_t i = 1; i < body_layers().size(); ++i) EXPECT_LT(body_layers()[i - 1].rank, body_layers()[i].rank);
  EXPECT_LT(rank_of("git::failure_layer"), rank_of("view_settings_layer"));
  EXPECT_LT(rank_of("view_settings_layer"), rank_of("view_window_menu_layer"));
  const auto first_drawn = [&] {
    const RootViewInput input(a);
    const toolkit::Element base = toolkit::space(toolkit::Length::fill(), toolkit::Length::fill());
    for (const BodyLayer& layer : body_layers())
      if (layer.view(a, input, base)) return std::string(layer.name);
    return std::string();
  };
  EXPECT_EQ(first_drawn(), "");
  a.overlay = overlay::Dialog{DialogKind::Settings};
  EXPECT_EQ(first_drawn(), "view_settings_layer");
  a.git.git_failure_dialog = GitFailureDialog{};
  EXPECT_EQ(first_drawn(), "git::failure_layer");
  a.git.git_failure_dialog.reset();
  a.overlay = overlay::TitleMenu{1, {40, 10}};
  EXPECT_EQ(first_drawn(), "view_window_menu_layer");
}

// The layers over the whole window are the features' registrations, by rank: every open one is
// stacked in its place over the title bar and the body, a later one over an earlier one (the update
// dialog over the diagram reader takes the press). Two layers of one rank are refused by the build.
TEST(RootPlacement, TheOpenTopLayersStackOverTheWindowInTheirOrder) {
  testing::gui();
  auto h = fresh();
  auto& a = h->app();
  using Names = std::vector<std::string>;
  // The registrations in their order: the update dialog over the diagram reader.
  const auto rank_of = [](const std::string& name) {
    for (const TopLayer& layer : top_layers())
      if (layer.name == name) return layer.rank;
    ADD_FAILURE() << "no top layer " << name;
    return -1;
  };
  for (std::size_t i = 1; i < top_layers().size(); ++i) EXPECT_LT(top_layers()[i - 1].rank, top_layers()[i].rank);
  EXPECT_LT(rank_of("files_feature::view_diagram_reader_layer"), rank_of("self_update::view_update_dialog_layer"));
  const auto drawn = [&] {
    const ViewFacts facts(a);
    Names open;
    for (const TopLayer& layer : top_layers())
      if (layer.view(a, facts)) open.push_back(layer.name);
    return open;
  };
  EXPECT_EQ(drawn(), Names{});
  EXPECT_EQ(testing::first_kind(testing::press_at(a, {700, 26})), kind::WindowDrag);
  a.files.code_reader = CodeReader{"mermaid", "graph TD; A-->B"};
  EXPECT_EQ(drawn(), Names{"files_feature::view_diagram_reader_layer"});
  EXPECT_EQ(testing::first_kind(testing::press_at(a, {700, 26})), kind::BackdropPressed);
  a.updates.updater.offer = UpdateRelease{"2.0.0", "", "https://example.invalid/i.AppImage", std::nullopt, std::nullopt, ReleaseMode::Voluntary};
  a.updates.updater.status = CheckStatus::Available;
  a.updates.updater.dialog_open = true;
  EXPECT_EQ(drawn(), (Names{"files_feature::view_diagram_reader_layer", "self_update::view_update_dialog_layer"}));
  EXPECT_EQ(testing::first_kind(testing::press_at(a, {700, 26})), kind::UpdateSkipVersion);

  constexpr TopLayer kTwoOfOneRank[] = {{20, "a", nullptr}, {10, "b", nullptr}, {20, "c", nullptr}};
  constexpr auto rank = [](const TopLayer& e) { return e.rank; };
  constexpr auto order = entry_tables::ordered(kTwoOfOneRank, rank);
  static_assert(order[0].rank == 10 && !entry_tables::keys_differ(order, rank));
  constexpr TopLayer kDistinct[] = {{20, "a", nullptr}, {10, "b", nullptr}};
  static_assert(entry_tables::keys_differ(entry_tables::ordered(kDistinct, rank), rank));
}

// The features' views stand in their places by registration: a place shows the first of its
// views that has something to show, by rank (beside the session the plan document gives way to the
// file preview and hides the side files pane), and the popover slot's members the features draw
// are found by their numbers. Two views of one place and rank are refused by the build.
TEST(RootPlacement, EachPlaceShowsTheFirstRegisteredViewWithSomethingToShow) {
  testing::gui();
  auto h = fresh();
  auto& a = h->app();
  // Each place lists its views by rank, each rank once, each view named; the views this test
  // opens below are among them.
  for (const ViewPlace place : {ViewPlace::SidePane, ViewPlace::RailSection, ViewPlace::Popover}) {
    const auto views = placed_views(place);
    EXPECT_FALSE(views.empty());
    for (std::size_t i = 0; i < views.size(); ++i) {
      EXPECT_EQ(views[i].place, place);
      EXPECT_NE(std::string_view(views[i].name), "");
      if (i > 0) {
        EXPECT_LT(views[i - 1].rank, views[i].rank) << views[i].name;
      }
      EXPECT_EQ(placed_view(place, views[i].rank), &views[i]);
    }
  }
  // The link menu and the plus menu are the root's own.
  EXPECT_EQ(placed_view(ViewPlace::Popover, 10), nullptr);
  EXPECT_EQ(placed_view(ViewPlace::Popover, 19), nullptr);
  const auto side_pane = [&] {
    const RootViewInput input(a);
    for (const PlacedView& view : placed_views(ViewPlace::SidePane))
      if (view.view(a, input)) return std::string(view.name);
    return std::string();
  };
  EXPECT_EQ(side_pane(), "");
  EXPECT_FALSE(first_placed_view(a, ViewPlace::SidePane));
  a.files.pane.open = 1;
  a.files.pane.base = a.files.pane.folder = "/w";
  EXPECT_EQ(side_pane(), "files_feature::view_side_files_pane");
  a.files.markdown_reader = MarkdownReader{"notes", "# notes", {}};
  EXPECT_EQ(side_pane(), "files_feature::view_plan_side_pane");
  a.files.file_preview = FilePreview{};
  a.files.file_preview->path = "/w/a.txt";
  EXPECT_EQ(side_pane(), "files_feature::view_file_preview");
  EXPECT_TRUE(first_placed_view(a, ViewPlace::SidePane));
  // The branch panel's card is as high as its header and list.
  EXPECT_FLOAT_EQ(popover_content(a, 13).height, branches_header_height(a) + git::branch_list_height(a.git));

  constexpr auto key = [](const PlacedView& v) { return static_cast<int>(v.place) * 256 + v.rank; };
  constexpr PlacedView kOnePlaceTwice[] = {{ViewPlace::Popover, 2, "a"}, {ViewPlace::SidePane, 2, "b"}, {ViewPlace::Popover, 2, "c"}};
  static_assert(!entry_tables::keys_differ(entry_tables::ordered(kOnePlaceTwice, key), key));
  constexpr PlacedView kRankAgainElsewhere[] = {{ViewPlace::Popover, 2, "a"}, {ViewPlace::SidePane, 2, "b"}};
  static_assert(entry_tables::keys_differ(entry_tables::ordered(kRankAgainElsewhere, key), key));
}

TEST(RootPlacement, MarkdownReaderSections) {
  auto none = make_markdown_reader("a.md", "plain text\n\nmore", 3, true, MarkdownSource::FilePreview);
  ASSERT_EQ(none.sections.size(), 1u);
  EXPECT_TRUE(none.toc.empty());
  auto r = make_markdown_reader("docs/guide.md",
                                "intro\n\n# A heading whose title is longer than the limit\n\ntext\n\n### Three\n\nmore",
                                9, false, MarkdownSource::FilesPane);
  ASSERT_EQ(r.sections.size(), 3u);  // a preamble, then one section per heading
  ASSERT_EQ(r.toc.size(), 2u);
  EXPECT_EQ(r.toc[0].section, 1u);
  EXPECT_EQ(r.toc[0].title, "A heading whose title is lon…");
  EXPECT_EQ(r.toc[1].level, 3);
  auto first = make_markdown_reader("b.md", "# Top\n\ntext", 3, true, MarkdownSource::DroppedFile);
  ASSERT_EQ(first.sections.size(), 1u);
  EXPECT_EQ(first.toc[0].section, 0u);
}

}  // namespace
}  // namespace veknative::app
