// The guest pages' files compiled into the program: the two page templates and the three assets.
#pragma once

#include <span>
#include <string_view>

#include "net/embedded_file.hpp"

namespace veknative::collab {

std::span<const net::EmbeddedFile> guest_static_files();
// The text of an embedded file by name ("" when there is none).
std::string_view guest_template(std::string_view name);

}  // namespace veknative::collab
