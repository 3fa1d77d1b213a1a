#include "app/kit/input.hpp"

namespace veknative::app {

Picture picture_from_bytes(std::string name, const std::string& bytes) {
  return Picture{std::move(name), std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end())};
}

bool file_drop_available(const std::function<std::optional<std::string>(const char*)>& env) {
  for (const char* name : {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"}) {
    auto v = env(name);
    if (v && !v->empty()) return false;
  }
  return true;
}

}  // namespace veknative::app
