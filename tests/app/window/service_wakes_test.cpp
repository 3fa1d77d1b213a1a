// The services wake the window: a Host event reaches the App through its channel's waker on the
// event loop, with no tick delivered and no timer of the window running; a still window keeps no
// 33 ms timer; the link's last event before it ends is shown; and idle rooms keep no timer.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include "app/app.hpp"
#include "app/apps/state.hpp"
#include "app/collab/state.hpp"
#include "app/kit/hub_parts.hpp"
#include "app/core/apps_page.hpp"
#include "app/core/messages.hpp"
#include "app/guest_room/messages.hpp"
#include "app/transcript/messages.hpp"
#include "app/window/view_root.hpp"
#include "app_harness.hpp"
#include "event_loop.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace {

using namespace std::chrono_literals;

using vektest::loop_until;

struct RunningWindow {
  RunningWindow() : h(testing::english()) {
    testing::gui();
    App& app = h.app();
    app.root_view = view_root;
    app.session_model.model_catalog = model::ModelCatalog{};  // the Host answered the catalogue
    rt = std::make_unique<toolkit::Runtime>(toolkit::program_of(app));
    rt->resize({1280, 800}, 1);
    rt->start();
  }
  testing::Harness h;
  std::unique_ptr<toolkit::Runtime> rt;
};

// The tests' wait gives up at its limit also when nothing else happens in the loop: a guard that
// fired a moment early must not leave the next wait without an end (the run would hang here).
TEST(ServiceWakes, TheTestsWaitEndsAtItsLimitWithNothingElseComing) {
  testing::gui();
  for (int round = 0; round < 3; ++round) EXPECT_FALSE(vektest::loop_until([] { return false; }, std::chrono::milliseconds(150)));
  int seen = 0;
  QTimer::singleShot(5, [&seen] { seen = 1; });
  EXPECT_TRUE(vektest::loop_until([&seen] { return seen == 1; }, std::chrono::seconds(5)));
}

TEST(ServiceWakes, AHostEventIsFoldedAsSoonAsItIsQueuedAndAStillWindowRests) {
  RunningWindow w;
  App& app = w.h.app();
  w.h.inject(testing::connected());
  w.h.inject(testing::workspace_baseline({"w1"}));
  ASSERT_TRUE(loop_until([&] { return app.session_model.connection == model::Connection::Connected; }));
  // The steps after the start settle, then nothing asks for the 33 ms timer any more.
  ASSERT_TRUE(loop_until([&] { return !app.wants_frame_ticks(); }));

  // The timers are quiet: the event arrives through the channel's waker alone.
  w.h.inject(testing::session_list({"s1", "s2"}));
  ASSERT_TRUE(loop_until([&] { return app.session_model.sessions.size() == 2; }, 2s));
  // The steps after it catch up (the first session is chosen and followed), then rest again.
  EXPECT_TRUE(loop_until([&] { return app.session_model.selected_session_id.has_value(); }));
  EXPECT_TRUE(loop_until([&] { return !app.wants_frame_ticks(); }));
  const auto followed = testing::commands_of<protocol::cmd::FollowSession>(w.h.take_commands());
  ASSERT_EQ(followed.size(), 1u);
  EXPECT_EQ(followed[0].session_id, "s1");

  // A still window: nothing runs for a while.
  const auto revision = app.session_model.revision;
  QEventLoop still;
  QTimer::singleShot(300ms, &still, &QEventLoop::quit);
  still.exec();
  EXPECT_FALSE(app.wants_frame_ticks());
  EXPECT_EQ(app.session_model.revision, revision);
}

TEST(ServiceWakes, TheLinksLastEventIsShownWhenItEnds) {
  RunningWindow w;
  App& app = w.h.app();
  w.h.inject(testing::connected());
  ASSERT_TRUE(loop_until([&] { return app.session_model.connection == model::Connection::Connected; }));
  ASSERT_TRUE(loop_until([&] { return !app.wants_frame_ticks(); }));
  // The client reports the drop as its last event and stops.
  w.h.inject(protocol::ev::Disconnected{"the Host went away", false});
  w.h.stop_host_events();
  ASSERT_TRUE(loop_until([&] { return app.session_model.connection != model::Connection::Connected; }, 2s));
  EXPECT_EQ(app.session_model.connection, model::Connection::Disconnected);
  EXPECT_EQ(app.session_model.disconnect_reason, "the Host went away");
  // The closed channel is told once; the window then rests.
  EXPECT_TRUE(loop_until([&] { return !app.wants_frame_ticks(); }));
}

