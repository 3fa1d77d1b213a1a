// Tasks, subscriptions, message mapping, file drops, threads, the clipboard, lazy rows, the file
// dialog's program and the render-information report.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <variant>

#include <QFileInfo>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include "harness.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/widgets/file_dialog.hpp"
#include "toolkit/runtime/receiver_subscription.hpp"
#include "toolkit/render/render.hpp"
#include "toolkit/render/render_info.hpp"
#include "toolkit/render/shadow.hpp"
#include "toolkit/widgets/widgets.hpp"

using namespace veknative::toolkit;

namespace {

struct Counter {
  struct Tick {
    bool operator==(const Tick&) const = default;
  };
  struct Result {
    std::string text;
    bool operator==(const Result&) const = default;
  };
  struct Wrapped {
    std::string inner;
    bool operator==(const Wrapped&) const = default;
  };
  using Message = std::variant<Tick, Result, Wrapped, std::string>;
  int ticks = 0;
  std::vector<std::string> results;
  bool ticking = true;
  Task update(const Message& m) {
    if (std::holds_alternative<Tick>(m)) ++ticks;
    if (auto* r = std::get_if<Result>(&m)) results.push_back(r->text);
    if (auto* w = std::get_if<Wrapped>(&m)) results.push_back("wrapped:" + w->inner);
    return {};
  }
  Element view() const {
    // A child view with its own message type, wrapped into ours.
    Element child = button(text("child")).on_press(std::string("child-press")).width(fixed(60)).height(fixed(30));
    return Element(child.map([](Msg m) -> Msg {
      if (auto* s = m.get<std::string>()) return Message(Wrapped{*s});
      return m;
    }));
  }
  Subscription subscription() const {
    if (!ticking) return {};
    return Subscription::every(std::chrono::milliseconds(10), Message(Tick{}));
  }
};

Msg result(std::string s) { return Counter::Message(Counter::Result{std::move(s)}); }

}  // namespace

TEST(Runtime, TasksYieldExactlyOneMessageEach) {
  test_app();
  Counter app;
  app.ticking = false;
  Runtime rt(program_of(app));
  rt.resize({200, 100}, 1);
  Task boot = Task::batch({
      Task::blocking([] { return result("blocking"); }),
      Task::blocking([]() -> Msg { throw std::runtime_error("disk on fire"); },
                     [](std::string e) { return result("error:" + e); }),
      Task::perform([](std::function<void(Msg)> done) {
        std::thread([done] {
          done(result("perform"));
          done(result("perform-again"));  // ignored: one message per task
        }).detach();
      }),
      Task::delay(std::chrono::milliseconds(20), result("delay")),
      Task::done(result("done")).map([](Msg m) { return m; }),
  });
  rt.start(std::move(boot));
  ASSERT_TRUE(pump_until([&] { return app.results.size() >= 5; }));
  pump_until([] { return false; }, 100);
  std::sort(app.results.begin(), app.results.end());
  EXPECT_EQ(app.results,
            (std::vector<std::string>{"blocking", "delay", "done", "error:disk on fire", "perform"}));
}

// Work put after a window's next frame waits for that frame, however long the loop runs, and
// comes on the turn after it (mapped like any task's message); without a window it comes at once.
TEST(Runtime, AfterFrameWaitsForTheWindowsFrame) {
  test_app();
  struct Host final : WindowHost {
    int updates = 0;
    void request_update() override { ++updates; }
    void set_cursor(CursorShape) override {}
    void window_action(const WindowAction&) override {}
    void input_method_changed() override {}
    void exit() override {}
  } host;
  Counter app;
  app.ticking = false;
  Runtime rt(program_of(app), &host);
  rt.resize({200, 100}, 1);
  rt.start(Task::batch({Task::after_frame(std::string("later")).map([](Msg m) -> Msg {
                          return Counter::Message(Counter::Wrapped{*m.get<std::string>()});
                        }),
                        Task::done(result("now"))}));
  pump_until([] { return false; }, 100);
  EXPECT_EQ(app.results, (std::vector<std::string>{"now"}));
  EXPECT_GT(host.updates, 0);  // a frame is asked for
  QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&image);
    rt.paint(p);
  }
  pump_until([] { return false; }, 50);
  EXPECT_EQ(app.results, (std::vector<std::string>{"now"}));  // drawn, not yet presented
  rt.frame_presented();
  EXPECT_EQ(app.results, (std::vector<std::string>{"now"}));  // on the next turn of the loop
  ASSERT_TRUE(pump_until([&] { return app.results.size() == 2; }));
  EXPECT_EQ(app.results.back(), "wrapped:later");
  rt.frame_presented();  // once only
  pump_until([] { return false; }, 50);
  EXPECT_EQ(app.results.size(), 2u);

  Counter alone;
  alone.ticking = false;
  Runtime windowless(program_of(alone));
  windowless.start(Task::after_frame(result("at once")));
  ASSERT_TRUE(pump_until([&] { return !alone.results.empty(); }));
  EXPECT_EQ(alone.results, (std::vector<std::string>{"at once"}));
}

