// The root view drawn offscreen with a listed workspace and an open session; the picture is kept
// under the build folder's artefacts for review.
#include <gtest/gtest.h>

#include <filesystem>

#include <QGuiApplication>
#include <QImage>

#include "app/app.hpp"
#include "app/message_payloads.hpp"
#include "app/view_root.hpp"
#include "app_harness.hpp"
#include "toolkit/runtime.hpp"
#include "ui/palette.hpp"

namespace veknative::app {
namespace {

QGuiApplication& gui() {
  static int argc = 1;
  static char name[] = "app_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

TEST(RootView, DrawsTheFrameSidebarAndSessionArea) {
  gui();
  testing::HarnessOptions o;
  o.env = {{"LANG", "en_US.UTF-8"}};
  testing::Harness h(o);
  h.tick();
  h.app().auto_selected = true;
  h.inject(testing::connected());
  protocol::ev::WorkspaceBaseline b;
  vek::wire::WorkspaceView w;
  w.workspace_id = "w1";
  w.title = "veknative";
  w.path = "/work/veknative";
  w.session_ids = {"a1b2-1", "c3d4-2"};
  b.baseline.items.push_back(w);
  h.inject(b);
  h.inject(testing::session_list({"a1b2-1", "c3d4-2", "e5f6-3"}));
  h.tick();
  h.dispatch(msg::SessionOpen("a1b2-1"));

  for (int appearance : {0, 1}) {
    h.app().appearance = static_cast<std::uint8_t>(appearance);
    auto image = toolkit::render_to_image(view_root(h.app()), toolkit::Size{1100, 700}, 1,
                                          ui::app_theme(appearance));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 1100);
    auto dir = std::filesystem::path(VEK_TEST_BINARY_DIR) / "artefacts" / "app";
    std::filesystem::create_directories(dir);
    auto file = dir / (appearance == 1 ? "root_view_light.png" : "root_view_dark.png");
    ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
    // The frame's background fills the middle of the session area.
    const auto& p = ui::palette_for(appearance == 1);
    auto pixel = image.pixelColor(900, 400);
    EXPECT_NEAR(pixel.redF(), p.background.r, 0.02);
    EXPECT_NEAR(pixel.blueF(), p.background.b, 0.02);
  }
}

}  // namespace
}  // namespace veknative::app
