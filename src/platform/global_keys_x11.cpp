// The X11 layer of the system-wide chords: a connection of our own to the X server, the chords
// grabbed on the root window (also with Caps Lock and Num Lock on), and a thread that waits on the
// connection and on a wake-up pipe for the owner's requests.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/channel.hpp"
#include "base/log.hpp"
#include "platform/global_keys.hpp"

namespace veknative::platform {

namespace {

constexpr std::uint16_t kShift = XCB_MOD_MASK_SHIFT, kCtrl = XCB_MOD_MASK_CONTROL, kAlt = XCB_MOD_MASK_1;
constexpr std::uint8_t kBadAccess = 10;
constexpr std::uint32_t kNumLockKeysym = 0xff7f;

struct Held {
  xcb_keycode_t code = 0;
  std::uint16_t modifiers = 0;  // Ctrl, Alt and Shift only
  std::size_t slot = 0;
};

const auto& log() {
  static const auto l = base::logger("VEKNative::platform::global_keys");
  return l;
}

}  // namespace

struct GlobalKeys::Impl {
  xcb_connection_t* conn = nullptr;
  xcb_window_t root = 0;
  int wake[2] = {-1, -1};
  base::Sender<GlobalKeyEvent> events;
  base::Receiver<GlobalKeyEvent> receiver;

  std::mutex mutex;  // guards the requests below
  std::optional<std::vector<std::string>> pending_take;
  bool pending_release = false;
  bool stopping = false;

  std::vector<Held> held;  // the thread's own
  std::thread thread;

  ~Impl() {
    if (conn) xcb_disconnect(conn);
    for (int fd : wake)
      if (fd >= 0) ::close(fd);
  }

  void poke() {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(wake[1], &byte, 1);
  }

  void report(GlobalKeyEvent event) { events.send(std::move(event)); }

  // The modifier bit that Num Lock sets; Mod2 on nearly every keyboard.
  std::uint16_t num_lock_mask() {
    std::uint16_t mask = XCB_MOD_MASK_2;
    auto* reply = xcb_get_modifier_mapping_reply(conn, xcb_get_modifier_mapping(conn), nullptr);
    if (!reply) return mask;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int per = reply->keycodes_per_modifier;
    const auto num_lock = keycodes_of(kNumLockKeysym);
    for (int m = 0; m < 8; ++m)
      for (int i = 0; i < per; ++i)
        for (auto code : num_lock)
          if (codes[m * per + i] == code) mask = std::uint16_t(1u << m);
    std::free(reply);
    return mask;
  }

  // The keycodes whose keys give `keysym` at any level.
  std::vector<xcb_keycode_t> keycodes_of(std::uint32_t keysym) {
    std::vector<xcb_keycode_t> out;
    const xcb_setup_t* setup = xcb_get_setup(conn);
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    auto* reply = xcb_get_keyboard_mapping_reply(
        conn, xcb_get_keyboard_mapping(conn, setup->min_keycode, std::uint8_t(count)), nullptr);
    if (!reply) return out;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    for (int k = 0; k < count; ++k) {
      for (int i = 0; i < per; ++i) {
        if (syms[k * per + i] == keysym) {
          out.push_back(xcb_keycode_t(first + k));
          break;
        }
      }
    }
    std::free(reply);
    return out;
  }

  std::array<std::uint16_t, 4> lock_variants() {
    const std::uint16_t num = num_lock_mask();
    return {0, XCB_MOD_MASK_LOCK, num, std::uint16_t(XCB_MOD_MASK_LOCK | num)};
  }

  void ungrab_all() {
    if (held.empty()) return;
    const auto locks = lock_variants();
    for (const Held& h : held)
      for (auto lock : locks) xcb_ungrab_key(conn, h.code, root, std::uint16_t(h.modifiers | lock));
    xcb_flush(conn);
    held.clear();
  }