// The steps after a message catch up with what it changed; a service timer's message that found
// nothing changed nothing, so the window's 33 ms timer stays off after it.
TEST(ServiceWakes, OnlyAMessageThatChangedSomethingStartsTheFrameTicks) {
  testing::Harness h(testing::english());
  App& app = h.app();
  for (int i = 0; i < 100 && app.wants_frame_ticks(); ++i) h.tick();
  ASSERT_FALSE(app.wants_frame_ticks());
  for (Message quiet : {msg::WaitsDue(), msg::CollabPanel(CollabPanelMsg::of(CollabPanelMsg::Kind::WorkerTick)),
                        msg::CollabPanel(CollabPanelMsg::of(CollabPanelMsg::Kind::RoomsReported))}) {
    h.deliver(quiet);
    EXPECT_FALSE(app.wants_frame_ticks()) << quiet.name();
  }
  h.deliver(msg::ChatViewShow());
  EXPECT_TRUE(app.wants_frame_ticks());
}

// Idle rooms keep no timer of the window: what they show wakes it through the service. Only a
// running room's LAN address and join link, which change with the system's interfaces unannounced,
// are read again, once a second, and only while the sharing panel or the hub's rooms tab shows them.
TEST(ServiceWakes, IdleRoomsKeepNoTimerAndJoinDataOnScreenAreReadEachSecond) {
  struct Rooms : CollabRooms {
    bool rooms = true;
    bool collab_has_rooms() const override { return rooms; }
  };
  using std::chrono::milliseconds;
  const std::vector<milliseconds> none, each_second{std::chrono::seconds(1)};
  const auto panel = [](SharePanelPhase phase) {
    SharePanelState p;
    p.workspace_id = "w1";
    p.phase = phase;
    return p;
  };
  const struct {
    const char* what;
    bool rooms;
    std::optional<SharePanelPhase> panel;
    AppsPage page;
    std::uint8_t tab;
    std::vector<milliseconds> timers;
  } cases[] = {
      {"idle rooms, nothing of them shown", true, std::nullopt, AppsPage::None, hub::kRoomsTab, none},
      {"the panel over a running room", true, SharePanelPhase::Sharing, AppsPage::None, hub::kRoomsTab, each_second},
      {"the panel while its room is made", true, SharePanelPhase::Creating, AppsPage::None, hub::kRoomsTab, each_second},
      {"the panel's form of another project", true, SharePanelPhase::NotShared, AppsPage::None, hub::kRoomsTab, none},
      {"the hub's rooms tab", true, std::nullopt, AppsPage::Hub, hub::kRoomsTab, each_second},
      {"the hub's tickets tab", true, std::nullopt, AppsPage::Hub, hub::kTicketsTab, none},
      {"the hub's rooms tab without a room", false, std::nullopt, AppsPage::Hub, hub::kRoomsTab, none},
      {"the panel without a running room", false, SharePanelPhase::Sharing, AppsPage::None, hub::kRoomsTab, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto rooms = std::make_shared<Rooms>();
    rooms->rooms = c.rooms;
    testing::HarnessOptions o = testing::english();
    o.prepare_services = [rooms](testing::Harness& h) { h.collab_port = rooms; };
    testing::Harness h(o);
    App& app = h.app();
    if (c.panel) {
      app.collab_panel.panel = panel(*c.panel);
      app.overlay = overlay::SharePanel{"w1", {}};
    }
    app.apps.apps_page = c.page;
    app.apps.hub_tab = c.tab;
    EXPECT_EQ(testing::timers_of(app, kind::CollabPanel), c.timers);
  }
  // A panel state left behind another overlay is not on screen.
  auto rooms = std::make_shared<Rooms>();
  testing::HarnessOptions o = testing::english();
  o.prepare_services = [rooms](testing::Harness& h) { h.collab_port = rooms; };
  testing::Harness h(o);
  h.app().collab_panel.panel = panel(SharePanelPhase::Sharing);
  EXPECT_EQ(testing::timers_of(h.app(), kind::CollabPanel), none);
}

}  // namespace
}  // namespace veknative::app
