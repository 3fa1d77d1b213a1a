// A file compiled into the program by the vek_embed_files CMake function.
#pragma once

#include <cstddef>
#include <string_view>

namespace veknative::net {

struct EmbeddedFile {
  std::string_view path;  // relative to the folder it was embedded from, "/" separated
  const unsigned char* data;
  std::size_t size;

  std::string_view bytes() const { return {reinterpret_cast<const char*>(data), size}; }
};

}  // namespace veknative::net
