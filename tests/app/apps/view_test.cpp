// The apps surface's views and the bundle table: the order and listing rules of the plugin lists,
// the agent team panel's readings of odd projections, and a picture of every page, the launcher
// rail and the agent team panel in both languages and appearances under artefacts/apps_surface.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "app/app.hpp"
#include "app/apps/state.hpp"
#include "app/settings/state.hpp"
#include "app/apps/bundles.hpp"
#include "app/kit/hub_parts.hpp"
#include "app/tickets/hub_view.hpp"
#include "app/tickets/messages.hpp"
#include "app/tickets/state.hpp"
#include "app/apps/view.hpp"
#include "app/apps/view_parts.hpp"
#include "app/core/apps_page.hpp"
#include "app/core/entries.hpp"
#include "app/core/entry_tables.hpp"
#include "app/apps/messages.hpp"
#include "app/guest_room/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/transcript/messages.hpp"
#include "app/window/messages.hpp"
#include "app/window/view_root_parts.hpp"
#include "app/tickets/form.hpp"
#include "app_harness.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/palette.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace {

namespace apps_view_test {

using json = nlohmann::json;

vek::wire::BundleInfo bundle(std::string name, bool official, bool enabled, bool installed = true) {
  vek::wire::BundleInfo b;
  b.name = std::move(name);
  b.official = official;
  b.enabled = enabled;
  b.installed = installed;
  return b;
}

vek::wire::SessionSummary summary(std::string id, bool running, std::optional<std::string> parent = std::nullopt) {
  vek::wire::SessionSummary s;
  s.session_id = std::move(id);
  s.running = running;
  s.parent_session_id = std::move(parent);
  return s;
}

// A window with two workspaces, a selected session with its goal, to-dos, usage, jobs and
// reminders, the Host's bundles and an agent team of three members and four tasks.
void furnish(App& a) {
  // The platform identity, three tickets (two open) and a success rate for the hub.
  tickets::Me me;
  me.display = "Ada";
  me.roles = {"pm"};
  me.permissions = {"vek:*"};
  a.tickets.list.me = me;
  a.tickets.list.page = tickets::TicketPage{};
  const char* titles[] = {"Disk full on upload", "Export the weekly report", "Login button misaligned"};
  const tickets::TicketStatus states[] = {tickets::TicketStatus::Queued, tickets::TicketStatus::Running, tickets::TicketStatus::Done};
  for (int i = 0; i < 3; ++i) {
    tickets::Ticket t;
    t.ticket_no = "T-" + std::to_string(i + 1);
    t.title = titles[i];
    t.state = states[i];
    t.kind = i == 1 ? tickets::TicketKind::Requirement : tickets::TicketKind::Defect;
    a.tickets.list.page->tickets.push_back(t);
  }
  a.tickets.success.rate = tickets::SuccessRate{30, 10, 16, 14, 2, 0.875, false};
  auto& m = a.session_model;
  m.sessions = {summary("s1", true), summary("s2", false, "s1"), summary("s3", true, "s1")};
  m.workspaces = {{"w1", "/work/app", "VEKNative", {"s1", "s2"}}, {"w2", "/work/empty", "Empty", {}}};
  m.selected_session_id = "s1";
  model::SessionTranscript t;
  t.session_id = "s1";
  vek::wire::GoalRecord goal;
  goal.id = "g1";
  goal.objective = "Ship the apps surface with its plugin page";
  goal.phase = "active";
  goal.rounds_started = 2;
  goal.max_goal_rounds = 2.5;
  t.goal = goal;
  for (int i = 0; i < 7; ++i)
    t.todos.push_back({"step " + std::to_string(i + 1), i == 0 ? "completed" : i == 1 ? "in_progress" : "pending"});
  t.input_tokens = 12345;
  t.output_tokens = 999;
  t.cache_read_tokens = 1'000'000;
  t.assistant_messages = 42;
  const char* statuses[] = {"running", "failed", "completed", "Running"};
  for (int i = 0; i < 4; ++i) {
    model::JobRecord j;
    j.id = "job-" + std::to_string(i + 1);
    j.label = i == 0 ? std::string(61, 'x') : "npm test --watch";
    j.status = statuses[i];
    t.jobs.push_back(j);
  }
  t.schedules = {{"r1", "Daily summary", "cron", "summarise", "2026-12-18T09:00"}, {"r2", "Untimed", "", "", ""}};
  m.open_session = t;
  m.plugins = std::vector<vek::wire::BundleInfo>{
      bundle("@vek-host/plugin-voice-input", true, false), bundle("@vek-host/plugin-agent-team", true, true),
      bundle("@vek-host/plugin-session-search", true, false), bundle("third-party-linter", false, true),
      bundle("@norvale-ai/vek-base", true, true)};
  (*m.plugins)[2].availability = "missing";
  m.projections["s1"]["agentTeam"] = json::parse(R"({"enabled":true,
    "members":[{"id":"s1","name":"Lead","phase":"active"},{"id":"s2","name":"A reviewer with a long name","phase":"provisioning"},
               {"id":"s3","name":"Tester","phase":"failed"},{"name":"no id"}],
    "tasks":[{"id":"t1","subject":"Write the bundle table","description":"Rank the maker's packages and derive the experimental subset and the listed-only-when-enabled set from one table.","status":"in_progress","ownerName":"Lead","writeScopes":["src/app/apps","tests/app/apps"],"blockedBy":["t0"]},
             {"id":"t2","subject":"Draw the rows","status":"completed","writeScopes":[1,2],"blockedBy":[1]},
             7,
             {"id":"t4","subject":"Deleted work","status":"deleted","ownerName":""}]})");
  a.window_size = {1180, 860};
}

}  // namespace apps_view_test

