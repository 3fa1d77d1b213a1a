// The embedded faces and how the system's own copies of them are known.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veknative::toolkit::detail {

// An embedded face: its resource, its size and its table directory (the header and each table's
// tag, checksum, offset and length) as lowercase hex.
struct EmbeddedFace {
  const char* resource;
  std::uintmax_t size;
  std::string_view directory_hex;
};
std::span<const EmbeddedFace> embedded_inter_faces();
// Whether the file holds the same face: the same size and the same table directory.
bool file_has_face(const std::string& path, const EmbeddedFace& face);
// The embedded faces to register, given the system's files of the family: every Inter face none of
// them holds, and the symbol faces.
std::vector<const char*> faces_to_register(const std::vector<std::string>& system_files);

}  // namespace veknative::toolkit::detail
