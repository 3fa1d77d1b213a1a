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
#include "platform/screen.hpp"
#include "preview/inject.hpp"

namespace veknative::platform {
namespace {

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

// The tests' X client: windows with a solid background, and the events they receive.
class TestClient {
 public:
  explicit TestClient(const std::string& display) {
    conn_ = xcb_connect(display.c_str(), nullptr);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
  }
  ~TestClient() { xcb_disconnect(conn_); }

  xcb_window_t make(const std::string& title, const std::string& cls, std::uint32_t rgb, std::int16_t x, std::int16_t y,
                    std::uint16_t w, std::uint16_t h) {
    const xcb_window_t win = xcb_generate_id(conn_);
    const std::uint32_t values[] = {rgb, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                             XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, win, screen_->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    set(win, "_NET_WM_NAME", "UTF8_STRING", 8, title.data(), title.size());
    const std::string wm_class = std::string("vektest\0", 8) + cls + std::string(1, '\0');
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wm_class.size()), wm_class.data());
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    set(win, "_NET_WM_PID", "CARDINAL", 32, &pid, 1);
    xcb_map_window(conn_, win);
    xcb_flush(conn_);
    wait_for(XCB_EXPOSE);
    return win;
  }
  void close(xcb_window_t w) {
    xcb_destroy_window(conn_, w);
    xcb_aux_sync();
  }

  // Events that arrive within a short while.
  std::vector<xcb_generic_event_t*> events(std::size_t want) {
    std::vector<xcb_generic_event_t*> out;
    for (int i = 0; i < 400 && out.size() < want; ++i) {
      while (auto* e = xcb_poll_for_event(conn_)) {
        const auto type = e->response_type & 0x7f;
        if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE || type == XCB_KEY_PRESS)
          out.push_back(e);
        else
          std::free(e);
      }
      if (out.size() < want) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return out;
  }

  xcb_keysym_t keysym(xcb_keycode_t code, int level) {
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    auto* map = xcb_get_keyboard_mapping_reply(conn_, xcb_get_keyboard_mapping(conn_, code, 1), nullptr);
    xcb_keysym_t s = level < map->keysyms_per_keycode ? xcb_get_keyboard_mapping_keysyms(map)[level] : 0;
    (void)setup;
    std::free(map);
    return s;
  }

 private:
  void set(xcb_window_t w, const char* prop, const char* type, std::uint8_t format, const void* data, std::size_t n) {
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, atom(prop), atom(type), format, static_cast<std::uint32_t>(n), data);
  }
  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r->atom;
    std::free(r);
    return a;
  }
  void wait_for(std::uint8_t type) {
    while (auto* e = xcb_wait_for_event(conn_)) {
      const bool hit = (e->response_type & 0x7f) == type;
      std::free(e);
      if (hit) return;
    }
  }
  void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

  xcb_connection_t* conn_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
};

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
  preview::ScreenSink sink(*screen_);
  ASSERT_TRUE(preview::focus_target_window(sink, target, 0, preview::PointerEvent{0.25, 0.5, "down"}));
  ASSERT_TRUE(preview::focus_target_window(sink, target, 0, preview::PointerEvent{0.25, 0.5, "up"}));
  auto clicks = client_->events(2);
  ASSERT_EQ(clicks.size(), 2u);
  auto* press = reinterpret_cast<xcb_button_press_event_t*>(clicks[0]);
  EXPECT_EQ(press->response_type & 0x7f, XCB_BUTTON_PRESS);
  EXPECT_EQ(press->detail, 1);
  EXPECT_EQ(press->event_x, 75);  // 300 × 0.25
  EXPECT_EQ(press->event_y, 100);
  for (auto* e : clicks) std::free(e);
  ASSERT_TRUE(preview::focus_target_window(sink, target, 0, preview::TextEvent{"Hi\u00e9"}));
  ASSERT_TRUE(preview::focus_target_window(sink, target, 0, preview::KeyEvent{"Enter", {}}));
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
