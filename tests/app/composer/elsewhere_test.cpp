// What the composer's handlers change in other features, through the App: the picture viewer of a
// staged file, the window's native handle and scale, and the window's notices.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/pictures/state.hpp"
#include "app/window/messages.hpp"
#include "app/window/state.hpp"
#include "app/core/window_payloads.hpp"
#include "app_harness.hpp"

namespace veknative::app {
namespace {

using testing::Harness;

ComposerFile staged(const std::string& name) {
  ComposerFile file;
  file.name = name;
  file.bytes = std::make_shared<const std::string>("bytes of " + name);
  return file;
}

TEST(ComposerElsewhere, AStagedPictureFileOpensInTheViewerAndItsRemovalClosesIt) {
  Harness h(testing::english());
  h.tick();
  auto& app = h.app();
  app.composer.composer_files = {staged("diagram.png"), staged("notes.txt")};

  h.deliver(msg::ComposerFileView(1));  // no picture: the viewer stays closed
  EXPECT_FALSE(app.pictures.picture_viewer_open);
  h.deliver(msg::ComposerFileView(7));  // out of range: nothing
  EXPECT_FALSE(app.pictures.picture_viewer_open);

  app.pictures.viewer_linked = std::make_pair(std::string("linked.png"), std::string("linked"));
  h.deliver(msg::ComposerFileView(0));
  EXPECT_TRUE(app.pictures.picture_viewer_open);
  EXPECT_EQ(app.pictures.viewer_composer_image, std::optional<std::string>("diagram.png"));
  EXPECT_FALSE(app.pictures.viewer_linked);

  // Removing any staged file closes a viewer that shows a staged file.
  h.deliver(msg::ComposerFileRemove(1));
  ASSERT_EQ(app.composer.composer_files.size(), 1u);
  EXPECT_EQ(app.composer.composer_files[0].name, "diagram.png");
  EXPECT_FALSE(app.pictures.picture_viewer_open);
  EXPECT_FALSE(app.pictures.viewer_composer_image);

  // A viewer that shows another picture stays open.
  app.pictures.picture_viewer_open = true;
  h.deliver(msg::ComposerFileRemove(0));
  EXPECT_TRUE(app.composer.composer_files.empty());
  EXPECT_TRUE(app.pictures.picture_viewer_open);
}

TEST(ComposerElsewhere, TheWindowHandleIsAskedForOnceAndKeptWithItsScale) {
  Harness h(testing::english());
  h.tick();
  auto& app = h.app();
  const Path dragged = h.root() / "any.txt";

  const int before = h.runner.other_actions;
  h.runner.run(h.dispatch(msg::FileHovered(dragged)));
  EXPECT_EQ(h.runner.other_actions, before + 1);  // the native handle request
  EXPECT_TRUE(app.window.window_handle_requested);
  EXPECT_TRUE(app.composer.drag_active);
  h.runner.run(h.dispatch(msg::FileHovered(dragged)));
  EXPECT_EQ(h.runner.other_actions, before + 1);  // asked for already

  h.deliver(msg::WindowOpened(WindowHandle{1, 42, 2.0f}));
  ASSERT_TRUE(app.window.window_handle);
  EXPECT_EQ(app.window.window_handle->id, 42u);
  EXPECT_EQ(app.window.window_handle->scale, 2.0f);
  EXPECT_FALSE(app.window.window_handle_requested);
  EXPECT_EQ(app.prefs.scale_factor, 2.0f);

  // A known handle is not asked for again; a scale that is no number counts as 1.
  h.runner.run(h.dispatch(msg::FileHovered(dragged)));
  EXPECT_EQ(h.runner.other_actions, before + 1);
  h.deliver(msg::WindowOpened(WindowHandle{1, 43, std::numeric_limits<float>::quiet_NaN()}));
  EXPECT_EQ(app.window.window_handle->id, 43u);
  EXPECT_EQ(app.prefs.scale_factor, 1.0f);
}

TEST(ComposerElsewhere, DismissingTheNoticesClearsTheWindowsLineWithTheComposers) {
  Harness h(testing::english());
  h.tick();
  auto& app = h.app();
  app.window.notice_line = "copied";
  app.composer.prompt_notice = "the Host refused";
  app.composer.composer_notice = "not sent";
  h.deliver(msg::LinkErrorDismiss());
  EXPECT_FALSE(app.window.notice_line);
  EXPECT_FALSE(app.composer.prompt_notice);
  EXPECT_FALSE(app.composer.composer_notice);
}

}  // namespace
}  // namespace veknative::app
