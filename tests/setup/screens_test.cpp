// Offscreen pictures of every mode and panel of the setup screen and of the hand-over window, in
// English and Chinese, light and dark, saved under artefacts/setup for review.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "base/language.hpp"
#include "setup/support.hpp"
#include "setup/actions.hpp"
#include "setup/texts.hpp"
#include "setup/view.hpp"
#include "test_paths.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/text/text.hpp"
#include "offscreen_gui.hpp"
#include "tab_stops.hpp"

using namespace setuptest;
namespace host = veknative::host;
namespace base = veknative::base;
namespace tk = veknative::toolkit;

namespace {

QGuiApplication& app() { return vektest::offscreen_gui("setup_tests"); }

// A node program with npm beside it, so that installing counts as possible.
const fs::path& node_dir() {
  static TempDir dir;
  static bool made = [] {
    write_file(dir.path / "bin" / "node", "#!/bin/sh\n", true);
    write_file(dir.path / "bin" / "npm", "#!/bin/sh\n", true);
    return true;
  }();
  (void)made;
  return dir.path;
}

HostTools checkout_tools() {
  HostTools t;
  t.node = node_dir() / "bin" / "node";
  t.node_version = "24.9.0";
  t.npx = "/usr/local/bin/npx";
  t.checkout = "/home/ada/src/vek";
  t.runner = {host::CheckoutRunnerKind::Pnpm, "/usr/local/bin/pnpm"};
  return t;
}

HostTools npx_tools() {
  HostTools t;
  t.node = node_dir() / "bin" / "node";
  t.node_version = "24.9.0";
  t.npx = "/usr/local/bin/npx";
  return t;
}

struct Scene {
  std::string name;
  std::function<RootState()> make;
};

std::vector<Scene> scenes() {
  std::vector<Scene> out;
  auto setup = [&](std::string name, std::function<void(SetupState&)> f) {
    out.push_back({std::move(name), [f] {
                     SetupState s;
                     f(s);
                     return RootState(std::move(s));
                   }});
  };
  setup("connect-no-node", [](SetupState&) {});
  setup("connect-checking", [](SetupState& s) { s.tools_pending = true; });
  setup("connect-downloading", [](SetupState& s) { s.runtime = RuntimeDownloading{18u << 20, true, 45u << 20}; });
  setup("connect-unpacking", [](SetupState& s) { s.runtime = RuntimeUnpacking{}; });
  setup("connect-runtime-failed", [](SetupState& s) {
    s.runtime = RuntimeFailedState{"Runtime preparation failed: download: HTTP 404"};
    s.status_message = "open failed: no browser";
  });
  setup("connect-node-only", [](SetupState& s) {
    s.tools.node = node_dir() / "bare" / "node";  // no npm beside it
    s.tools.node_version = "22.3.0";
    s.url_text = "http://127.0.0.1:3080/?token=abc";
    s.copied = std::string(kNpxCommand);
  });
  setup("launch-checkout", [](SetupState& s) {
    s.tools = checkout_tools();
    s.method = 0;
  });
  setup("launch-install-and-start", [](SetupState& s) {
    s.tools = npx_tools();
    s.method = 1;
  });
  setup("launch-installing", [](SetupState& s) {
    s.tools = npx_tools();
    s.method = 1;
    s.install = ManagedInstallRunning{137, Clock::now() - std::chrono::seconds(42)};
    s.install_then_start = true;
    s.install_attempted = true;
  });
  setup("launch-managed-running", [](SetupState& s) {
    s.tools = npx_tools();
    s.tools.managed_entry = "/home/ada/.local/share/VEKNative/runtime/lattice/node_modules/@norvale-ai/vek/dist/cli.js";
    s.method = 1;
    s.method_chosen = true;
    s.launching = true;
    s.host_spawned = 1;
    s.waited = std::chrono::milliseconds(12500);
    s.output_lines = {"npm warn exec The following package was not found and will be installed",
                      "Resolving @norvale-ai/vek@latest", "  building web assets"};
  });
  setup("launch-failure-details", [](SetupState& s) {
    s.tools = checkout_tools();
    s.method = 1;
    s.method_chosen = true;
    s.show_details = true;
    s.failure = host::LaunchFailure{
        "vek web exited before printing its URL (status 1)\nnpm error code ETIMEDOUT\nnpm error network request "
        "to https://registry.npmjs.org/@norvale-ai%2fvek failed, reason: connect ETIMEDOUT",
        host::LaunchFailureKind::RegistryUnreachable};
  });
  setup("launch-permission-url-entry", [](SetupState& s) {
    s.tools = checkout_tools();
    s.tools.runner = {};
    s.method = 1;
    s.maximized = true;
    s.show_url_entry = true;
    s.url_text = "http://127.0.0.1:3080/?session=1";
    s.status_message = "invalid Host URL: expected an http(s) URL with a token query parameter";
    s.failure = host::LaunchFailure{"Error: EACCES: permission denied, open '/home/ada/.vek/state.json'",
                                    host::LaunchFailureKind::PermissionDenied};
  });
  // Debian's Node.js 20 with npx beside it: too old for the Host, the managed runtime offered.
  setup("node-too-old", [](SetupState& s) {
    s.tools = npx_tools();
    s.tools.node_version = "20.19.2";
  });
  setup("launch-no-method", [](SetupState& s) {
    s.tools.node = node_dir() / "bare" / "node";  // no npm beside it: npx cannot run either
    s.tools.node_version = "24.9.0";
    s.tools.checkout = "/home/ada/src/vek";
  });
  return out;
}

void set_language_and_look(RootState& r, base::UiLanguage language, bool light) {
  std::visit(
      [&](auto& s) {
        s.chinese = base::is_chinese(language);
        s.light = light;
      },
      r);
}

TEST(SetupScreens, EveryModeAndPanelInBothLanguagesAndLooks) {
  app();
  tk::ensure_fonts();
  TempDir data;
  ::setenv("XDG_DATA_HOME", data.path.c_str(), 1);
  std::string dir = vektest::test_binary_dir();
  dir += "/artefacts/setup";
  QDir().mkpath(QString::fromStdString(dir));
  int saved = 0;
  for (const auto& scene : scenes()) {
    for (base::UiLanguage language : {base::UiLanguage::English, base::UiLanguage::Chinese}) {
      for (bool light : {true, false}) {
        RootState r = scene.make();
        set_language_and_look(r, language, light);
        QImage img = tk::render_to_image(root_view(r), {1000, 1400}, 1, light ? tk::Theme::light() : tk::Theme::dark());
        ASSERT_FALSE(img.isNull());
        // The frame fills the window: the corners carry the window background, not the theme's.
        auto bg = setup_palette(light).background;
        QColor corner = img.pixelColor(img.width() - 2, img.height() - 2);
        EXPECT_NEAR(corner.redF(), bg.r, 0.02) << scene.name;
        std::string file = dir + "/" + scene.name + (language == base::UiLanguage::Chinese ? "-zh" : "-en") + (light ? "-light" : "-dark") + ".png";
        ASSERT_TRUE(img.save(QString::fromStdString(file))) << file;
        ++saved;
      }
    }
  }
  EXPECT_EQ(saved, int(scenes().size()) * 4);
}

// Every face of the screen, in both languages: Tab reaches its buttons, each shows its ring, and
// Enter and Space on it send what a click on it sends (the screen's message as the root takes it),
// the gold default among them.
TEST(SetupScreens, EveryButtonTabReachesTakesEnterAndSpaceAsAClick) {
  app();
  tk::ensure_fonts();
  for (const auto& scene : scenes()) {
    for (base::UiLanguage language : {base::UiLanguage::English, base::UiLanguage::Chinese}) {
      RootState r = scene.make();
      set_language_and_look(r, language, false);
      const auto stops = vektest::tab_stops([&r] { return root_view(r); }, [] { return tk::Theme::dark(); }, {1000, 1400});
      const std::string face = scene.name + (language == base::UiLanguage::Chinese ? " (zh)" : " (en)");
      EXPECT_GE(stops.size(), 2u) << face << ": Tab reaches too few of its buttons";
      for (std::size_t i = 0; i < stops.size(); ++i) {
        const std::string where = face + ", stop " + std::to_string(i + 1);
        EXPECT_FALSE(stops[i].ring.isNull()) << where << ": no ring shows";
        if (stops[i].click.empty()) continue;  // a field
        EXPECT_TRUE(stops[i].click.front().is<RootMessage>()) << where;
        EXPECT_EQ(stops[i].enter, stops[i].click) << where << ": Enter sent another message than a click";
        EXPECT_EQ(stops[i].space, stops[i].click) << where << ": Space sent another message than a click";
      }
    }
  }
}

}  // namespace