  // Grabs every chord or, on the first refusal, none; the answer goes out as one event.
  void take_chords(const std::vector<std::string>& accelerators) {
    ungrab_all();
    if (xcb_connection_has_error(conn)) {
      report({GlobalKeyEvent::Kind::Failed, 0, "the connection to the X server was lost"});
      return;
    }
    const auto locks = lock_variants();
    std::string failure;
    for (std::size_t slot = 0; slot < accelerators.size() && failure.empty(); ++slot) {
      const std::string& text = accelerators[slot];
      const auto accel = parse_accelerator(text);
      if (!accel) {
        failure = fmt::format("{} is not a key chord", text);
        break;
      }
      const auto codes = keycodes_of(accel->keysym);
      if (codes.empty()) {
        failure = fmt::format("no key of this keyboard gives {}", text);
        break;
      }
      const std::uint16_t mods =
          std::uint16_t((accel->ctrl ? kCtrl : 0) | (accel->alt ? kAlt : 0) | (accel->shift ? kShift : 0));
      // Every key that gives the keysym is grabbed, so that the chord works on each of them.
      for (auto code : codes) {
        held.push_back({code, mods, slot});
        std::vector<xcb_void_cookie_t> cookies;
        for (auto lock : locks)
          cookies.push_back(xcb_grab_key_checked(conn, 1, root, std::uint16_t(mods | lock), code, XCB_GRAB_MODE_ASYNC,
                                                 XCB_GRAB_MODE_ASYNC));
        for (auto cookie : cookies) {
          if (xcb_generic_error_t* error = xcb_request_check(conn, cookie)) {
            if (failure.empty()) {
              failure = error->error_code == kBadAccess
                            ? fmt::format("{} is already taken by another program", text)
                            : fmt::format("the X server refused {} (error {})", text, int(error->error_code));
            }
            std::free(error);
          }
        }
      }
    }
    if (!failure.empty()) {
      ungrab_all();
      log()->warn("system-wide chords not registered: {}", failure);
      report({GlobalKeyEvent::Kind::Failed, 0, std::move(failure)});
      return;
    }
    report({GlobalKeyEvent::Kind::Registered, 0, {}});
  }

  void on_press(const xcb_key_press_event_t& press) {
    const std::uint16_t mods = press.state & (kCtrl | kAlt | kShift | XCB_MOD_MASK_4);
    for (const Held& h : held) {
      if (h.code == press.detail && h.modifiers == mods) {
        report({GlobalKeyEvent::Kind::Pressed, h.slot, {}});
        return;
      }
    }
  }

  void drain_x() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn)) {
      if ((event->response_type & 0x7f) == XCB_KEY_PRESS) on_press(*reinterpret_cast<xcb_key_press_event_t*>(event));
      std::free(event);
    }
  }

  void run() {
    bool lost = false;
    for (;;) {
      drain_x();
      if (!lost && xcb_connection_has_error(conn)) {
        lost = true;
        held.clear();
        log()->warn("the connection to the X server was lost; system-wide chords end");
      }
      pollfd fds[2] = {{wake[0], POLLIN, 0}, {lost ? -1 : xcb_get_file_descriptor(conn), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[0].revents & POLLIN) {
        char buf[64];
        while (::read(wake[0], buf, sizeof buf) > 0) {
        }
      }
      std::optional<std::vector<std::string>> take;
      bool release = false;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        take = std::exchange(pending_take, std::nullopt);
        release = std::exchange(pending_release, false);
      }
      if (release) ungrab_all();
      if (take) take_chords(*take);
    }
    ungrab_all();
  }
};

GlobalKeys::GlobalKeys(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<GlobalKeys> GlobalKeys::open_x11(std::optional<std::string> display, std::function<void()> waker) {
  int screen_number = 0;
  xcb_connection_t* conn = xcb_connect(display ? display->c_str() : nullptr, &screen_number);
  if (!conn || xcb_connection_has_error(conn)) {
    if (conn) xcb_disconnect(conn);
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->conn = conn;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return nullptr;
  impl->root = screens.data->root;
  if (::pipe2(impl->wake, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
  auto [sender, receiver] = base::make_channel<GlobalKeyEvent>();
  impl->events = std::move(sender);
  impl->receiver = std::move(receiver);
  if (waker) impl->receiver.set_waker(std::move(waker));
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<GlobalKeys>(new GlobalKeys(std::move(impl)));
}

GlobalKeys::~GlobalKeys() {
  if (!impl_) return;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->poke();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void GlobalKeys::take(std::vector<std::string> accelerators) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->pending_take = std::move(accelerators);
    impl_->pending_release = false;
  }
  impl_->poke();
}

void GlobalKeys::release() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->pending_take.reset();
    impl_->pending_release = true;
  }
  impl_->poke();
}

std::optional<GlobalKeyEvent> GlobalKeys::try_next() { return impl_->receiver.try_recv(); }

}  // namespace veknative::platform