TEST(Runtime, BlockingPoolGrowsInsteadOfStarving) {
  test_app();
  Counter app;
  app.ticking = false;
  Runtime rt(program_of(app));
  // Eight jobs that each wait for all the others: only completes when each gets a thread.
  auto arrived = std::make_shared<std::atomic<int>>(0);
  std::vector<Task> jobs;
  for (int i = 0; i < 8; ++i) {
    jobs.push_back(Task::blocking([arrived] {
      ++*arrived;
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (*arrived < 8 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      return result(*arrived >= 8 ? "ok" : "starved");
    }));
  }
  rt.start(Task::batch(std::move(jobs)));
  ASSERT_TRUE(pump_until([&] { return app.results.size() == 8; }, 8000));
  EXPECT_EQ(std::count(app.results.begin(), app.results.end(), "ok"), 8);
}

TEST(Runtime, TimerSubscriptionsTickAndStopAndMapWraps) {
  test_app();
  Counter app;
  Runtime rt(program_of(app));
  rt.resize({200, 100}, 1);
  rt.start();
  ASSERT_TRUE(pump_until([&] { return app.ticks >= 3; }));
  app.ticking = false;
  Input in{rt};
  in.click(30, 15);  // a message: subscriptions are recomputed afterwards
  EXPECT_EQ(app.results, (std::vector<std::string>{"wrapped:child-press"}));
  int at_stop = app.ticks;
  pump_until([] { return false; }, 100);
  EXPECT_LE(app.ticks, at_stop + 1);
}

TEST(Runtime, IdleRuntimeDoesNotRedraw) {
  test_app();
  Counter app;
  app.ticking = false;
  Runtime rt(program_of(app));
  rt.resize({200, 100}, 1);
  rt.start();
  QImage frame(200, 100, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&frame);
    rt.paint(p);  // what a window does on its paint event
  }
  EXPECT_FALSE(rt.needs_redraw());
  rt.render();  // an offscreen copy leaves the window's state alone
  EXPECT_FALSE(rt.needs_redraw());
  std::uint64_t layouts = rt.layouts_done();
  Input in{rt};
  in.move(150, 80);  // over nothing: no state changes, no new layout, no redraw
  in.move(160, 90);
  EXPECT_FALSE(rt.needs_redraw());
  EXPECT_EQ(rt.layouts_done(), layouts);
  in.move(30, 15);  // onto the button: it hovers, so a redraw is due
  EXPECT_TRUE(rt.needs_redraw());
}

// A message whose task says it changed nothing builds no view and asks for no frame; a batch
// with one changing message among them builds one view.
TEST(Runtime, UnchangedMessagesBuildNoViewAndDrawNothing) {
  test_app();
  struct Still {
    using Message = std::variant<int>;  // 0: changes nothing, 1: changes the count
    int count = 0;
    mutable int views = 0;
    const ViewTimes* times = nullptr;
    void attach_view_times(const ViewTimes* t) { times = t; }
    Task update(const Message& m) {
      if (std::get<int>(m) == 0) return Task::unchanged(Task::batch({Task::none(), Task::unchanged()}));
      ++count;
      return {};
    }
    Element view() const {
      ++views;
      return text(std::to_string(count));
    }
  } app;
  Runtime rt(program_of(app));
  rt.resize({200, 100}, 1);
  rt.start();
  QImage frame(200, 100, QImage::Format_ARGB32_Premultiplied);
  auto paint = [&] {
    QPainter p(&frame);
    rt.paint(p);
  };
  paint();
  const int views = app.views;
  const auto layouts = rt.layouts_done();
  for (int i = 0; i < 100; ++i) rt.send(Msg(Still::Message(0)));
  EXPECT_EQ(app.views, views);
  EXPECT_EQ(rt.layouts_done(), layouts);
  EXPECT_FALSE(rt.needs_redraw());

  rt.send(Msg(Still::Message(1)));
  EXPECT_EQ(app.views, views + 1);
  EXPECT_TRUE(rt.needs_redraw());
  // The runtime timed every build the program made, and only those; the program reads the timing.
  ASSERT_EQ(app.times, &rt.view_times());
  EXPECT_EQ(rt.view_times().builds(), static_cast<std::uint64_t>(app.views));
  // Batches: a changing task in a batch of unchanged ones changes the view.
  EXPECT_TRUE(Task::batch({Task::unchanged(), Task::none()}).changes_view());
  EXPECT_FALSE(Task::unchanged(Task::done(Msg(Still::Message(1)))).map([](Msg m) { return m; }).changes_view());
  EXPECT_TRUE(Task::batch({}).changes_view());
}