#include <QMouseEvent>

#include "setup/app.hpp"
#include "ui/icons.hpp"

#include <QPainter>

namespace {

void mouse(tk::Runtime& rt, QEvent::Type type, float x, float y) {
  Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
  QMouseEvent e(type, QPointF(x, y), QPointF(x, y), b, held, Qt::NoModifier);
  rt.handle_qevent(&e);
}

TEST(SetupWindowControls, ReleaseOverTheArmedControlSends) {
  app();
  Fake fake;
  fake.tools = checkout_tools();
  auto sv = fake.services();
  RootApp root(boot_root_state({}, sv), sv);
  root.update(SetupMessage::of(K::Start));
  ASSERT_TRUE(std::get<SetupState>(root.state()).launching);
  tk::Runtime rt(tk::program_of(root));
  rt.resize({1000, 800}, 1);
  rt.start();
  const float close_x = 1000 - 10 - 17, close_y = 18, away_x = 1000 - 10 - 34 - 2 - 34 - 2 - 17;

  // Pressed on close, released over another control: nothing.
  mouse(rt, QEvent::MouseMove, close_x, close_y);
  mouse(rt, QEvent::MouseButtonPress, close_x, close_y);
  mouse(rt, QEvent::MouseMove, away_x, close_y);
  mouse(rt, QEvent::MouseButtonRelease, away_x, close_y);
  rt.process_messages();
  EXPECT_FALSE(std::get<SetupState>(root.state()).quit_requested);
  EXPECT_FALSE(std::get<SetupState>(root.state()).maximized);

  mouse(rt, QEvent::MouseMove, close_x, close_y);
  mouse(rt, QEvent::MouseButtonPress, close_x, close_y);
  mouse(rt, QEvent::MouseButtonRelease, close_x, close_y);
  rt.process_messages();
  EXPECT_TRUE(std::get<SetupState>(root.state()).quit_requested) << "close during a launch waits for it";

  const float maximize_x = 1000 - 10 - 34 - 2 - 17;
  mouse(rt, QEvent::MouseMove, maximize_x, close_y);
  mouse(rt, QEvent::MouseButtonPress, maximize_x, close_y);
  mouse(rt, QEvent::MouseButtonRelease, maximize_x, close_y);
  rt.process_messages();
  EXPECT_TRUE(std::get<SetupState>(root.state()).maximized);
}

// The title bar's controls carry the main window's icons: each control's middle 16 px square is the
// icon painter's minimise, maximise or restore and close icon in the muted text colour.
TEST(SetupWindowControls, DrawTheMainWindowsTitleBarIcons) {
  app();
  constexpr int kWidth = 1000;
  struct Case {
    bool maximized;
    int slot;  // 0 = leftmost of the three controls
    veknative::ui::IconKind icon;
  };
  const Case cases[] = {{false, 0, veknative::ui::IconKind::WindowMinimize},
                        {false, 1, veknative::ui::IconKind::WindowMaximize},
                        {true, 1, veknative::ui::IconKind::WindowRestore},
                        {false, 2, veknative::ui::IconKind::WindowClose}};
  for (bool light : {true, false}) {
    const SetupPalette& p = setup_palette(light);
    for (const Case& c : cases) {
      SetupState s;
      s.light = light;
      s.maximized = c.maximized;
      QImage shot = tk::render_to_image(root_view(RootState(std::move(s))), {kWidth, 400}, 1,
                                        light ? tk::Theme::light() : tk::Theme::dark())
                        .convertToFormat(QImage::Format_ARGB32);
      // Controls of 34 × 26 px, 2 px apart, 10 px from the right edge, centred in the 36 px bar.
      const int x0 = kWidth - 10 - 3 * 34 - 2 * 2 + c.slot * (34 + 2) + 9, y0 = 5 + 5;
      QImage want(16, 16, QImage::Format_ARGB32);
      want.fill(QColor::fromRgbF(p.header.r, p.header.g, p.header.b));
      {
        QPainter painter(&want);
        veknative::ui::icon_paint(painter, {16, 16}, c.icon, p.text_muted);
      }
      int off = 0;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          QColor got = shot.pixelColor(x0 + x, y0 + y), exp = want.pixelColor(x, y);
          if (std::abs(got.red() - exp.red()) + std::abs(got.green() - exp.green()) + std::abs(got.blue() - exp.blue()) > 24) ++off;
        }
      EXPECT_LE(off, 4) << veknative::ui::icon_name(c.icon) << (light ? " light" : " dark");
    }
  }
}

