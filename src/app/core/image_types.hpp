// The picture kinds a prompt carries, by a file's extension.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace veknative::app {

// "image/png", "image/jpeg", "image/webp", "image/gif" or "image/bmp" for a file of that kind.
std::optional<std::string> image_mime_for_path(const std::filesystem::path& path);

}  // namespace veknative::app