TEST(ViewTimes, TheWorstSinceABuildIsTheLongestFromItOn) {
  using std::chrono::milliseconds;
  ViewTimes t;
  EXPECT_EQ(t.worst_since(0), milliseconds(0));
  for (int ms : {5, 3, 4, 1, 4}) t.add(milliseconds(ms));
  EXPECT_EQ(t.builds(), 5u);
  EXPECT_EQ(t.total(), milliseconds(17));
  const std::vector<std::pair<std::uint64_t, int>> worst{{0, 5}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 0}, {9, 0}};
  for (auto [first, ms] : worst) EXPECT_EQ(t.worst_since(first), milliseconds(ms)) << first;
  // A long run of ever shorter builds keeps only the newest peaks; what is kept still answers.
  ViewTimes falling;
  for (int i = 0; i < 5000; ++i) falling.add(milliseconds(10000 - i));
  EXPECT_EQ(falling.worst_since(4999), milliseconds(5001));
  EXPECT_EQ(falling.worst_since(1000), milliseconds(9000));
}

// A channel's reports arrive as messages through its waker, in order and in merged batches, with
// nothing polling; the close is told once; a subscription that ends takes its waker back.
TEST(Runtime, ReceiverSubscriptionDeliversWhatAThreadSends) {
  test_app();
  struct Listener {
    using Message = std::variant<int>;  // -1: the channel closed
    std::shared_ptr<veknative::base::Receiver<int>> rx;
    std::vector<int> got;
    bool listening = true;
    Task update(const Message& m) {
      got.push_back(std::get<int>(m));
      return {};
    }
    Element view() const { return text("x"); }
    Subscription subscription() const {
      if (!listening) return {};
      return receive<int>(
          "numbers", rx, [](int v) { return Msg(Message(v)); }, [] { return Msg(Message(-1)); });
    }
  };
  auto [tx, rx] = veknative::base::make_channel<int>();
  Listener app;
  app.rx = std::make_shared<veknative::base::Receiver<int>>(std::move(rx));
  tx.send(0);  // queued before the subscription started
  Runtime rt(program_of(app));
  rt.resize({100, 50}, 1);
  rt.start();
  std::thread sender([tx = tx]() mutable {
    for (int i = 1; i <= 500; ++i) tx.send(i);
  });
  sender.join();
  ASSERT_TRUE(pump_until([&] { return app.got.size() >= 501; }));
  for (int i = 0; i <= 500; ++i) ASSERT_EQ(app.got[std::size_t(i)], i);
  EXPECT_LT(rt.layouts_done(), 501u);  // the wakes were merged into fewer batches

  tx.close();
  ASSERT_TRUE(pump_until([&] { return !app.got.empty() && app.got.back() == -1; }));
  pump_until([] { return false; }, 50);
  EXPECT_EQ(std::count(app.got.begin(), app.got.end(), -1), 1);

  // Ended: the waker is taken back, so later values stay in the channel.
  auto [tx2, rx2] = veknative::base::make_channel<int>();
  Listener second;
  second.rx = std::make_shared<veknative::base::Receiver<int>>(std::move(rx2));
  Runtime rt2(program_of(second));
  rt2.start();
  tx2.send(7);
  ASSERT_TRUE(pump_until([&] { return second.got.size() == 1; }));
  second.listening = false;
  rt2.send(Msg(Listener::Message(8)));  // a message: subscriptions are recomputed
  tx2.send(9);
  pump_until([] { return false; }, 50);
  EXPECT_EQ(second.got, (std::vector<int>{7, 8}));
  EXPECT_EQ(second.rx->size(), 1u);
}