using apps_view_test::bundle;

TEST(AppsBundles, OrderListingAndTheExperimentalSubsetComeFromOneTable) {
  EXPECT_EQ(apps::plugin_bundle_rank("@vek-host/plugin-agent-team"), 0);
  EXPECT_EQ(apps::plugin_bundle_rank("@vek-host/adapter-claude-code-subagent"), 15);
  EXPECT_EQ(apps::plugin_bundle_rank(""), 4);
  EXPECT_EQ(apps::plugin_bundle_rank("@VEK-HOST/plugin-agent-team"), 4);  // exact and case-sensitive
  // Unknown bundles come after ranks 0..3 and before 5..15, keeping the Host's order among them.
  std::vector<vek::wire::BundleInfo> host = {bundle("@vek-host/adapter-codex-subagent", true, true), bundle("zeta", true, false),
                                             bundle("@vek-host/plugin-worktree-manager", true, false), bundle("alpha", true, false),
                                             bundle("@vek-host/plugin-voice-input", true, false), bundle("mine", false, false),
                                             bundle("@norvale-ai/vek-sdk-minimal", true, true)};
  auto lists = apps::plugin_bundle_lists(host);
  std::vector<std::string> official, shown;
  for (const auto* b : lists.official) official.push_back(b->name);
  for (const auto* b : lists.shown_official) shown.push_back(b->name);
  EXPECT_EQ(official, (std::vector<std::string>{"@vek-host/plugin-worktree-manager", "zeta", "alpha", "@vek-host/plugin-voice-input",
                                                "@vek-host/adapter-codex-subagent"}));
  // The voice bundle is listed only while enabled; the enabled adapter shows.
  EXPECT_EQ(shown, (std::vector<std::string>{"@vek-host/plugin-worktree-manager", "zeta", "alpha", "@vek-host/adapter-codex-subagent"}));
  EXPECT_TRUE(lists.more);
  ASSERT_EQ(lists.others.size(), 1u);
  // Every catalogue-only name is ranked, every badge name is ranked, and adapters carry no badge.
  for (const char* name : {"@vek-host/plugin-voice-input", "@vek-host/plugin-cot-inspector", "@vek-host/adapter-codex-subagent"}) {
    EXPECT_TRUE(apps::is_catalogue_only_bundle(name)) << name;
    EXPECT_NE(apps::plugin_bundle_rank(name), 4) << name;
  }
  EXPECT_FALSE(apps::is_experimental_bundle("@vek-host/adapter-codex-subagent"));
  EXPECT_TRUE(apps::is_experimental_bundle("@vek-host/plugin-agent-team"));

  struct Row {
    const char* name;
    vek::wire::BundleInfo b;
    bool listed;
  };
  auto with = [](vek::wire::BundleInfo b, auto f) {
    f(b);
    return b;
  };
  const Row rows[] = {
      {"installed", bundle("x", false, false, true), true},
      {"official only", bundle("x", true, false, false), true},
      {"nothing", bundle("x", false, false, false), false},
      {"install target alone", with(bundle("x", false, false, false), [](auto& b) { b.install_target = vek::wire::BundleInstallTarget{"x", "1"}; }), false},
      {"reports an error", with(bundle("x", false, false, false), [](auto& b) { b.error = nlohmann::json::parse(R"({"message":"broken"})"); }), true},
      {"not listed by default, off", with(bundle("x", true, false, false), [](auto& b) { b.listed_by_default = false; }), false},
      {"not listed by default, on", with(bundle("x", true, true, false), [](auto& b) { b.listed_by_default = false; }), true},
      {"the Host's own", bundle("@norvale-ai/vek-base", true, true), false},
      {"the Host's web app", bundle("@norvale-ai/vek-web-app", true, true), false},
      {"the Host's terminal bundle", bundle("@norvale-ai/vek-experimental-terminal-bundle", true, true), false},
  };
  for (const auto& row : rows) EXPECT_EQ(apps::bundle_is_listed(row.b), row.listed) << row.name;

  vek::wire::BundleInfo titled = bundle("@s/p", true, true);
  titled.meta = vek::wire::PluginLocalizedMeta{};
  titled.meta->title = vek::wire::LocalizedText{vek::wire::LocalizedText::Translations{{"en", "  Pretty  "}}};
  titled.description = " plain ";
  EXPECT_EQ(apps::bundle_title(titled, "zh"), "Pretty");  // falls back to English
  EXPECT_EQ(apps::bundle_description(titled, "en"), "plain");
  titled.meta->title = vek::wire::LocalizedText{std::string("   ")};
  EXPECT_EQ(apps::bundle_title(titled, "en"), "@s/p");

  // Picking a text for a language code: the exact tag of the trimmed, lower-cased code, Chinese
  // codes then the Chinese tags in order, then English, then whatever there is.
  using Translations = vek::wire::LocalizedText::Translations;
  struct Pick {
    Translations map;
    std::string code, want;
  };
  const Pick picks[] = {
      {{{"zh-hans", "简体"}, {"en", "English"}}, "ZH-TW ", "简体"},
      {{{"zh-cn", "大陆"}, {"zh-hans", "简体"}}, "zh", "大陆"},
      {{{"zh", "中文"}, {"zh-cn", "大陆"}}, "zh-hk", "中文"},
      {{{"fr", "Français"}, {"en", "English"}}, " FR", "Français"},
      {{{"de", "Deutsch"}}, "fr", "Deutsch"},
      {{}, "en", ""},
  };
  for (const Pick& p : picks)
    EXPECT_EQ(apps::localized_text_pick(vek::wire::LocalizedText{p.map}, p.code), p.want) << p.code;
  // A meta description that is empty after trimming leaves no description: the bundle's own does
  // not stand in for it.
  titled.meta->description = vek::wire::LocalizedText{Translations{{"en", "  "}}};
  EXPECT_EQ(apps::bundle_description(titled, "en"), "");
  titled.meta->description = vek::wire::LocalizedText{Translations{{"zh-cn", " 描述 "}}};
  EXPECT_EQ(apps::bundle_description(titled, "zh"), "描述");
  EXPECT_EQ(apps::bundle_icon("@x/plugin-session-search"), ui::IconKind::Search);
  EXPECT_EQ(apps::bundle_tone("@x/plugin-session-search"), 0);
  EXPECT_EQ(apps::bundle_icon("@x/subagent-voice"), ui::IconKind::People);  // the first listed part wins
  EXPECT_EQ(apps::bundle_tone("@x/anything"), 3);
}

