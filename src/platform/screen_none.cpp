// Where the desktop has no X11 layer: the window list and capture are not supported.
#include "platform/screen.hpp"

namespace veknative::platform {

struct Screen::Impl {};

Screen::Screen(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Screen::~Screen() = default;

Result<std::unique_ptr<Screen>> Screen::open(const std::string&) {
  return err("window capture is not supported on this system");
}
Result<std::vector<ScreenWindow>> Screen::list_windows() { return err("not supported"); }
Result<std::pair<Pixels, ScreenWindow>> Screen::capture_window(std::uint32_t) { return err("not supported"); }
Result<Pixels> Screen::capture_screen() { return err("not supported"); }
std::pair<int, int> Screen::screen_size() const { return {0, 0}; }
Result<std::pair<int, int>> Screen::origin(std::uint64_t) { return err("not supported"); }
Status Screen::raise(const ScreenWindow&) { return err("not supported"); }
Status Screen::move_pointer(int, int) { return err("not supported"); }
Status Screen::button(int, bool) { return err("not supported"); }
Status Screen::key(std::uint32_t, bool) { return err("not supported"); }
Status Screen::type_keysym(std::uint32_t) { return err("not supported"); }
Result<std::optional<ScreenWindow>> Screen::locate(const ScreenWindow&) { return err("not supported"); }
Result<bool> Screen::has_focus(const ScreenWindow&) { return err("not supported"); }

}  // namespace veknative::platform