// A wake-only source: each wake over a channel becomes one message and the program takes the
// values itself; a wake that finds nothing new (taken already) delivers nothing; the close is told
// once after the last value.
TEST(Runtime, WakeSubscriptionLetsTheProgramTakeWhatAThreadSent) {
  test_app();
  struct Taker {
    using Message = std::variant<int>;
    std::shared_ptr<veknative::base::Receiver<int>> rx;
    std::vector<int> got;
    int wakes = 0, closed = 0;
    Task update(const Message&) {
      ++wakes;
      while (auto v = rx->try_recv()) got.push_back(*v);
      if (rx->is_finished()) ++closed;
      return Task::unchanged();
    }
    Element view() const { return text("x"); }
    Subscription subscription() const {
      return wake_on<int>("numbers", rx, [] { return Msg(Message(0)); });
    }
  };
  auto [tx, rx] = veknative::base::make_channel<int>();
  Taker app;
  app.rx = std::make_shared<veknative::base::Receiver<int>>(std::move(rx));
  tx.send(0);  // queued before the subscription started
  Runtime rt(program_of(app));
  rt.resize({100, 50}, 1);
  rt.start();
  std::thread sender([tx = tx]() mutable {
    for (int i = 1; i <= 500; ++i) tx.send(i);
  });
  sender.join();
  ASSERT_TRUE(pump_until([&] { return app.got.size() >= 501; }));
  for (int i = 0; i <= 500; ++i) ASSERT_EQ(app.got[std::size_t(i)], i);
  EXPECT_LT(app.wakes, 501);  // merged wakes
  EXPECT_EQ(app.closed, 0);
  tx.close();
  ASSERT_TRUE(pump_until([&] { return app.closed > 0; }));
  pump_until([] { return false; }, 50);
  EXPECT_EQ(app.closed, 1);
}

// What a program listens to is recomputed after every batch, also one that changed no view: a
// timer the program stops wanting stops although its ticks draw nothing.
TEST(Runtime, ATimerStopsAfterUnchangedTicks) {
  test_app();
  struct Ticker {
    using Message = std::variant<int>;
    int ticks = 0;
    Task update(const Message&) {
      ++ticks;
      return Task::unchanged();
    }
    Element view() const { return text("x"); }
    Subscription subscription() const {
      if (ticks >= 3) return {};
      return Subscription::every(std::chrono::milliseconds(5), Msg(Message(0)));
    }
  } app;
  Runtime rt(program_of(app));
  rt.resize({100, 50}, 1);
  rt.start();
  ASSERT_TRUE(pump_until([&] { return app.ticks >= 3; }));
  pump_until([] { return false; }, 100);
  EXPECT_EQ(app.ticks, 3);
}

namespace {

// A program that waits for one point in time while other messages come and go.
struct Deadliner {
  using clock = std::chrono::steady_clock;
  struct Due {
    bool operator==(const Due&) const = default;
  };
  using Message = std::variant<Due, int>;
  std::optional<clock::time_point> deadline;
  std::vector<clock::time_point> fired;
  int others = 0;
  Task update(const Message& m) {
    if (std::holds_alternative<Due>(m)) fired.push_back(clock::now());
    else ++others;
    return Task::unchanged();
  }
  Element view() const { return text("x"); }
  Subscription subscription() const {
    if (!deadline) return {};
    return Subscription::at(*deadline, Msg(Message(Due{})));
  }
};

// Sends `n` messages one by one, each followed by the runtime's pass over the subscriptions.
void send_others(Runtime& rt, int n) {
  for (int i = 0; i < n; ++i) {
    rt.send(Msg(Deadliner::Message(i)));
    rt.process_messages();
  }
}

}  // namespace

// A deadline asked for after every message is one timer, which fires once, not before its time.
// A deadline that moves replaces it: the old one never fires.
TEST(Runtime, ADeadlineIsOneTimerAcrossMessagesAndFiresOnceAtItsTime) {
  test_app();
  Deadliner app;
  Runtime rt(program_of(app));
  rt.resize({100, 50}, 1);
  const auto first = Deadliner::clock::now() + std::chrono::milliseconds(60);
  app.deadline = first;
  rt.start();
  const auto made = rt.timers_made();
  send_others(rt, 300);
  EXPECT_EQ(app.others, 300);
  EXPECT_EQ(rt.timers_made(), made);
  ASSERT_TRUE(pump_until([&] { return !app.fired.empty(); }));
  EXPECT_GE(app.fired[0], first);
  send_others(rt, 20);
  pump_until([] { return false; }, 80);
  EXPECT_EQ(app.fired.size(), 1u);

  // A new deadline, moved once more before it comes.
  const auto moved = Deadliner::clock::now() + std::chrono::milliseconds(100);
  app.deadline = Deadliner::clock::now() + std::chrono::milliseconds(30);
  send_others(rt, 1);
  app.deadline = moved;
  send_others(rt, 50);
  EXPECT_EQ(rt.timers_made(), made + 2);
  ASSERT_TRUE(pump_until([&] { return app.fired.size() >= 2; }));
  EXPECT_GE(app.fired[1], moved);
  pump_until([] { return false; }, 80);
  EXPECT_EQ(app.fired.size(), 2u);
}