TEST(AppsView, AgentTeamPanelReadsOddShapesAndSendsItsMessages) {
  testing::gui();
  testing::Harness h(testing::english());
  App& a = h.app();
  apps_view_test::furnish(a);
  a.overlay = overlay::TasksMenu{{1000, 20}};
  ASSERT_TRUE(agent_team_enabled(a));
  testing::ViewProbe probe(view_agent_team_panel(a), {628, 900});
  // Pressing every point of the panel: the other listed members select their session, the current
  // one and unlisted ones send nothing, and the long description's toggle expands it.
  std::set<std::string> selected, toggled;
  for (float y = 0; y < 900; y += 6)
    for (float x = 10; x < 620; x += 40)
      for (const auto& m : probe.press(x, y)) {
        if (m.kind() == kind::SessionOpen) selected.insert(m.get<kind::SessionOpen>());
        if (m.kind() == kind::AgentExpandToggle) toggled.insert(m.get<kind::AgentExpandToggle>());
      }
  EXPECT_EQ(selected, (std::set<std::string>{"s2", "s3"}));
  EXPECT_EQ(toggled, (std::set<std::string>{"t1"}));
  // The owner line keeps the Host's word "Owner" in the Chinese panel too.
  a.ui_language = UiLanguage::Chinese;
  {
    toolkit::DrawnTextCollector drawn;
    EXPECT_FALSE(toolkit::render_to_image(view_agent_team_panel(a), {628, 900}, 1, ui::app_theme(1)).isNull());
    bool owner = false;
    for (const auto& l : drawn.lines()) owner = owner || l.text == "Owner: Lead";
    EXPECT_TRUE(owner);
  }
  a.ui_language = UiLanguage::English;

  // A team with enabled false and no tasks is not shown; with a task it is.
  a.session_model.projections["s1"]["agentTeam"] = nlohmann::json::parse(R"({"enabled":"true","tasks":[]})");
  EXPECT_FALSE(agent_team_enabled(a));
  a.session_model.projections["s1"]["agentTeam"] = nlohmann::json::parse(R"({"enabled":false,"tasks":[1]})");
  EXPECT_TRUE(agent_team_enabled(a));
}