// The first look for the tools (a `--version` of each Node.js found) runs off the GUI thread: the
// window starts without them and takes them, with the method and the automatic start they allow,
// when they arrive (a method chosen meanwhile stays while they allow it); a first look that reports
// after a later one changes nothing.
TEST(SetupTools, TheFirstLookRunsOffTheGuiThreadAndIsTakenWhenItArrives) {
  app();
  Fake fake;
  auto sv = fake.services();
  sv.discover_in_background = true;
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> open = gate->get_future().share();
  auto looks = std::make_shared<std::atomic<int>>(0);
  auto off_gui = std::make_shared<std::atomic<bool>>(false);
  sv.discover_tools = [open, looks, off_gui, gui = std::this_thread::get_id()] {
    open.wait();
    ++*looks;
    *off_gui = std::this_thread::get_id() != gui;
    return checkout_tools();
  };
  RootApp root(boot_root_state({}, sv), sv);
  const auto& s = std::get<SetupState>(root.state());
  EXPECT_TRUE(s.tools_pending);
  EXPECT_FALSE(s.tools.node);
  EXPECT_FALSE(s.auto_start_at);
  tk::Runtime rt(root.program());
  rt.resize({1000, 1400}, 1);
  rt.start(root.take_start_task());
  EXPECT_TRUE(root.take_start_task().empty()) << "taken once";
  rt.render();  // the screen is drawn while the look goes on
  EXPECT_EQ(*looks, 0);
  root.update(SetupMessage::choose(LaunchMethod::Npx));  // kept while the tools allow it

  gate->set_value();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (s.tools_pending && std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    rt.process_messages();
  }
  ASSERT_FALSE(s.tools_pending);
  EXPECT_EQ(*looks, 1);
  EXPECT_TRUE(*off_gui);
  EXPECT_EQ(s.tools.checkout, checkout_tools().checkout);
  EXPECT_EQ(s.launch_method(), LaunchMethod::Npx);
  EXPECT_TRUE(s.method_chosen);
  ASSERT_TRUE(s.auto_start_at);
  EXPECT_EQ(*s.auto_start_at - fake.t, std::chrono::milliseconds(1200));

  root.update(SetupMessage::tools_found(HostTools{}));
  EXPECT_EQ(s.tools.checkout, checkout_tools().checkout);
  EXPECT_EQ(*looks, 1);
}

}  // namespace