// A deadline already passed fires at once, once, however often it is asked for again; one that
// goes before it comes never fires.
TEST(Runtime, APastDeadlineFiresAtOnceAndNotAgain) {
  test_app();
  Deadliner app;
  Runtime rt(program_of(app));
  rt.resize({100, 50}, 1);
  app.deadline = Deadliner::clock::now() - std::chrono::seconds(5);
  rt.start();
  ASSERT_TRUE(pump_until([&] { return !app.fired.empty(); }, 500));
  send_others(rt, 10);
  pump_until([] { return false; }, 50);
  EXPECT_EQ(app.fired.size(), 1u);

  app.deadline = Deadliner::clock::now() + std::chrono::milliseconds(20);
  send_others(rt, 1);
  app.deadline.reset();
  send_others(rt, 1);
  pump_until([] { return false; }, 80);
  EXPECT_EQ(app.fired.size(), 1u);
}

TEST(RenderInfo, ReportsVariablesInKeyOrder) {
  test_app();
  unsetenv("VEK_NO_GRADIENTS");
  unsetenv(kRendererVariable);
  unsetenv(kGpuBackendVariable);
  std::string out = render_info_json("0.2.54");
  EXPECT_EQ(out.find('\n'), std::string::npos);
  EXPECT_EQ(out.find(": "), std::string::npos);
  auto j = nlohmann::json::parse(out);
  EXPECT_TRUE(j["adapters"].is_array());
  EXPECT_EQ(j["gradients"], true);
  EXPECT_TRUE(j[kGpuBackendKey].is_null());
  EXPECT_EQ(j["renderer"], kGpuRendererName);
  EXPECT_EQ(j["status"], "ok");
  EXPECT_EQ(j["version"], "0.2.54");
  EXPECT_EQ(out.rfind("{\"adapters\":", 0), 0u);
  EXPECT_LT(out.find("\"gradients\""), out.find("\"openglBackend\""));
  EXPECT_LT(out.find("\"openglBackend\""), out.find("\"renderer\""));

  struct Case {
    const char* gradients;
    bool expected;
  };
  for (Case c : {Case{"0", true}, Case{"", false}, Case{"1", false}, Case{"00", false}}) {
    setenv("VEK_NO_GRADIENTS", c.gradients, 1);
    EXPECT_EQ(nlohmann::json::parse(render_info_json("v"))["gradients"], c.expected) << c.gradients;
  }
  unsetenv("VEK_NO_GRADIENTS");
  setenv(kRendererVariable, "", 1);
  setenv(kGpuBackendVariable, "desktop", 1);
  auto k = nlohmann::json::parse(render_info_json("v"));
  EXPECT_EQ(k["renderer"], "");
  EXPECT_EQ(k[kGpuBackendKey], "desktop");
  setenv(kRendererVariable, "\xff\xfe", 1);  // not valid UTF-8: the default name
  EXPECT_EQ(nlohmann::json::parse(render_info_json("v"))["renderer"], kGpuRendererName);
  unsetenv(kRendererVariable);
  unsetenv(kGpuBackendVariable);
}