TEST(AppsHub, TabsChipAndRateFollowTheirRules) {
  using hub::HubTabLabel;
  EXPECT_EQ(hub::hub_tabs(false, 0, ui::UiLanguage::English), (std::vector<HubTabLabel>{{0, "Rooms"}, {1, "Tickets"}}));
  EXPECT_EQ(hub::hub_tabs(true, 3, ui::UiLanguage::Chinese),
            (std::vector<HubTabLabel>{{0, "房间"}, {1, "工单 · 3"}, {2, "配置中心"}, {3, "成功率"}}));

  TicketListState list;
  list.page = tickets::TicketPage{};
  for (auto st : {tickets::TicketStatus::Queued, tickets::TicketStatus::Running, tickets::TicketStatus::Done,
                  tickets::TicketStatus::Rejected}) {
    tickets::Ticket t;
    t.state = st;
    list.page->tickets.push_back(t);
  }
  EXPECT_EQ(tickets_feature::open_ticket_count(list), 2u);
  EXPECT_EQ(tickets_feature::open_ticket_count(TicketListState{}), 0u);

  struct Role {
    std::vector<std::string> roles;
    ui::UiLanguage language;
    std::string text;
  };
  for (const Role& r : {Role{{"admin", "tester", "pm"}, ui::UiLanguage::English, "Ada · " + std::string(tickets_feature::role_label("pm", ui::UiLanguage::English))},
                        Role{{"admin", "tester"}, ui::UiLanguage::English, "Ada · " + std::string(tickets_feature::role_label("tester", ui::UiLanguage::English))},
                        Role{{"admin"}, ui::UiLanguage::Chinese, "Ada · " + std::string(tickets_feature::role_label("admin", ui::UiLanguage::Chinese))},
                        Role{{}, ui::UiLanguage::English, "Ada · Member"}, Role{{}, ui::UiLanguage::Chinese, "Ada · 成员"}}) {
    tickets::Me me;
    me.display = "Ada";
    me.roles = r.roles;
    EXPECT_EQ(tickets_feature::identity_chip_text(me, r.language), r.text);
  }

  struct Rate {
    double value;
    hub::RateLook look;
  };
  for (const Rate& r : {Rate{0.9, {"90.0%", 0}}, Rate{0.7, {"70.0%", 1}}, Rate{0.69, {"69.0%", 2}},
                        Rate{0.6999, {"70.0%", 2}}, Rate{0.89996, {"90.0%", 1}}, Rate{1, {"100.0%", 0}}})
    EXPECT_EQ(hub::rate_look(r.value), r.look) << r.value;
}

TEST(AppsHub, RoomCardsOfferOnlyWhatTheyCanDo) {
  testing::gui();
  hub::HubRoom room;
  room.workspace_id = "w1";
  room.title = "VEKNative";
  room.guests = {"Ann", "Bo", "Cy", "Di", "Ed", "Flo"};
  room.link = "https://relay.example/c/room/?t=abc";
  room.passcode = "K7Q2";
  room.session_id = "s9";
  hub::HubRoom bare;  // no link, passcode, session or guests: title and action rows only
  bare.workspace_id = "w2";
  bare.title = "Bare";
  const auto& p = ui::palette_for(true);
  testing::ViewProbe probe(hub::hub_rooms_tab({room, bare}, p, ui::UiLanguage::English), {900, 400});
  std::set<std::string> seen;
  for (float y = 0; y < 400; y += 4)
    for (float x = 4; x < 900; x += 12)
      for (const auto& m : probe.press(x, y)) {
        if (m.kind() == kind::LinkCopy) seen.insert("copy " + m.get<kind::LinkCopy>());
        else if (m.kind() == kind::LinkOpenInBrowser) seen.insert("open " + m.get<kind::LinkOpenInBrowser>());
        else if (m.kind() == kind::SessionOpen) seen.insert("room " + m.get<kind::SessionOpen>());
        else if (m.kind() == kind::CollabPanel) {
          const auto& c = m.get<kind::CollabPanel>();
          seen.insert((c.kind == CollabPanelMsg::Kind::ShareWorkspace ? "manage " : c.kind == CollabPanelMsg::Kind::StopWorkspace ? "stop " : "? ") + c.text);
        }
        else seen.insert(std::to_string(m.number()));
      }
  // Every card can be managed and stopped; the bare one offers nothing else.
  EXPECT_EQ(seen, (std::set<std::string>{"copy https://relay.example/c/room/?t=abc", "open https://relay.example/c/room/?t=abc",
                                         "room s9", "manage w1", "stop w1", "manage w2", "stop w2"}));
}

