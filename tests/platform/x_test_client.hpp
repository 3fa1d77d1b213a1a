// The tests' own X client: top-level windows of known title, class, pid and colour, and the input
// events they receive.
#pragma once

#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace platformtest {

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

}  // namespace platformtest