// The raster window wherever OpenGL would rasterise on the CPU; OpenGL on a GPU; the variable
// forces either, and the report names the choice with its reason.
TEST(RenderInfo, ChoosesTheRasterWindowOverASoftwareRasteriser) {
  const GlProbe none{};
  const GlProbe llvmpipe{true, "llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa", "4.5 (Compatibility Profile) Mesa 22.3.6"};
  const GlProbe softpipe{true, "softpipe", "Mesa", "3.3"};
  const GlProbe swrast{true, "Software Rasterizer", "Mesa Project", "2.1"};
  const GlProbe gpu{true, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)", "AMD", "4.6"};
  struct Case {
    const char* variable;
    const GlProbe* probe;
    RendererKind kind;
    const char* reason_part;
  };
  const Case cases[] = {
      {nullptr, &llvmpipe, RendererKind::Software, "llvmpipe"},
      {nullptr, &softpipe, RendererKind::Software, "rasterises on the CPU"},
      {nullptr, &swrast, RendererKind::Software, "Software Rasterizer"},
      {nullptr, &gpu, RendererKind::Gl, "is a GPU"},
      {nullptr, &none, RendererKind::Software, "no OpenGL context"},
      {"", &gpu, RendererKind::Gl, "is a GPU"},
      {"gl", &llvmpipe, RendererKind::Gl, "VEK_UI_RENDERER=gl forces OpenGL"},
      {"GL", &gpu, RendererKind::Gl, "forces OpenGL"},
      {"gl", &none, RendererKind::Software, "no OpenGL context can be made"},
      {"software", &gpu, RendererKind::Software, "VEK_UI_RENDERER=software"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable ? c.variable : "(unset)");
    int probes = 0;
    RendererChoice choice = decide_renderer(c.variable, [&] {
      ++probes;
      return *c.probe;
    });
    EXPECT_EQ(choice.kind, c.kind) << choice.reason;
    EXPECT_NE(choice.reason.find(c.reason_part), std::string::npos) << choice.reason;
    // Asking for the software renderer costs no OpenGL context.
    EXPECT_EQ(probes, c.variable && std::string_view(c.variable) == "software" ? 0 : 1);
  }
  EXPECT_FALSE(is_software_rasteriser("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"));
  // Without a GPU device the raster window is taken without an OpenGL context, unless forced.
  for (const char* variable : {static_cast<const char*>(nullptr), "GL"}) {
    int probes = 0;
    const GlProbe gpu{true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "Intel", "4.6"};
    RendererChoice choice = decide_renderer(variable, false, [&] {
      ++probes;
      return gpu;
    });
    EXPECT_EQ(choice.kind, variable ? RendererKind::Gl : RendererKind::Software) << choice.reason;
    EXPECT_EQ(probes, variable ? 1 : 0);
    if (!variable) {
      EXPECT_NE(choice.reason.find("no GPU device"), std::string::npos) << choice.reason;
    }
  }

  test_app();
  setenv(kRendererVariable, "software", 1);
  auto j = nlohmann::json::parse(render_info_json("v"));
  EXPECT_EQ(j["renderer"], "software");
  EXPECT_EQ(j["rendererChoice"], kSoftwareRendererName);
  EXPECT_NE(j["rendererReason"].get<std::string>().find("software"), std::string::npos);
  unsetenv(kRendererVariable);
  // Unset: the choice follows this machine's OpenGL, whatever it is, and says why.
  j = nlohmann::json::parse(render_info_json("v"));
  const RendererChoice here = choose_renderer_why();
  EXPECT_EQ(j["rendererChoice"], here.kind == RendererKind::Gl ? kGpuRendererName : kSoftwareRendererName);
  EXPECT_EQ(j["rendererReason"], here.reason);
}

#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include "toolkit/widgets/canvas.hpp"

namespace {
struct Files {
  using Message = std::string;
  std::vector<std::string> got;
  Screenshot shot;
  Task update(const std::string& m) {
    got.push_back(m);
    if (m == "shoot") return Task::screenshot([](Screenshot s) {
      return Msg(std::string("shot:") + std::to_string(s.width) + "x" + std::to_string(s.height));
    });
    return {};
  }
  Element view() const {
    return Element(container(text("drop here")).width(fill()).height(fill()).style(BoxStyle{Color{1, 0, 0, 1}, {}, {}, {}, false}));
  }
  Subscription subscription() const {
    return Subscription::listen([](const Event& e, Status, int) -> std::optional<Msg> {
      if (auto* h = std::get_if<ev::FileHovered>(&e)) return Msg(std::string("hover:") + h->path);
      if (auto* d = std::get_if<ev::FileDropped>(&e)) return Msg(std::string("drop:") + d->path);
      if (std::holds_alternative<ev::FilesHoveredLeft>(e)) return Msg(std::string("left"));
      if (auto* s = std::get_if<ev::ScaleFactorChanged>(&e)) return Msg(std::string("scale:") + std::to_string(s->factor));
      return std::nullopt;
    });
  }
};
}  // namespace