// The hub's message in place of content is an empty 40 px with the text under it, centred across
// the width (or at the left edge when asked).
TEST(AppsHub, TheHubCardPutsItsTextUnderFortyPixels) {
  testing::gui();
  const auto& p = ui::palette_for(0);
  for (const auto align : {toolkit::Align::Centre, toolkit::Align::Start}) {
    testing::ViewProbe probe(toolkit::column({hub::hub_card("Loading…", p, align), toolkit::text("below").size(13)})
                                 .width(toolkit::Length::fill()),
                             {400, 200});
    toolkit::DrawnTextCollector drawn;
    (void)probe.render();
    std::optional<toolkit::Rect> loading, below;
    for (const auto& line : drawn.lines()) (line.text == "below" ? below : loading) = line.bounds;
    ASSERT_TRUE(loading && below);
    EXPECT_NEAR(loading->y, 40, 1);
    EXPECT_NEAR(align == toolkit::Align::Centre ? loading->x + loading->width / 2 : loading->x,
                align == toolkit::Align::Centre ? 200 : 0, 1.5);
    EXPECT_NEAR(below->y, loading->y + loading->height, 1);
  }
}

// The overview's frames: a section card's title sits 14 px in, the description 2 px under it and
// the body 10 px under the header, with or without a description; a stat tile stacks its icon,
// value and caption 4 px apart; both are drawn on the card surface inside a border line.
TEST(AppsView, SectionCardAndStatTileKeepTheirSpacing) {
  testing::gui();
  for (int appearance : {0, 1}) {
    const ui::Palette& p = ui::palette_for(appearance);
    auto lines_of = [&](const toolkit::Element& e, float width) {
      toolkit::DrawnTextCollector drawn;
      const float height = toolkit::measure(e, toolkit::Limits{{0, 0}, {width, 2000}}).height;
      QImage image = toolkit::render_to_image(e, {width, height}, 1, ui::app_theme(appearance));
      std::map<std::string, toolkit::Rect> at;
      for (const auto& l : drawn.lines()) at[l.text] = l.bounds;
      return std::pair{at, image};
    };
    for (bool described : {false, true}) {
      SCOPED_TRACE(described ? "with a description" : "without one");
      auto body = apps_view::label("The body line", 11, p.text);
      auto [at, image] = lines_of(apps_view::section_card(p, "Token usage", described ? std::optional<std::string>("Settled replies") : std::nullopt, body), 420);
      ASSERT_TRUE(at.count("Token usage") && at.count("The body line"));
      const toolkit::Rect title = at["Token usage"], text = at["The body line"];
      EXPECT_NEAR(title.y, 14, 0.5f);
      EXPECT_NEAR(title.x, 14, 0.5f);
      float header_end = title.y + title.height;
      if (described) {
        ASSERT_TRUE(at.count("Settled replies"));
        EXPECT_NEAR(at["Settled replies"].y - header_end, 2, 0.5f);
        header_end = at["Settled replies"].y + at["Settled replies"].height;
      } else {
        EXPECT_FALSE(at.count("Settled replies"));
      }
      EXPECT_NEAR(text.y - header_end, 10, 0.5f);
      EXPECT_EQ(QColor(image.pixel(40, 6)), QColor::fromRgbF(p.surface.r, p.surface.g, p.surface.b));
      EXPECT_EQ(QColor(image.pixel(40, 0)), QColor::fromRgbF(p.border.r, p.border.g, p.border.b));
    }
    auto [at, image] = lines_of(apps_view::stat_tile(p, ui::IconKind::File, "12.3k", "input"), 200);
    ASSERT_TRUE(at.count("12.3k") && at.count("input"));
    EXPECT_NEAR(at["12.3k"].y, 14 + 15 + 4, 0.5f);
    EXPECT_NEAR(at["input"].y - (at["12.3k"].y + at["12.3k"].height), 4, 0.5f);
    EXPECT_EQ(QColor(image.pixel(40, 6)), QColor::fromRgbF(p.surface.r, p.surface.g, p.surface.b));
  }
}

