// The desktop's windows on X11: the window list from _NET_CLIENT_LIST (else the root's children),
// pixels through get-image (of the window's composited pixmap where the server has Composite, so a
// covered window comes whole), and input through XTest.
#include <xcb/composite.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "platform/screen.hpp"

namespace veknative::platform {

namespace {

template <class T>
struct FreeReply {
  void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

constexpr std::uint32_t kShiftL = 0xffe1;

}  // namespace

struct Screen::Impl {
  xcb_connection_t* conn = nullptr;
  const xcb_screen_t* screen = nullptr;
  bool composite = false;
  bool xtest = false;
  xcb_atom_t net_client_list = 0, net_wm_name = 0, utf8_string = 0, net_wm_pid = 0, net_active_window = 0;
  std::vector<xcb_window_t> redirected;  // windows whose pixmap the server keeps for us

  ~Impl() {
    if (conn) xcb_disconnect(conn);
  }

  xcb_atom_t atom(const char* name) {
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }

  // A property's bytes; empty when it is missing.
  std::string property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(conn, xcb_get_property(conn, 0, w, prop, type, 0, 1 << 16), nullptr));
    if (!r || r->type == XCB_ATOM_NONE) return {};
    const auto* data = static_cast<const char*>(xcb_get_property_value(r.get()));
    return std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
  }

  std::vector<xcb_window_t> top_levels() {
    std::vector<xcb_window_t> out;
    const std::string list = property(screen->root, net_client_list, XCB_ATOM_WINDOW);
    if (!list.empty()) {
      out.resize(list.size() / 4);
      std::memcpy(out.data(), list.data(), out.size() * 4);
      // The client list runs from the oldest window up; the phone sees the newest first.
      return {out.rbegin(), out.rend()};
    }
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn, xcb_query_tree(conn, screen->root), nullptr));
    if (!tree) return out;
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    for (int i = n - 1; i >= 0; --i) out.push_back(kids[i]);  // top of the stacking order first
    return out;
  }

  std::optional<ScreenWindow> describe(xcb_window_t w) {
    Reply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, w), nullptr));
    if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE || attrs->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
      return std::nullopt;
    if (attrs->override_redirect) return std::nullopt;  // menus and tooltips
    Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), nullptr));
    if (!geo || geo->width < 1 || geo->height < 1) return std::nullopt;
    Reply<xcb_translate_coordinates_reply_t> at(
        xcb_translate_coordinates_reply(conn, xcb_translate_coordinates(conn, w, screen->root, 0, 0), nullptr));
    ScreenWindow out;
    out.handle = w;
    out.id = static_cast<std::uint32_t>(w);
    out.left = at ? at->dst_x : 0;
    out.top = at ? at->dst_y : 0;
    out.width = geo->width;
    out.height = geo->height;
    out.client_width = geo->width;
    out.client_height = geo->height;
    out.title = property(w, net_wm_name, utf8_string);
    if (out.title.empty()) out.title = property(w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
    const std::string pid = property(w, net_wm_pid, XCB_ATOM_CARDINAL);
    if (pid.size() >= 4) std::memcpy(&out.pid, pid.data(), 4);
    // WM_CLASS holds the instance and the class, each ended by a zero byte: the class names the program.
    const std::string cls = property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    if (const auto cut = cls.find('\0'); cut != std::string::npos) {
      const auto rest = cls.substr(cut + 1);
      out.app_name = rest.substr(0, rest.find('\0'));
    }
    return out;
  }

  Result<Pixels> pixels_of(xcb_drawable_t d, std::uint16_t w, std::uint16_t h) {
    xcb_generic_error_t* e = nullptr;
    Reply<xcb_get_image_reply_t> img(
        xcb_get_image_reply(conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, d, 0, 0, w, h, ~0u), &e));
    if (!img) {
      const int code = e ? e->error_code : 0;
      std::free(e);
      return err(fmt::format("X get-image failed (error {})", code));
    }
    const auto* data = xcb_get_image_data(img.get());
    const auto length = static_cast<std::size_t>(xcb_get_image_data_length(img.get()));
    const std::size_t count = static_cast<std::size_t>(w) * h;
    if (length < count * 4) return err(fmt::format("X image of {} bytes for {}×{} pixels", length, w, h));
    Pixels out{w, h, std::vector<std::uint8_t>(count * 4)};
    // 32 bits a pixel, blue, green, red, unused, as the server's 24- and 32-bit depths give it.
    for (std::size_t i = 0; i < count; ++i) {
      out.rgba[i * 4] = data[i * 4 + 2];
      out.rgba[i * 4 + 1] = data[i * 4 + 1];
      out.rgba[i * 4 + 2] = data[i * 4];
      out.rgba[i * 4 + 3] = 255;
    }
    return out;
  }

  Status checked(xcb_void_cookie_t cookie, const char* what) {
    if (xcb_generic_error_t* e = xcb_request_check(conn, cookie)) {
      const int code = e->error_code;
      std::free(e);
      return err(fmt::format("{} failed (X error {})", what, code));
    }
    return {};
  }

  Status fake(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0) {
    if (!xtest) return err("the X server has no XTest extension");
    return checked(xcb_test_fake_input_checked(conn, type, detail, XCB_CURRENT_TIME,
                                               type == XCB_MOTION_NOTIFY ? screen->root : XCB_NONE, x, y, 0),
                   "XTest input");
  }

  // The key and level (0 plain, 1 shifted) that give `keysym`; a spare key is mapped to it when
  // none does.
  std::optional<std::pair<xcb_keycode_t, int>> keycode_of(std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(conn);
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        conn, xcb_get_keyboard_mapping(conn, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr));
    if (!map) return std::nullopt;
    const int per = map->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    std::optional<xcb_keycode_t> spare;
    for (int k = 0; k < count; ++k) {
      bool empty = true;
      for (int level = 0; level < per; ++level) {
        const auto s = syms[k * per + level];
        if (s != 0) empty = false;
        if (s == keysym && level < 2) return std::pair{static_cast<xcb_keycode_t>(first + k), level};
      }
      if (empty && !spare) spare = static_cast<xcb_keycode_t>(first + k);
    }
    if (!spare) return std::nullopt;
    std::vector<xcb_keysym_t> row(static_cast<std::size_t>(per), keysym);
    if (!checked(xcb_change_keyboard_mapping_checked(conn, 1, *spare, static_cast<std::uint8_t>(per), row.data()),
                 "map a spare key"))
      return std::nullopt;
    return std::pair{*spare, 0};
  }
};

