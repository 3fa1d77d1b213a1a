// No frame without a change: the App's 33 ms tick runs inside the toolkit's runtime, driven by a
// manual clock. A still window builds no view over ten seconds of ticks, a change builds one, and
// an animation moves without building one.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include "app/app.hpp"
#include "app/relay/state.hpp"
#include "app/sessions/state.hpp"
#include "app/core/messages.hpp"
#include "app/relay/messages.hpp"
#include "app/kit/layers.hpp"
#include "app/window/messages.hpp"
#include "app/window/view_root.hpp"
#include "app_harness.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "transcript_test_support.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace {

namespace tk = toolkit;
using namespace std::chrono_literals;

struct StillWindow {
  explicit StillWindow(tk::WindowHost* host = nullptr) : h(options()) {
    testing::gui();
    App& app = h.app();
    app.root_view = [this](const App& a) {
      ++views;
      return view_root(a);
    };
    h.inject(testing::connected());
    h.inject(testing::workspace_baseline({"w1"}));
    h.inject(testing::session_list({"s1"}));
    app.sessions.auto_selected = true;
    app.session_model.model_catalog = model::ModelCatalog{};  // the Host answered the catalogue
    testing::open_session_with(app, testing::generated_transcript(40));
    rt = std::make_unique<tk::Runtime>(tk::program_of(app), host);
    rt->start();
    rt->resize({1280, 800}, 1);
  }
  static testing::HarnessOptions options() {
    testing::HarnessOptions o;
    o.env = {{"LANG", "en_US.UTF-8"}, {"VEKNATIVE_FRAME_LOG", "1"}};
    return o;
  }
  // One 33 ms tick of the window's timer, with what it posted run.
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      h.clock->advance(33ms);
      rt->send(tk::Msg(Message(msg::Tick())));
      QCoreApplication::processEvents();
      rt->process_messages();
    }
  }
  // View builds and layouts of `n` ticks.
  std::pair<int, std::uint64_t> frames_over(int n) {
    const int v = views;
    const auto l = rt->layouts_done();
    tick(n);
    return {views - v, rt->layouts_done() - l};
  }

  testing::Harness h;
  int views = 0;
  std::unique_ptr<tk::Runtime> rt;
};

TEST(StillFrames, TenStillSecondsBuildNoViewAndAChangeBuildsOne) {
  StillWindow w;
  w.tick(60);  // the start-up requests and the ticks after them settle
  w.h.take_commands();

  w.h.frame_sink->lines.clear();
  const auto [views, layouts] = w.frames_over(303);  // 10 s
  EXPECT_EQ(views, 0);
  EXPECT_EQ(layouts, 0u);
  EXPECT_TRUE(w.h.take_commands().empty());
  // The frame log says so too: every report of the still window counts 0 frames (the first one
  // also covers the seconds before).
  ASSERT_GE(w.h.frame_sink->lines.size(), 4u);
  for (std::size_t i = 1; i < w.h.frame_sink->lines.size(); ++i) {
    const auto& line = w.h.frame_sink->lines[i];
    EXPECT_EQ(line.rfind("frame-log: 0.0 fps", 0), 0u) << line;
  }

  // A Host event is a change: the tick that drains it builds a view, and the window is still again.
  w.h.inject(testing::session_list({"s1", "s2"}));
  auto [changed, changed_layouts] = w.frames_over(1);
  // (A task the new list starts may answer within the same tick on a busy machine: one more view.)
  EXPECT_GE(changed, 1);
  EXPECT_LE(changed, 2);
  EXPECT_GE(changed_layouts, 1u);
  w.tick(5);
  EXPECT_EQ(w.frames_over(60).first, 0);

  // A message builds a view at once; the ticks after it settle and stop.
  const int before = w.views;
  w.rt->send(tk::Msg(Message(msg::WindowResized(tk::Size{1280, 800}))));
  EXPECT_EQ(w.views, before + 1);
  w.tick(5);
  EXPECT_EQ(w.frames_over(60).first, 0);
}

TEST(StillFrames, ARunningTurnsAnimationsMoveWithoutBuildingAView) {
  StillWindow w;
  w.tick(60);
  App& app = w.h.app();

  // A running turn shows the turning status glyph and the shimmering status label: the change
  // builds its views and settles, and from then on the animations move by
  // themselves, each over its own rectangle, while the ticks build no view.
  app.session_model.open_session->turn_running = true;
  ++app.session_model.revision;
  EXPECT_GE(w.frames_over(5).first, 1);
  (void)w.rt->render();
  EXPECT_GE(w.rt->animated_rects().size(), 2u);
  for (const tk::Rect& r : w.rt->animated_rects()) EXPECT_LT(r.width * r.height, 200 * 30) << r.x << "," << r.y;
  EXPECT_EQ(w.frames_over(30).first, 0);

  app.session_model.open_session->turn_running = false;
  ++app.session_model.revision;
  w.tick(5);
  (void)w.rt->render();
  EXPECT_TRUE(w.rt->animated_rects().empty());
  EXPECT_EQ(w.frames_over(60).first, 0);
}

// A window host that only takes the repaints asked of it.
struct StepHost final : tk::WindowHost {
  int rects = 0;
  void request_update() override {}
  void request_update_rect(const tk::Rect&) override { ++rects; }
  void set_cursor(tk::CursorShape) override {}
  void window_action(const tk::WindowAction&) override {}
  void input_method_changed() override {}
  void exit() override {}
};