// Every tile a feature registers stands on the rail, in the order of its place and in either
// language, and sends the message the feature gave (the collaboration hub's is its own feature's).
TEST(AppsView, EveryRegisteredTileStandsOnTheRailAndSendsItsMessage) {
  testing::gui();
  testing::Harness h;
  App& a = h.app();
  apps_view_test::furnish(a);
  const auto tiles = apps_tiles();
  ASSERT_FALSE(tiles.empty());
  // Room for every row of tiles the features registered (the panel's header and padding, then
  // 92 px a row and 10 between).
  const float height = 110 + static_cast<float>((tiles.size() + 2) / 3) * 102;
  for (const auto language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
    a.ui_language = language;
    toolkit::DrawnTextCollector drawn;
    (void)toolkit::render_to_image(view_apps_rail(a), {640, height}, 1, toolkit::Theme::light());
    float last_x = -1, last_y = -1;
    for (const AppsTile& tile : tiles) {
      const std::string label(ui::ui_text(language, tile.label));
      auto at = std::find_if(drawn.lines().begin(), drawn.lines().end(), [&](const auto& l) { return l.text == label; });
      ASSERT_NE(at, drawn.lines().end()) << label;
      // Three to a row, left to right, then down.
      EXPECT_TRUE(at->bounds.y > last_y + 1 || (std::abs(at->bounds.y - last_y) <= 1 && at->bounds.x > last_x)) << label;
      last_x = at->bounds.x;
      last_y = at->bounds.y;
    }
  }
  a.ui_language = ui::UiLanguage::English;
  testing::ViewProbe probe(view_apps_rail(a), {640, height});
  std::vector<Message> sent;
  for (float x = 20; x < 640; x += 40)
    for (Message& m : probe.scan(x, 0, height, 6)) sent.push_back(std::move(m));
  for (const AppsTile& tile : tiles)
    EXPECT_NE(std::find(sent.begin(), sent.end(), tile.message()), sent.end()) << static_cast<int>(tile.page);

  // However many rows the tiles take, the panel keeps within the window: rows it has no room for
  // scroll, and the first row still takes presses.
  const toolkit::Limits free{{0, 0}, {640, 4000}};
  EXPECT_NEAR(toolkit::measure(view_apps_rail(a), free).height, height, 40);
  for (const float window : {300.f, 420.f}) {
    a.window_size.height = window;
    const float panel = toolkit::measure(view_apps_rail(a), free).height;
    EXPECT_LE(panel, std::max(window - 80, 110.f + 92)) << window;
    testing::ViewProbe short_probe(view_apps_rail(a), {640, panel});
    std::vector<Message> first_row;
    for (float x = 20; x < 640; x += 40)
      for (Message& m : short_probe.scan(x, 0, panel, 6)) first_row.push_back(std::move(m));
    EXPECT_NE(std::find(first_row.begin(), first_row.end(), tiles.front().message()), first_row.end()) << window;
  }
}

// The launcher's Collaboration tile, and the links between the hub's Configuration and Success
// rate tabs, send the messages that open those tabs.
// The secondary button is a ring: filled only while the pointer is over it, not while pressed.
TEST(AppsView, TheOutlineButtonIsFilledOnlyWhileHovered) {
  namespace tk = toolkit;
  for (int appearance : {0, 1}) {
    const auto& p = ui::palette_for(appearance == 1);
    const struct {
      tk::ButtonStatus status;
      bool filled;
    } cases[] = {{tk::ButtonStatus::Active, false}, {tk::ButtonStatus::Hovered, true},
                 {tk::ButtonStatus::Pressed, false}, {tk::ButtonStatus::Disabled, false}};
    for (const auto& c : cases) {
      const tk::ButtonStyle s = apps_view::outline_button_look(p, c.status);
      const int status = static_cast<int>(c.status);
      EXPECT_EQ(s.background == tk::Background(p.hover), c.filled) << "status " << status;
      if (!c.filled) {
        EXPECT_TRUE(s.background == tk::Background{}) << "status " << status;
      }
      EXPECT_EQ(s.border.color, p.border);
      EXPECT_EQ(s.border.width, 1.0f);
      EXPECT_EQ(s.border.radius, tk::Border::rounded(999).radius);
      EXPECT_EQ(s.text_color, p.muted);
    }
  }
}

