#include "app/kit/input.hpp"

namespace veknative::app {

bool file_drop_available(const std::function<std::optional<std::string>(const char*)>& env) {
  for (const char* name : {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"}) {
    auto v = env(name);
    if (v && !v->empty()) return false;
  }
  return true;
}

}  // namespace veknative::app