Screen::Screen(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Screen::~Screen() = default;

Result<std::unique_ptr<Screen>> Screen::open(const std::string& display) {
  const char* name = display.empty() ? std::getenv("DISPLAY") : display.c_str();
  if (!name || !*name) return err("no X display");
  auto impl = std::make_unique<Impl>();
  int number = 0;
  impl->conn = xcb_connect(name, &number);
  if (xcb_connection_has_error(impl->conn)) return err(fmt::format("cannot open X display {}", name));
  auto it = xcb_setup_roots_iterator(xcb_get_setup(impl->conn));
  for (int i = 0; i < number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return err(fmt::format("X display {} has no screen {}", name, number));
  impl->screen = it.data;
  impl->composite = xcb_get_extension_data(impl->conn, &xcb_composite_id)->present;
  impl->xtest = xcb_get_extension_data(impl->conn, &xcb_test_id)->present;
  impl->net_client_list = impl->atom("_NET_CLIENT_LIST");
  impl->net_wm_name = impl->atom("_NET_WM_NAME");
  impl->utf8_string = impl->atom("UTF8_STRING");
  impl->net_wm_pid = impl->atom("_NET_WM_PID");
  impl->net_active_window = impl->atom("_NET_ACTIVE_WINDOW");
  return std::unique_ptr<Screen>(new Screen(std::move(impl)));
}

Result<std::vector<ScreenWindow>> Screen::list_windows() {
  if (xcb_connection_has_error(impl_->conn)) return err("the X connection is broken");
  std::vector<ScreenWindow> out;
  for (auto w : impl_->top_levels())
    if (auto d = impl_->describe(w)) out.push_back(std::move(*d));
  return out;
}

Result<std::pair<Pixels, ScreenWindow>> Screen::capture_window(std::uint32_t id) {
  const std::vector<ScreenWindow> list = VEK_TRY(list_windows());
  const ScreenWindow* found = nullptr;
  for (const auto& w : list)
    if (w.id == id) found = &w;
  if (!found) return err(fmt::format("window {} is gone", id));
  const auto window = static_cast<xcb_window_t>(found->handle);
  const auto w = static_cast<std::uint16_t>(found->width), h = static_cast<std::uint16_t>(found->height);
  if (impl_->composite) {
    // Redirected once, the server keeps the window's pixels off screen, covered or not.
    if (std::find(impl_->redirected.begin(), impl_->redirected.end(), window) == impl_->redirected.end()) {
      xcb_composite_redirect_window(impl_->conn, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
      impl_->redirected.push_back(window);
    }
    const xcb_pixmap_t pixmap = xcb_generate_id(impl_->conn);
    if (impl_->checked(xcb_composite_name_window_pixmap_checked(impl_->conn, window, pixmap), "name window pixmap")) {
      auto pixels = impl_->pixels_of(pixmap, w, h);
      xcb_free_pixmap(impl_->conn, pixmap);
      if (pixels) return std::pair{std::move(*pixels), *found};
    }
  }
  Pixels pixels = VEK_TRY(impl_->pixels_of(window, w, h));
  return std::pair{std::move(pixels), *found};
}

Result<Pixels> Screen::capture_screen() {
  return impl_->pixels_of(impl_->screen->root, impl_->screen->width_in_pixels, impl_->screen->height_in_pixels);
}

std::pair<int, int> Screen::screen_size() const {
  return {impl_->screen->width_in_pixels, impl_->screen->height_in_pixels};
}

Result<std::pair<int, int>> Screen::origin(std::uint64_t handle) {
  Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
      impl_->conn, xcb_translate_coordinates(impl_->conn, static_cast<xcb_window_t>(handle), impl_->screen->root, 0, 0),
      nullptr));
  if (!at) return err(fmt::format("window {} is gone", handle));
  return std::pair<int, int>{at->dst_x, at->dst_y};
}

Status Screen::raise(const ScreenWindow& window) {
  const auto w = static_cast<xcb_window_t>(window.handle);
  xcb_map_window(impl_->conn, w);  // an iconified window comes back
  // Ask the window manager to activate it, and raise and focus it ourselves where none runs.
  xcb_client_message_event_t msg{};
  msg.response_type = XCB_CLIENT_MESSAGE;
  msg.format = 32;
  msg.window = w;
  msg.type = impl_->net_active_window;
  msg.data.data32[0] = 2;  // from a pager: the request comes from the user's side
  xcb_send_event(impl_->conn, 0, impl_->screen->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&msg));
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(impl_->conn, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  xcb_set_input_focus(impl_->conn, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
  return impl_->checked(xcb_no_operation_checked(impl_->conn), "raise window");
}

Result<std::optional<ScreenWindow>> Screen::locate(const ScreenWindow& window) {
  if (xcb_connection_has_error(impl_->conn)) return err("the X connection is broken");
  for (auto w : impl_->top_levels())
    if (w == static_cast<xcb_window_t>(window.handle)) return impl_->describe(w);
  return std::optional<ScreenWindow>();
}

Result<bool> Screen::has_focus(const ScreenWindow& window) {
  Reply<xcb_get_input_focus_reply_t> focus(
      xcb_get_input_focus_reply(impl_->conn, xcb_get_input_focus(impl_->conn), nullptr));
  if (!focus) return err("cannot read the keyboard focus");
  // The focus may lie on a child of the window; its parents lead up to the root.
  xcb_window_t at = focus->focus;
  for (int depth = 0; depth < 64 && at != XCB_WINDOW_NONE && at != impl_->screen->root; ++depth) {
    if (at == static_cast<xcb_window_t>(window.handle)) return true;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(impl_->conn, xcb_query_tree(impl_->conn, at), nullptr));
    if (!tree) break;
    at = tree->parent;
  }
  return false;
}

Status Screen::move_pointer(int x, int y) {
  auto clamp16 = [](int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); };
  return impl_->fake(XCB_MOTION_NOTIFY, 0, clamp16(x), clamp16(y));
}

Status Screen::button(int button, bool press) {
  return impl_->fake(press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(button));
}

Status Screen::key(std::uint32_t keysym, bool press) {
  auto code = impl_->keycode_of(keysym);
  if (!code) return err(fmt::format("no key gives keysym {:#x}", keysym));
  return impl_->fake(press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code->first);
}

Status Screen::type_keysym(std::uint32_t keysym) {
  auto code = impl_->keycode_of(keysym);
  if (!code) return err(fmt::format("no key gives keysym {:#x}", keysym));
  const bool shifted = code->second == 1;
  if (shifted)
    if (auto s = key(kShiftL, true); !s) return s;
  Status down = impl_->fake(XCB_KEY_PRESS, code->first);
  Status up = impl_->fake(XCB_KEY_RELEASE, code->first);
  if (shifted) (void)key(kShiftL, false);
  if (!down) return down;
  return up;
}

}  // namespace veknative::platform