// Each page of the apps surface is the one its feature declared, one feature to a page: the pages
// stand in the order of their values, each found by its value, and every tile of a page opens a
// page that was declared; the surface draws the open page as that feature draws it, and a page no
// feature declared as the guest room's. Two declarations of one page are refused by the build.
TEST(AppsView, EachPageIsTheOneItsFeatureDeclared) {
  testing::gui();
  testing::Harness h;
  App& a = h.app();
  apps_view_test::furnish(a);
  ASSERT_FALSE(apps_pages().empty());
  int last = -1;
  for (const AppsPageView& page : apps_pages()) {
    EXPECT_GT(static_cast<int>(page.page), last) << page.name;
    last = static_cast<int>(page.page);
    EXPECT_NE(page.page, AppsPage::None) << page.name;
    EXPECT_EQ(apps_page_view(page.page), &page) << page.name;
    EXPECT_NE(page.load, nullptr) << page.name;
  }
  for (const AppsTile& tile : apps_tiles()) {
    if (tile.page != AppsPage::None) {
      EXPECT_NE(apps_page_view(tile.page), nullptr) << static_cast<int>(tile.page);
    }
  }
  EXPECT_EQ(apps_page_view(AppsPage::None), nullptr);
  const auto picture = [](toolkit::Element e) { return toolkit::render_to_image(e, {980, 700}, 1, ui::app_theme(0)); };
  QImage earlier;
  for (const AppsPageView& page : apps_pages()) {
    a.apps.apps_page = page.page;
    const QImage drawn = picture(view_open_apps_page(a));
    ASSERT_FALSE(drawn.isNull()) << page.name;
    EXPECT_EQ(drawn, picture(page.view(a, ViewFacts(a)))) << page.name;
    EXPECT_NE(drawn, earlier) << page.name;  // each page its own
    earlier = drawn;
  }
  EXPECT_EQ(picture(view_apps(a, AppsPage::None)), picture(view_apps(a, AppsPage::GuestRoom)));

  constexpr auto key = [](const AppsPageView& v) { return static_cast<int>(v.page); };
  constexpr AppsPageView kTwice[] = {{AppsPage::Hub, "a"}, {AppsPage::Overview, "b"}, {AppsPage::Hub, "c"}};
  static_assert(!entry_tables::keys_differ(entry_tables::ordered(kTwice, key), key));
  constexpr AppsPageView kOnce[] = {{AppsPage::Hub, "a"}, {AppsPage::Overview, "b"}};
  static_assert(entry_tables::keys_differ(entry_tables::ordered(kOnce, key), key));
}

TEST(AppsHub, EntryPointsSendTheirMessages) {
  testing::gui();
  testing::Harness h;
  App& a = h.app();
  apps_view_test::furnish(a);
  auto sent = [](toolkit::Element e, toolkit::Size size) {
    testing::ViewProbe probe(std::move(e), size);
    std::set<MessageKind> kinds;
    for (float x = 20; x < size.width; x += 40)
      for (const Message& m : probe.scan(x, 0, size.height, 6)) kinds.insert(m.kind());
    return kinds;
  };
  EXPECT_TRUE(sent(view_apps_rail(a), {640, 290}).count(kind::TicketsOpen));
  a.apps.hub_tab = 3;
  EXPECT_TRUE(sent(view_apps(a, AppsPage::Hub), {980, 900}).count(kind::TicketsOpenConfig));
  a.apps.hub_tab = 2;
  EXPECT_TRUE(sent(view_apps(a, AppsPage::Hub), {980, 1400}).count(kind::TicketsOpenSuccessRate));
  // "Join collaboration" opens the guest screen on an empty join form, not on whatever it held.
  a.apps.hub_tab = hub::kRoomsTab;
  const auto join = sent(view_apps(a, AppsPage::Hub), {980, 600});
  EXPECT_TRUE(join.count(kind::RoomNewJoin));
  EXPECT_FALSE(join.count(kind::AppsOpenPage));
}

// Whether the Tickets tab counts the user as signed in comes from the relay session, not from the
// list's state: a list that is loading without one still offers the sign-in.
TEST(AppsHub, TheTicketsTabAsksForASignInWithoutARelaySession) {
  testing::gui();
  testing::Harness h;
  App& a = h.app();
  apps_view_test::furnish(a);
  a.ui_language = UiLanguage::English;
  a.tickets.list.me.reset();
  a.tickets.list.loading = true;
  a.apps.hub_tab = hub::kTicketsTab;
  toolkit::DrawnTextCollector drawn;
  (void)toolkit::render_to_image(view_apps(a, AppsPage::Hub), {980, 700}, 1, ui::app_theme(0));
  bool asked = false;
  std::string all;
  for (const auto& line : drawn.lines()) {
    asked = asked || line.text == "Sign in first";
    all += line.text + " | ";
  }
  EXPECT_TRUE(asked) << all;
}