namespace {

// Sets environment variables for a test and puts the old values back.
struct EnvSet {
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  void set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  ~EnvSet() {
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }
};

// The first point of the screen, every `step` px, where a click publishes `wanted`.
std::optional<std::pair<float, float>> point_sending(const RootState& state, K wanted, tk::Size size, int step = 6) {
  std::vector<SetupMessage> got;
  tk::Program p;
  p.update = [&got](tk::Msg m) -> tk::Task {
    if (auto* r = m.get<RootMessage>())
      if (auto* s = std::get_if<SetupMessage>(r)) got.push_back(*s);
    return tk::Task::unchanged();
  };
  p.view = [&state] { return root_view(state); };
  tk::Runtime rt(p);
  rt.resize(size, 1);
  rt.start();
  for (int y = 0; y < int(size.height); y += step) {
    for (int x = 0; x < int(size.width); x += step) {
      rt.dispatch(tk::ev::CursorMoved{{float(x), float(y)}});
      got.clear();
      rt.dispatch(tk::ev::ButtonPressed{tk::MouseButton::Left});
      rt.dispatch(tk::ev::ButtonReleased{tk::MouseButton::Left});
      rt.process_messages();
      for (const auto& m : got)
        if (m.kind == wanted) return std::pair{float(x), float(y)};
    }
  }
  return std::nullopt;
}

}  // namespace