TEST(Runtime, FileDropsScaleChangesAndScreenshots) {
  test_app();
  Files app;
  Runtime rt(program_of(app));
  rt.resize({100, 50}, 1);
  rt.start();
  QMimeData md;
  md.setUrls({QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/b c.png"), QUrl("https://x.invalid/")});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &md, Qt::LeftButton, Qt::NoModifier);
  rt.handle_qevent(&enter);
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &md, Qt::LeftButton, Qt::NoModifier);
  rt.handle_qevent(&drop);
  QDragLeaveEvent leave;
  rt.handle_qevent(&leave);
  EXPECT_EQ(app.got, (std::vector<std::string>{"hover:/tmp/a.txt", "hover:/tmp/b c.png", "drop:/tmp/a.txt",
                                               "drop:/tmp/b c.png", "left"}));
  app.got.clear();
  rt.resize({100, 50}, 1.5f);  // another screen's scale factor
  ASSERT_EQ(app.got.size(), 1u);
  EXPECT_EQ(app.got[0].rfind("scale:1.5", 0), 0u);
  rt.send(std::string("shoot"));
  ASSERT_TRUE(pump_until([&] { return app.got.size() >= 3; }));
  EXPECT_EQ(app.got.back(), "shot:150x75");
}

TEST(Runtime, OffscreenRenderingWorksOnOtherThreads) {
  test_app();
  std::vector<QImage> out(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([i, &out] {
      Element page = column({text("Page " + std::to_string(i)).size(24), text("中文 body text").width(fill()),
                             canvas([](QPainter& p, const Rect& b) {
                               fill_text(p, CanvasText{"centred", {b.width / 2, b.height / 2}, Color::black(), 14,
                                                       1.3f, Font(), Align::Centre, Align::Centre});
                             }).height(fixed(40))});
      out[std::size_t(i)] = render_to_image(page, {300, 200}, 2);
    });
  }
  for (auto& t : threads) t.join();
  for (const QImage& img : out) {
    EXPECT_EQ(img.width(), 600);
    EXPECT_EQ(img.format(), QImage::Format_RGBA8888_Premultiplied);
  }
  save_png(out[0], "threaded_page");
  // Icons are cached per (kind, size, colour, scale).
  int draws = 0;
  auto draw = [&draws](QPainter& p, float s) {
    ++draws;
    p.fillRect(QRectF(0, 0, s, s), Qt::black);
  };
  QImage a = cached_icon(7, 16, Color::black(), 2, draw);
  QImage b = cached_icon(7, 16, Color::black(), 2, draw);
  QImage c = cached_icon(7, 16, Color::white(), 2, draw);
  EXPECT_EQ(draws, 2);
  EXPECT_EQ(a.cacheKey(), b.cacheKey());
  EXPECT_EQ(a.width(), 32);
  (void)c;
}

#include "toolkit/runtime/clipboard.hpp"

TEST(Clipboard, ReadAndWriteFromThePoolThroughTheGuiThread) {
  test_app();
  std::optional<std::string> got;
  std::optional<ImageHandle> img;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    clipboard::write_text("from a worker ✓");
    got = clipboard::read_text();
    std::vector<std::uint8_t> px(4 * 4 * 4, 200);
    clipboard::write_image(ImageHandle::from_rgba(4, 4, px));
    img = clipboard::read_image();
    done = true;
  });
  ASSERT_TRUE(pump_until([&] { return done.load(); }, 5000));
  worker.join();
  EXPECT_EQ(got, "from a worker ✓");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->natural_size()->width, 4);
}

namespace {

// Counts the layouts of its child.
struct CountedLayouts final : Widget {
  Elements kids;
  int* count = nullptr;
  Length width() const override { return kids[0].widget().width(); }
  Length height() const override { return kids[0].widget().height(); }
  std::vector<Element>* children() override { return &kids; }
  Node layout(Tree& t, const Limits& l) override {
    ++*count;
    Node n;
    n.children.push_back(layout_child(kids[0], t.children[0], l));
    n.size = n.children[0].size;
    return n;
  }
};
Element counted(Element child, int* count) {
  auto w = std::make_shared<CountedLayouts>();
  w->kids.push_back(std::move(child));
  w->count = count;
  return Element(w);
}

// Rows behind lazy elements: `build_calls` counts how often a row was built, `layouts` how often
// each row was laid out (through a counting wrapper inside the lazy element).
struct LazyRows {
  using Message = std::variant<int, std::string>;
  std::vector<std::string> labels{"alpha", "beta", "gamma"};
  int revision = 0;  // changes nothing the rows show
  std::vector<std::string> pressed;
  mutable int build_calls = 0;
  mutable std::vector<int> layouts{0, 0, 0};
  Task update(const Message& m) {
    if (auto* s = std::get_if<std::string>(&m)) pressed.push_back(*s);
    if (std::holds_alternative<int>(m)) ++revision;
    return {};
  }
  Element view() const {
    Flex col = column().spacing(4);
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const std::string label = labels[i];
      int* count = &layouts[i];
      col.push(lazy(std::hash<std::string>{}(label), [this, label, count] {
        ++build_calls;
        return counted(button(text(label)).on_press(Message(label)).width(fixed(120)).height(fixed(30)), count);
      }));
    }
    return col;
  }
};

}  // namespace