// The automation page's job badges word the Host's status in the interface language.
TEST(AppsView, JobBadgesReadInTheInterfaceLanguage) {
  testing::gui();
  testing::Harness h;
  App& a = h.app();
  apps_view_test::furnish(a);
  const auto lines = [&](UiLanguage language) {
    a.ui_language = language;
    toolkit::DrawnTextCollector drawn;
    EXPECT_FALSE(toolkit::render_to_image(view_apps(a, AppsPage::Automation), {980, 1100}, 1, ui::app_theme(1)).isNull());
    std::set<std::string> out;
    for (const auto& l : drawn.lines()) out.insert(l.text);
    return out;
  };
  const auto chinese = lines(UiLanguage::Chinese);
  for (const char* word : {"running", "failed", "completed"}) EXPECT_FALSE(chinese.count(word)) << word;
  for (const char* word : {"运行中", "失败"}) EXPECT_TRUE(chinese.count(word)) << word;
  const auto english = lines(UiLanguage::English);
  for (const char* word : {"running", "failed", "completed", "Running"}) EXPECT_TRUE(english.count(word)) << word;
}

// The usage tiles' captions and the workspaces' session counts read as the Host words them, in
// the Chinese window too; the section's own titles follow the interface language.
TEST(AppsView, OverviewUsageCaptionsStayInTheHostsWords) {
  testing::gui();
  testing::Harness h;
  App& a = h.app();
  apps_view_test::furnish(a);
  for (UiLanguage language : {UiLanguage::Chinese, UiLanguage::English}) {
    a.ui_language = language;
    toolkit::DrawnTextCollector drawn;
    EXPECT_FALSE(toolkit::render_to_image(view_apps(a, AppsPage::Overview), {980, 1400}, 1, ui::app_theme(1)).isNull());
    std::set<std::string> lines;
    for (const auto& l : drawn.lines()) lines.insert(l.text);
    for (const char* word : {"input", "output", "cache read", "requests", "2 sessions", "0 sessions"})
      EXPECT_TRUE(lines.count(word)) << word;
    EXPECT_TRUE(lines.count(language == UiLanguage::Chinese ? "Token 用量" : "Token usage"));
  }
}

TEST(AppsView, EveryPageRailAndPanelInBothLanguagesAndAppearances) {
  testing::gui();
  testing::Harness h;
  App& a = h.app();
  apps_view_test::furnish(a);
  for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
    a.ui_language = language == ui::UiLanguage::Chinese ? UiLanguage::Chinese : UiLanguage::English;
    for (int appearance : {1, 0}) {
      a.appearance = static_cast<std::uint8_t>(appearance);
      const std::string tail = std::string(language == ui::UiLanguage::Chinese ? "_zh" : "_en") + (appearance == 1 ? "_light" : "_dark");
      for (auto [section, name] : std::vector<std::pair<AppsPage, const char*>>{{AppsPage::Overview, "overview"}, {AppsPage::Plugins, "plugins"}, {AppsPage::Automation, "automation"}}) {
        a.settings.experimental_plugins_shown = false;
        a.settings.plugin_add_open = section == AppsPage::Plugins;
        a.settings.plugin_panel.install_error = section == AppsPage::Plugins ? std::optional<std::string>("Enter a plugin package name") : std::nullopt;
        EXPECT_FALSE(testing::save_artefact(view_apps(a, section), {980, 1100}, appearance, "apps_surface", std::string(name) + tail, 1).isNull());
      }
      a.settings.experimental_plugins_shown = true;
      EXPECT_FALSE(testing::save_artefact(view_apps(a, AppsPage::Plugins), {980, 700}, appearance, "apps_surface", "experimental" + tail, 1).isNull());
      for (auto [tab, name] : std::vector<std::pair<std::uint8_t, const char*>>{{0, "hub_rooms"}, {1, "hub_tickets"}, {2, "hub_config"}, {3, "hub_success"}}) {
        a.apps.hub_tab = tab;
        EXPECT_FALSE(testing::save_artefact(view_apps(a, AppsPage::Hub), {980, 640}, appearance, "apps_surface", std::string(name) + tail, 1).isNull());
      }
      EXPECT_FALSE(testing::save_artefact(view_apps(a, AppsPage::CastCentre), {980, 520}, appearance, "apps_surface", "cast" + tail, 1).isNull());
      EXPECT_FALSE(testing::save_artefact(view_apps(a, AppsPage::GuestRoom), {980, 560}, appearance, "apps_surface", "guest" + tail, 1).isNull());
      a.apps.apps_page = AppsPage::Automation;
      EXPECT_FALSE(testing::save_artefact(view_apps_rail(a), {640, 290}, appearance, "apps_surface", "rail" + tail).isNull());
      EXPECT_FALSE(testing::save_artefact(view_agent_team_panel(a), {628, 760}, appearance, "apps_surface", "agent_team" + tail, 1).isNull());
    }
  }
}

}  // namespace
}  // namespace veknative::app