// Debian's Node.js 20 first on PATH, with npm and npx beside it, while the Host needs 24.9.0: the
// look for the tools finds it, the screen says it is too old (in both languages) and offers the
// managed runtime, whose button starts the download.
TEST(SetupTools, ANodeBelowTheHostsMinimumOnPathIsTooOldAndTheRuntimeIsOffered) {
  app();
  TempDir dir;
  write_file(dir.path / "bin" / "node", "#!/bin/sh\necho v20.19.2\n", true);
  write_file(dir.path / "bin" / "npm", "#!/bin/sh\nexit 0\n", true);
  write_file(dir.path / "bin" / "npx", "#!/bin/sh\nexit 0\n", true);
  EnvSet env;
  env.set("PATH", (dir.path / "bin").string());
  env.set("HOME", dir.path.string());
  env.set("XDG_DATA_HOME", (dir.path / "data").string());  // no managed runtime yet
  env.set("VEK_NATIVE_REPO", std::nullopt);

  Fake fake;
  fake.artifact = veknative::runtime::runtime_artifact();
  auto sv = fake.services();
  sv.discover_tools = [] { return host::discover_host_tools(); };
  RootState state = boot_root_state({}, sv);
  auto& s = std::get<SetupState>(state);
  ASSERT_EQ(s.tools.node, dir.path / "bin" / "node");
  ASSERT_EQ(s.tools.node_version, "20.19.2");
  ASSERT_EQ(s.tools.npx, dir.path / "bin" / "npx");

  const ToolsVerdict en = tools_verdict(s);
  EXPECT_EQ(en.kind, ToolsVerdict::Kind::NodeTooOld);
  EXPECT_EQ(en.text, "Node.js 20.19.2 is older than the Host needs (24.9.0) — prepare the runtime, then run Norvale Lattice.");
  EXPECT_TRUE(en.offers_runtime);
  s.chinese = true;
  const ToolsVerdict chinese = tools_verdict(s);
  EXPECT_EQ(chinese.kind, ToolsVerdict::Kind::NodeTooOld);
  EXPECT_EQ(chinese.text, "Node.js 20.19.2 低于 Host 所需的版本（24.9.0）—— 先准备运行环境，再运行 Norvale Lattice。");
  EXPECT_TRUE(chinese.offers_runtime);
  s.chinese = false;

  // The button the screen draws for it prepares the managed runtime; the start, which cannot work
  // with this Node.js, is not offered beside it.
  auto at = point_sending(state, K::PrepareRuntime, {1000, 1400});
  ASSERT_TRUE(at) << "no Prepare button on the screen";
  EXPECT_FALSE(point_sending(state, K::Start, {1000, 1400})) << "\"Start and open\" is offered with a Node.js too old for the Host";
  root_update(state, SetupMessage::of(K::PrepareRuntime), sv);
  ASSERT_EQ(fake.runtimes.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<RuntimeDownloading>(std::get<SetupState>(state).runtime));

  // A Node.js the Host can run is no such case.
  write_file(dir.path / "bin" / "node", "#!/bin/sh\necho v24.9.0\n", true);
  RootState fine = boot_root_state({}, sv);
  EXPECT_EQ(tools_verdict(std::get<SetupState>(fine)).kind, ToolsVerdict::Kind::CanRun);
  EXPECT_FALSE(point_sending(fine, K::PrepareRuntime, {1000, 1400}, 10));
}

namespace {

// The lines a frame of the screen draws.
std::vector<std::string> drawn_lines(const RootState& state) {
  tk::Program p;
  p.update = [](tk::Msg) -> tk::Task { return tk::Task::unchanged(); };
  p.view = [&state] { return root_view(state); };
  tk::Runtime rt(p);
  rt.resize({1000, 1400}, 1);
  rt.start();
  tk::DrawnTextCollector drawn;
  (void)rt.render();
  std::vector<std::string> out;
  for (const auto& l : drawn.lines()) out.push_back(l.text);
  return out;
}

bool shows(const std::vector<std::string>& lines, std::string_view part) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// Enter pressed on the screen's window, where no field or button has the keyboard.
void press_enter(RootApp& root, tk::Runtime& rt) {
  rt.dispatch(tk::ev::KeyPressed{tk::Key{tk::NamedKey::Enter, ""}, 0, ""});
  rt.dispatch(tk::ev::KeyReleased{tk::Key{tk::NamedKey::Enter, ""}, 0});
  rt.process_messages();
  (void)root;
}

}  // namespace