TEST(Lazy, UnchangedKeysSkipBuildAndLayoutButKeepEventsAndState) {
  test_app();
  LazyRows app;
  Runtime rt(program_of(app));
  rt.resize({200, 200}, 1);
  rt.start();
  QImage before = rt.render();
  EXPECT_EQ(app.build_calls, 3);
  const std::vector<int> first = app.layouts;

  rt.send(Msg(LazyRows::Message(1)));  // a new view, the same rows
  EXPECT_EQ(app.revision, 1);
  EXPECT_EQ(app.build_calls, 3);
  EXPECT_EQ(app.layouts, first) << "a kept row was laid out again";
  EXPECT_EQ(rt.layout().children.size(), 3u);
  EXPECT_FLOAT_EQ(rt.layout().children[1].pos.y, 34);
  EXPECT_EQ(rt.render(), before);

  Input in{rt};
  in.click(20, 50);  // the second row, kept from the first frame, still handles presses
  ASSERT_EQ(app.pressed, std::vector<std::string>{"beta"});

  app.labels[1] = "delta";  // one key changes: only that row is built and laid out again
  rt.send(Msg(LazyRows::Message(1)));
  EXPECT_EQ(app.build_calls, 4);
  EXPECT_GT(app.layouts[1], first[1]);
  EXPECT_EQ(app.layouts[0], first[0]);
  in.click(20, 50);
  EXPECT_EQ(app.pressed.back(), "delta");

  // A new scale may change text sizes: kept layouts are redone, nothing is rebuilt.
  rt.resize({200, 200}, 2);
  EXPECT_GT(app.layouts[0], first[0]);
  EXPECT_EQ(app.build_calls, 4);
}

TEST(FileDialog, TheDialogProgramIsToldEveryOptionAndItsAnswerIsReadWhole) {
  FileDialogOptions options;
  options.title = "Attach";
  options.start_folder = "/home/ada/project";
  options.suggested_name = "notes.md";
  options.filters = {"Images (*.png *.jpg)", "All files (*)"};
  struct Case {
    Task::DialogKind kind;
    std::uintptr_t parent;
    QStringList expected;
  };
  const QStringList common{"--title", "Attach", "--folder", "/home/ada/project"};
  const QStringList filters{"--filter", "Images (*.png *.jpg)", "--filter", "All files (*)"};
  const Case cases[] = {
      {Task::DialogKind::OpenFile, 0, QStringList{"--kind", "open-file"} + common + filters},
      {Task::DialogKind::OpenFiles, 0x2a00007, QStringList{"--kind", "open-files"} + common + filters + QStringList{"--parent", "44040199"}},
      {Task::DialogKind::Folder, 0, QStringList{"--kind", "folder"} + common + filters},
      // Only a save dialog names the file.
      {Task::DialogKind::Save, 0, QStringList{"--kind", "save"} + common + QStringList{"--name", "notes.md"} + filters},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::file_dialog_arguments(c.kind, options, c.parent), c.expected);
  EXPECT_EQ(detail::file_dialog_arguments(Task::DialogKind::OpenFile, {}, 0), (QStringList{"--kind", "open-file"}));

  // Paths end with a NUL: one may hold a line break or a blank; an unended piece is no path.
  const QByteArray output("/tmp/a b.txt\0/tmp/line\nbreak\0\0/tmp/cut", 37);
  EXPECT_EQ(detail::chosen_paths(output), (std::vector<std::string>{"/tmp/a b.txt", "/tmp/line\nbreak"}));
  EXPECT_TRUE(detail::chosen_paths({}).empty());
}

TEST(Runtime, AFileDialogThatCannotBeShownAnswersWithNoPaths) {
  // The dialog program is looked for beside the running one; the tests have none beside them.
  test_app();
  ASSERT_FALSE(QFileInfo::exists(detail::file_dialog_program()));
  struct Picker {
    using Message = std::variant<std::vector<std::string>, std::string>;
    std::vector<Message> answers;
    Task update(const Message& m) {
      answers.push_back(m);
      return {};
    }
    Element view() const { return Element(text("picker")); }
  } app;
  Runtime rt(program_of(app));
  rt.resize({200, 100}, 1);
  const auto picked = [](std::vector<std::string> paths) { return Msg(Picker::Message(std::move(paths))); };
  // Without a failure road it reads as a cancel; with one, it says why.
  rt.start(Task::batch({Task::file_dialog(Task::DialogKind::OpenFile, {}, picked),
                        Task::file_dialog(Task::DialogKind::Save, {}, picked,
                                          [](std::string why) { return Msg(Picker::Message(std::move(why))); })}));
  ASSERT_TRUE(pump_until([&] { return app.answers.size() == 2; }));
  int cancels = 0;
  for (const auto& answer : app.answers) {
    if (const auto* paths = std::get_if<std::vector<std::string>>(&answer)) {
      EXPECT_TRUE(paths->empty());
      ++cancels;
    } else {
      EXPECT_TRUE(std::get<std::string>(answer).starts_with("cannot start it: ")) << std::get<std::string>(answer);
    }
  }
  EXPECT_EQ(cancels, 1);
}
