// The desktop's windows on a virtual X server: a test client of our own makes windows of known
// title, class, pid and colour and logs the input it receives; the layer lists, captures and
// drives them as the phone preview does.
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "base/process.hpp"
#include "platform/private_x_server.hpp"
#include "platform/x_test_client.hpp"
#include "platform/screen.hpp"
#include "phone_preview/inject.hpp"

namespace veknative::platform {
namespace {

using platformtest::TestClient;

TEST(Screen, WithoutADisplayNothingOpens) {
  auto none = Screen::open(":4093");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "cannot open X display :4093");
  const char* saved = std::getenv("DISPLAY");
  const std::string keep = saved ? saved : "";
  ::unsetenv("DISPLAY");
  auto unset = Screen::open();
  if (saved) ::setenv("DISPLAY", keep.c_str(), 1);
  ASSERT_FALSE(unset);
  EXPECT_EQ(unset.error(), "no X display");
}

class ScreenOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = server_.start("640x480x24");
    ASSERT_FALSE(display_.empty());
    client_ = std::make_unique<TestClient>(display_);
    auto opened = Screen::open(display_);
    ASSERT_TRUE(opened) << opened.error();
    screen_ = std::move(*opened);
  }
  void TearDown() override {
    screen_.reset();
    client_.reset();
    server_.stop();
  }

  static bool pixel_is(const Pixels& p, std::uint32_t x, std::uint32_t y, std::uint32_t rgb) {
    const auto* px = &p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
    return px[0] == (rgb >> 16 & 0xff) && px[1] == (rgb >> 8 & 0xff) && px[2] == (rgb & 0xff) && px[3] == 255;
  }

  platformtest::PrivateXServer server_;
  std::string display_;
  std::unique_ptr<TestClient> client_;
  std::unique_ptr<Screen> screen_;
};

TEST_F(ScreenOnX, ListsAndCapturesWindowsWhole) {
  const auto blue = client_->make("Build log \u2014 2", "VekTerm", 0x3366cc, 20, 30, 200, 120);
  auto list = screen_->list_windows();
  ASSERT_TRUE(list) << list.error();
  const ScreenWindow* found = nullptr;
  for (const auto& w : *list)
    if (w.id == blue) found = &w;
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->title, "Build log \u2014 2");
  EXPECT_EQ(found->app_name, "VekTerm");
  EXPECT_EQ(found->pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(found->left, 20);
  EXPECT_EQ(found->top, 30);
  EXPECT_EQ(found->client_width, 200);
  auto shot = screen_->capture_window(blue);
  ASSERT_TRUE(shot) << shot.error();
  EXPECT_EQ(shot->first.width, 200u);
  EXPECT_EQ(shot->first.height, 120u);
  EXPECT_TRUE(pixel_is(shot->first, 0, 0, 0x3366cc));
  EXPECT_TRUE(pixel_is(shot->first, 199, 119, 0x3366cc));
  // A window laid over it: the capture still shows the covered window's own pixels.
  client_->make("cover", "VekCover", 0xcc2211, 0, 0, 640, 480);
  auto covered = screen_->capture_window(blue);
  ASSERT_TRUE(covered) << covered.error();
  EXPECT_TRUE(pixel_is(covered->first, 100, 60, 0x3366cc));
  auto whole = screen_->capture_screen();
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->width, 640u);
  EXPECT_TRUE(pixel_is(*whole, 300, 300, 0xcc2211));
  client_->close(blue);
  auto gone = screen_->capture_window(blue);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "window " + std::to_string(blue) + " is gone");
}

TEST_F(ScreenOnX, PhoneInputLandsInTheWindow) {
  const auto win = client_->make("Editor", "VekEdit", 0x22aa44, 40, 50, 300, 200);
  auto list = screen_->list_windows();
  ASSERT_TRUE(list);
  ScreenWindow target;
  for (const auto& w : *list)
    if (w.id == win) target = w;
  phone_preview::ScreenSink sink(*screen_);
  ASSERT_TRUE(phone_preview::focus_target_window(sink, target, 0, phone_preview::PointerEvent{0.25, 0.5, "down"}));
  ASSERT_TRUE(phone_preview::focus_target_window(sink, target, 0, phone_preview::PointerEvent{0.25, 0.5, "up"}));
  auto clicks = client_->events(2);
  ASSERT_EQ(clicks.size(), 2u);
  auto* press = reinterpret_cast<xcb_button_press_event_t*>(clicks[0]);
  EXPECT_EQ(press->response_type & 0x7f, XCB_BUTTON_PRESS);
  EXPECT_EQ(press->detail, 1);
  EXPECT_EQ(press->event_x, 75);  // 300 × 0.25
  EXPECT_EQ(press->event_y, 100);
  for (auto* e : clicks) std::free(e);
  ASSERT_TRUE(phone_preview::focus_target_window(sink, target, 0, phone_preview::TextEvent{"Hi\u00e9"}));
  ASSERT_TRUE(phone_preview::focus_target_window(sink, target, 0, phone_preview::KeyEvent{"Enter", {}}));
  auto keys = client_->events(5);  // Shift is pressed for the capital too
  ASSERT_EQ(keys.size(), 5u);
  std::vector<xcb_keysym_t> typed;
  for (auto* e : keys) {
    auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
    const auto sym = client_->keysym(k->detail, (k->state & XCB_MOD_MASK_SHIFT) ? 1 : 0);
    if (sym != 0xffe1) typed.push_back(sym);
    std::free(e);
  }
  EXPECT_EQ(typed, (std::vector<xcb_keysym_t>{'H', 'i', 0xe9, 0xff0d}));
}

}  // namespace
}  // namespace veknative::platform
