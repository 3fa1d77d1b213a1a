#include "collab/guest_server/guest_assets.hpp"

namespace veknative::collab {

namespace embedded {
std::span<const net::EmbeddedFile> guest_files();
}

std::span<const net::EmbeddedFile> guest_static_files() { return embedded::guest_files(); }

std::string_view guest_template(std::string_view name) {
  for (const auto& f : embedded::guest_files())
    if (f.path == name) return f.bytes();
  return {};
}

}  // namespace veknative::collab
