// The left rail's header and footer as the App derives them (the title line's version, the
// mobile-access state, the Apps badge, the account card's second line and its cut width, the
// required-update button) and the rail's controls pressed where the main window draws them.
#include <gtest/gtest.h>

#include <set>

#include "app/core/apps_page.hpp"
#include "app/apps/messages.hpp"
#include "app/window/view_root_parts.hpp"
#include "app/apps/state.hpp"
#include "app/cast/state.hpp"
#include "app/composer/state.hpp"
#include "app/files/state.hpp"
#include "app/git/state.hpp"
#include "app/relay/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/tickets/form.hpp"
#include "app/settings/messages.hpp"
#include "app/tickets/state.hpp"
#include "app/self_update/messages.hpp"
#include "app/self_update/state.hpp"
#include "app/window/messages.hpp"
#include "root_fixtures.hpp"

namespace veknative::app {
namespace left_rail_test {

using K = MessageKind;

std::unique_ptr<testing::Harness> fresh(ui::UiLanguage language = ui::UiLanguage::English) {
  testing::gui();
  testing::HarnessOptions o;
  o.env = {{"LANG", language == ui::UiLanguage::Chinese ? "zh_CN.UTF-8" : "en_US.UTF-8"}};
  auto h = std::make_unique<testing::Harness>(o);
  h->app().window_size = {1200, 800};
  return h;
}

void run_a_task(App& a) {
  vek::wire::SessionSummary s;
  s.session_id = "s1";
  s.running = true;
  a.session_model.sessions.push_back(s);
}

void offer_forced_release(App& a) {
  UpdateRelease r;
  r.version = "0.3.0";
  r.mode = ReleaseMode::Force;
  a.updates.updater.offer = r;
}

TEST(LeftRail, TitleLineCarriesTheVersionFrom288Pixels) {
  for (auto [width, on_title] : {std::pair{220.0f, false}, {287.0f, false}, {288.0f, true}, {420.0f, true}}) {
    auto h = fresh();
    h->app().prefs.sidebar_width = width;
    EXPECT_EQ(rail_plan(h->app()).version_on_title, on_title) << width;
  }
}

TEST(LeftRail, MobileAccessStateFollowsTheRelayLink) {
  auto h = fresh();
  EXPECT_EQ(rail_plan(h->app()).link, 0);  // no relay session: signed out
  h->app().relay.relay_connecting = true;
  EXPECT_EQ(rail_plan(h->app()).link, 1);  // a connect in progress comes first
  h->app().relay.relay_connecting = false;
  testing::sign_in_relay(h->app(), "mei");
  EXPECT_EQ(rail_plan(h->app()).link, 4);  // a stopped link
}

// The account card's second line and the width its texts are cut to.
TEST(LeftRail, FooterSecondLineAndCutWidth) {
  struct Case {
    const char* name;
    ui::UiLanguage language;
    std::function<void(App&)> set;
    const char* second_line;
  };
  const std::vector<Case> cases = {
      {"local, nothing known", ui::UiLanguage::English, [](App&) {}, "Default permissions · Disconnected"},
      {"local, connected", ui::UiLanguage::English, [](App& a) { a.session_model.connection = model::Connection::Connected; }, "Default permissions · Connected"},
      {"local, Chinese", ui::UiLanguage::Chinese, [](App&) {}, "默认权限 · 已断开"},
      {"signed in, no roles, stopped", ui::UiLanguage::English, [](App& a) { testing::sign_in_relay(a, "mei"); },
       "mobile access · disconnected"},
      {"signed in, no roles, Chinese", ui::UiLanguage::Chinese, [](App& a) { testing::sign_in_relay(a, "mei"); }, "手机访问 · 已断开"},
      {"signed in with roles", ui::UiLanguage::English,
       [](App& a) {
         testing::sign_in_relay(a, "mei");
         a.tickets.list.me = tickets::Me{"u1", "Mei", {"pm", "pm", "tester"}, {}};
       },
       nullptr},
  };
  for (const auto& c : cases) {
    auto h = fresh(c.language);
    c.set(h->app());
    const RailPlan plan = rail_plan(h->app());
    if (c.second_line) {
      EXPECT_EQ(plan.second_line, c.second_line) << c.name;
    } else {
      // Each role's label once, in order.
      const auto& me = *h->app().tickets.list.me;
      EXPECT_EQ(plan.second_line, tickets_feature::role_badge_text(me, ui::UiLanguage::English)) << c.name;
      EXPECT_EQ(plan.second_line.find(std::string(tickets_feature::role_label("pm", ui::UiLanguage::English))),
                plan.second_line.rfind(std::string(tickets_feature::role_label("pm", ui::UiLanguage::English))))
          << c.name;
    }
  }
  // A local card names the local workspace, never an empty name.
  auto h = fresh();
  EXPECT_EQ(rail_plan(h->app()).account.name, "Local workspace");
  // Its mark is "本" in both languages; only the name follows the interface.
  EXPECT_EQ(rail_plan(h->app()).account.initial, "本");
  h->app().ui_language = UiLanguage::Chinese;
  EXPECT_EQ(rail_plan(h->app()).account.initial, "本");
  EXPECT_EQ(rail_plan(h->app()).account.name, "本地工作区");
  h->app().ui_language = UiLanguage::English;

  // 220 px: 138 without the required-update button, 104 with it; never under 60.
  h->app().prefs.sidebar_width = 220;
  EXPECT_FLOAT_EQ(rail_plan(h->app()).cut_width, 138);
  offer_forced_release(h->app());
  EXPECT_FALSE(rail_plan(h->app()).update_button);  // no task runs
  run_a_task(h->app());
  EXPECT_TRUE(rail_plan(h->app()).update_button);
  EXPECT_FLOAT_EQ(rail_plan(h->app()).cut_width, 104);
  h->app().prefs.sidebar_width = 150;
  EXPECT_FLOAT_EQ(rail_plan(h->app()).cut_width, 60);
  h->app().updates.updater.required_review = true;
  EXPECT_FALSE(rail_plan(h->app()).update_button);
}

TEST(LeftRail, AppsBadgeCountsTheSelectedSessionsReminders) {
  auto h = fresh();
  auto& m = h->app().session_model;
  m.open_session.emplace();
  m.open_session->schedules.resize(2);
  EXPECT_EQ(rail_plan(h->app()).apps_badge, 0u);  // no session selected
  m.selected_session_id = "s1";
  EXPECT_EQ(rail_plan(h->app()).apps_badge, 2u);
  EXPECT_FALSE(rail_plan(h->app()).apps_active);
  h->app().apps.apps_page = AppsPage::Plugins;
  EXPECT_TRUE(rail_plan(h->app()).apps_active);
}

// Both rails count the tickets still open beside the reminders: done and rejected ones do not count,
// and reminders count only for a selected session.
TEST(LeftRail, AppsBadgeAddsTheOpenTicketsToTheReminders) {
  using S = tickets::TicketStatus;
  struct Case {
    const char* name;
    bool selected;
    std::size_t reminders;
    std::vector<S> tickets;
    std::size_t badge;
  };
  const Case cases[] = {
      {"no session, two open tickets", false, 3, {S::Queued, S::Running}, 2},
      {"done and rejected only", true, 0, {S::Done, S::Rejected}, 0},
      {"reminders and open tickets", true, 2, {S::Draft, S::Done, S::Blocked, S::AwaitingVerification}, 5},
      {"nothing loaded", true, 1, {}, 1},
  };
  for (const auto& c : cases) {
    auto h = fresh();
    auto& m = h->app().session_model;
    m.open_session.emplace();
    m.open_session->schedules.resize(c.reminders);
    if (c.selected) m.selected_session_id = "s1";
    h->app().tickets.list.page = tickets::TicketPage{};
    for (S state : c.tickets) {
      tickets::Ticket t;
      t.state = state;
      h->app().tickets.list.page->tickets.push_back(t);
    }
    EXPECT_EQ(rail_plan(h->app()).apps_badge, c.badge) << c.name;
    EXPECT_EQ(apps_badge_count(h->app()), c.badge) << c.name;  // the collapsed rail's dot
  }
}

// Every message a press on the rail's area produces, pressing every few pixels.
std::set<K> rail_presses(const App& a) {
  testing::ViewProbe probe(view_root(a), a.window_size, ui::app_theme(a.appearance));
  std::set<K> kinds;
  const float right = 8 + a.prefs.sidebar_width + 7;
  for (float y = 40; y < a.window_size.height - 8; y += 5)
    for (float x = 10; x < right; x += 5)
      for (const auto& m : probe.press(x, y)) kinds.insert(m.kind());
  return kinds;
}

TEST(LeftRail, ControlsSendTheirMessagesInBothModes) {
  auto h = fresh();
  const std::set<K> session_mode = rail_presses(h->app());
  for (K k : {kind::SidebarToggle, kind::RelayPanelToggle, kind::SessionNew, kind::AppsLauncherToggle, kind::SettingsOpen,
              kind::SidebarSplitterPress})
    EXPECT_TRUE(session_mode.count(k)) << static_cast<int>(k);

  // Files mode: the project tree takes the buttons' place; header and footer stay.
  h->app().files.tree.open = true;
  h->app().files.tree.root = "/tmp/project";
  h->app().files.tree.expanded = {"/tmp/project"};
  const std::set<K> files_mode = rail_presses(h->app());
  EXPECT_FALSE(files_mode.count(kind::AppsLauncherToggle));
  for (K k : {kind::SidebarToggle, kind::RelayPanelToggle, kind::SettingsOpen, kind::SidebarSplitterPress})
    EXPECT_TRUE(files_mode.count(k)) << static_cast<int>(k);

  // The required-update button appears beside settings while a task runs.
  offer_forced_release(h->app());
  run_a_task(h->app());
  EXPECT_TRUE(rail_presses(h->app()).count(kind::UpdateRequiredReview));
  // It rocks by itself: the view reads no animation phase of the App's, so no tick builds it again
  // while the button shows.
  (void)h->app().anim_phase.take_read();
  (void)h->app().tick_count.take_read();
  EXPECT_TRUE(rail_presses(h->app()).count(kind::UpdateRequiredReview));
  EXPECT_FALSE(h->app().anim_phase.was_read());
  EXPECT_FALSE(h->app().tick_count.was_read());
}

// The required-update icon rocks about its centre in both rails (the download arrow is drawn
// mirror-symmetric, so turned it is not): upright at phase 0, tilted a quarter of the way round
// one of its two swings.
TEST(LeftRail, TheRequiredUpdateIconRocksInBothRails) {
  for (const bool sidebar : {true, false}) {
    SCOPED_TRACE(sidebar ? "left rail" : "collapsed rail");
    auto h = fresh();
    h->app().window.sidebar_visible = sidebar;
    offer_forced_release(h->app());
    run_a_task(h->app());
    const App& a = h->app();
    testing::ViewProbe probe(view_root(a), a.window_size, ui::app_theme(a.appearance));
    const float side = sidebar ? 16 : 18;
    std::optional<toolkit::Rect> at;
    for (const auto& r : probe.animations())
      if (r.width == side && r.height == side && r.x < 300) at = r;
    ASSERT_TRUE(at.has_value());
    // How far the icon's ink is from its mirror image across the icon's middle: the ink is how
    // far a pixel is from the button's ground at the icon's corner.
    auto lopsided = [&](float phase) {
      probe.set_animation_phase(phase);
      const QImage image = probe.render();
      const int x0 = int(std::lround(at->x)), y0 = int(std::lround(at->y)), n = int(side);
      const QColor ground = image.pixelColor(x0, y0);
      auto ink = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return std::abs(c.redF() - ground.redF()) + std::abs(c.greenF() - ground.greenF()) + std::abs(c.blueF() - ground.blueF());
      };
      double inked = 0, unmatched = 0;
      for (int y = y0; y < y0 + n; ++y)
        for (int x = x0; x < x0 + n; ++x) {
          inked += ink(x, y);
          unmatched += std::abs(ink(x, y) - ink(x0 + (x0 + n - 1 - x), y));
        }
      EXPECT_GT(inked, 5) << phase;
      return inked ? unmatched / inked : 0.0;
    };
    EXPECT_LT(lopsided(0), 0.2);
    EXPECT_GT(lopsided(0.125f), 0.6);
  }
}

// The resize handle is the 7 px just past the rail, over the session area's edge.
TEST(LeftRail, ResizeHandleLiesJustPastTheRail) {
  auto h = fresh();
  h->app().prefs.sidebar_width = 300;
  testing::ViewProbe probe(view_root(h->app()), h->app().window_size, ui::app_theme(0));
  const float edge = 8 + 300;
  auto kinds_at = [&](float x) {
    std::set<K> kinds;
    for (const auto& m : probe.press(x, 400)) kinds.insert(m.kind());
    return kinds;
  };
  EXPECT_TRUE(kinds_at(edge + 1).count(kind::SidebarSplitterPress));
  EXPECT_TRUE(kinds_at(edge + 6).count(kind::SidebarSplitterPress));
  EXPECT_FALSE(kinds_at(edge - 2).count(kind::SidebarSplitterPress));
  EXPECT_FALSE(kinds_at(edge + 9).count(kind::SidebarSplitterPress));
}

}  // namespace left_rail_test
}  // namespace veknative::app