// A still window showing a running turn wakes only when one of its animations shows a new look:
// over a second of the clock each wake changes pixels (but where the shimmer's band has not yet
// reached its text), none comes within a step of the last, and no view is built. A finished turn
// leaves nothing to wake for.
TEST(StillFrames, ARunningTurnWakesTheWindowOnlyWhenAnAnimationsLookChanges) {
  StepHost host;
  StillWindow w(&host);
  w.tick(60);
  App& app = w.h.app();
  app.session_model.open_session->turn_running = true;
  ++app.session_model.revision;
  w.tick(5);
  QImage surface(1280, 800, QImage::Format_RGB32);
  const auto paint = [&] {
    QPainter p(&surface);
    w.rt->paint_over(p);
  };
  w.rt->set_animation_time(0ms);
  paint();
  paint();
  ASSERT_GE(w.rt->animated_rects().size(), 2u);
  const int views = w.views;
  const auto layouts = w.rt->layouts_done();
  int t = 0, wakes = 0, unchanged = 0;
  while (true) {
    const std::optional<int> wait = w.rt->next_animation_step_ms();
    ASSERT_TRUE(wait.has_value());
    if (t + *wait > 1000) break;
    EXPECT_GE(*wait, tk::kAnimationStepMs);
    t += *wait;
    ++wakes;
    w.rt->set_animation_time(std::chrono::milliseconds(t));
    const int asked = host.rects;
    w.rt->step_animations();
    EXPECT_GT(host.rects, asked) << "a wake at " << t << " ms asked for no repaint";
    const QImage before = surface.copy();
    paint();
    unchanged += surface == before;
  }
  EXPECT_LE(wakes, 1000 / tk::kAnimationStepMs);
  // The shimmer's band lies before its first character for the first few looks of a cycle.
  EXPECT_LE(unchanged, 2);
  EXPECT_EQ(w.views, views);
  EXPECT_EQ(w.rt->layouts_done(), layouts);

  app.session_model.open_session->turn_running = false;
  ++app.session_model.revision;
  w.tick(5);
  paint();
  EXPECT_FALSE(w.rt->next_animation_step_ms().has_value());
}

// The sidebar's busy marks of running sessions (their spinners and the workspace's shimmering
// name) move a few device pixels a look: over a second of the clock the window wakes for about a
// dozen new looks, far fewer than one at each of its steps.
TEST(StillFrames, RunningSessionsInTheSidebarWakeTheWindowAboutADozenTimesASecond) {
  StepHost host;
  StillWindow w(&host);
  App& app = w.h.app();
  w.h.inject(testing::session_list({"s1", "s2", "s3"}));
  w.tick(60);
  for (auto& s : app.session_model.sessions) s.running = s.session_id != "s1";
  ++app.session_model.revision;
  w.tick(5);
  QImage surface(1280, 800, QImage::Format_RGB32);
  const auto paint = [&] {
    QPainter p(&surface);
    w.rt->paint_over(p);
  };
  w.rt->set_animation_time(0ms);
  paint();
  paint();
  ASSERT_GE(w.rt->animated_rects().size(), 3u);  // two spinners and the shimmer
  int t = 0, wakes = 0;
  while (true) {
    const std::optional<int> wait = w.rt->next_animation_step_ms();
    ASSERT_TRUE(wait.has_value());
    if (t + *wait > 1000) break;
    t += *wait;
    ++wakes;
    w.rt->set_animation_time(std::chrono::milliseconds(t));
    w.rt->step_animations();
    paint();
  }
  EXPECT_GE(wakes, 8);
  EXPECT_LE(wakes, 15);
}

// A pairing service whose pending request the test sets.
struct StillFramesPairing : PairingService {
  PairingSnapshot snap;
  int refreshes = 0;
  PairingSnapshot snapshot() const override { return snap; }
  bool approve(const std::string&) override { return true; }
  bool deny(const std::string&) override { return true; }
  bool remove_device(const std::string&) override { return true; }
  void refresh_code() override { ++refreshes; }
};

TEST(StillFrames, ThePairingServicesSecondTickBuildsAViewOnlyForAPendingRequest) {
  StillWindow w;
  auto pairing = std::make_shared<StillFramesPairing>();
  w.h.app().relay.pairing_service = pairing;
  w.tick(60);
  // The window's one-second pairing tick with a tick of the 33 ms timer around each second.
  auto seconds = [&w](int n) {
    const int v = w.views;
    for (int i = 0; i < n; ++i) {
      w.rt->send(tk::Msg(Message(msg::PairingTick())));
      w.tick(30);
    }
    return w.views - v;
  };
  EXPECT_EQ(seconds(10), 0);
  EXPECT_EQ(pairing->refreshes, 10);

  // A pending request counts down on screen: each second builds its view (and the ticks after it
  // settle); once it is gone one more view takes it away, and the window is still again.
  pairing->snap.pending_request = PendingPairingRequest{"r1", "d1", "Phone", "android", "012345", 30s};
  EXPECT_GE(seconds(3), 3);
  pairing->snap.pending_request.reset();
  EXPECT_GE(seconds(1), 1);
  EXPECT_EQ(seconds(5), 0);
}

TEST(StillFrames, TheMinuteOfTheRelativeTimesBuildsOneView) {
  StillWindow w;
  w.tick(60);
  // The manual clock starts on a whole minute.
  w.h.clock->advance(58s);
  EXPECT_EQ(w.frames_over(30).first, 0);
  w.h.clock->advance(2s);
  EXPECT_EQ(w.frames_over(30).first, 1);
}

}  // namespace
}  // namespace veknative::app