// A Node.js older than the Host needs leaves neither it nor the Host "ready", in either language.
TEST(SetupScreenWords, ANodeTooOldLeavesTheHostNotReady) {
  app();
  for (const bool chinese : {false, true}) {
    SetupState s;
    s.chinese = chinese;
    s.tools = npx_tools();
    s.tools.node_version = "20.20.2";
    const auto lines = drawn_lines(RootState(std::move(s)));
    EXPECT_FALSE(shows(lines, chinese ? "\u5c31\u7eea" : "ready")) << chinese;
    EXPECT_TRUE(shows(lines, chinese ? "\u9700\u8981 Node.js 24.9.0 \u6216\u66f4\u65b0\u7248\u672c" : "needs Node.js 24.9.0 or newer")) << chinese;
  }
}

// The screen's default (gold) button is the next step, and Enter presses it where no field has the
// keyboard: a kept address connects, a failed runtime download is tried again (its failure said in
// words), and without an address field the start runs.
TEST(SetupDefault, EnterPressesTheDefaultButton) {
  app();
  Fake fake;
  fake.artifact = veknative::runtime::RuntimeArtifact{"linux-x86_64", "node.tar.gz", "", "node", 50u << 20,
                                                      veknative::runtime::ArchiveKind::TarGz};
  auto sv = fake.services();

  // No Node.js, the runtime's download failed offline: Retry is the default, and says why in words.
  {
    RootApp root(boot_root_state({}, sv), sv);
    auto& s = std::get<SetupState>(root.state());
    s.runtime = RuntimeFailedState{veknative::setup::runtime_failure_text(
        veknative::runtime::RuntimeFailed{"GET SHASUMS256.txt: Could not resolve host: nodejs.org",
                                          veknative::runtime::RuntimeFailure::Unreachable, "SHASUMS256.txt"},
        false)};
    EXPECT_EQ(std::get<RuntimeFailedState>(s.runtime).message,
              "Runtime preparation failed: Could not reach the download mirror. Check the network connection, then Retry.");
    EXPECT_EQ(veknative::setup::runtime_failure_text(
                  veknative::runtime::RuntimeFailed{"x", veknative::runtime::RuntimeFailure::Unreachable, "SHASUMS256.txt"}, true),
              "\u8fd0\u884c\u73af\u5883\u51c6\u5907\u5931\u8d25\uff1a\u65e0\u6cd5\u8fde\u63a5\u4e0b\u8f7d\u955c\u50cf\u3002\u8bf7\u68c0\u67e5\u7f51\u7edc\u8fde\u63a5\uff0c\u7136\u540e\u91cd\u8bd5\u3002");
    EXPECT_EQ(default_action(s), K::PrepareRuntime);
    tk::Runtime rt(root.program());
    rt.resize({1000, 1400}, 1);
    rt.start();
    press_enter(root, rt);
    EXPECT_EQ(fake.runtimes.size(), 1u) << "Enter did not retry the runtime";
  }
  // A kept address: Connect is the default (not the runtime's button), and Enter connects.
  {
    BootInputs in;
    in.kept_url = "http://127.0.0.1:3080/?token=abc";
    RootApp root(boot_root_state(std::move(in), sv), sv);
    EXPECT_EQ(default_action(std::get<SetupState>(root.state())), K::Connect);
    tk::Runtime rt(root.program());
    rt.resize({1000, 1400}, 1);
    rt.start();
    press_enter(root, rt);
    EXPECT_TRUE(std::holds_alternative<AppState>(root.state())) << "Enter did not connect to the kept address";
  }
  // A checkout to start, no address field: Enter starts the Host.
  {
    fake.tools = checkout_tools();
    RootApp root(boot_root_state({}, sv), sv);
    auto& s = std::get<SetupState>(root.state());
    s.auto_start_at.reset();
    ASSERT_FALSE(url_field_shown(s));
    EXPECT_EQ(default_action(s), K::Start);
    tk::Runtime rt(root.program());
    rt.resize({1000, 1400}, 1);
    rt.start();
    const QImage plain = rt.render();
    rt.dispatch(tk::ev::KeyPressed{tk::Key{tk::NamedKey::Tab, ""}, 0, ""});
    rt.process_messages();
    EXPECT_NE(rt.render(), plain) << "Tab showed no focus on the screen";
    rt.dispatch(tk::ev::ButtonPressed{tk::MouseButton::Left});  // a press puts the ring away
    rt.dispatch(tk::ev::ButtonReleased{tk::MouseButton::Left});
    rt.process_messages();
    const std::size_t before = fake.launches.size();
    press_enter(root, rt);
    EXPECT_EQ(fake.launches.size(), before + 1) << "Enter did not start the Host";
  }
}

