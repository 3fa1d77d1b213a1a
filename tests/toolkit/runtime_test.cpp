// Tasks, subscriptions, message mapping and the render-information report.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <thread>

#include "harness.hpp"
#include "toolkit/render_info.hpp"
#include "toolkit/widgets.hpp"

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
  rt.render();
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
