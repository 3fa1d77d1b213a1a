// The picture kinds a prompt carries, by a file's extension.
#include "app/core/image_types.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace veknative::app {

std::optional<std::string> image_mime_for_path(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  if (ext.size() < 2 || !base::utf8_valid(ext)) return std::nullopt;
  const std::string e = base::ascii_lower(ext.substr(1));
  if (e == "png") return "image/png";
  if (e == "jpg" || e == "jpeg") return "image/jpeg";
  if (e == "webp") return "image/webp";
  if (e == "gif") return "image/gif";
  if (e == "bmp") return "image/bmp";
  return std::nullopt;
}

}  // namespace veknative::app
