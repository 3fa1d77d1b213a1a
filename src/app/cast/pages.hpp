// The arithmetic of the cast remote's page steps and the picture viewer's steps, and picture
// files and session pictures as the pages of a cast.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/core/cast_road.hpp"
#include "app/kit/input.hpp"
#include "base/result.hpp"

namespace veknative::app::cast_feature {

// At most this many pictures go into one cast.
inline constexpr std::size_t kMaxCastPages = 50;

// current + delta held to 1..pages; a deck of 0 pages counts as 1.
std::int32_t step_cast_page(std::int32_t current, std::int32_t delta, std::int32_t pages);
// value modulo count, never negative; count must be above 0.
std::int32_t wrap_index(std::int32_t value, std::int32_t count);

// A picture file read whole: its file name ("图片" without one), its format by extension
// ("jpeg", "webp", "png", "jpg" or "gif"; "png" for any other), its bytes and, when its header
// tells, its size.
struct PictureFile {
  std::string name;
  std::string format;
  std::vector<std::uint8_t> bytes;
  std::optional<std::uint32_t> width, height;
};
// Errors: "read {path}" with the system's reason.
Result<PictureFile, Error> load_picture_file(const std::filesystem::path& path);
// A file's whole content read in 64 KiB pieces; none when it cannot be opened or read (a folder
// among them).
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// One page of encoded picture bytes; the format from the bytes ("png" when they do not tell).
CastPage page_from_picture(std::string label, const Picture& picture);
// One page of a picture file on this computer; none when it cannot be read.
std::optional<CastPage> page_from_file(std::string label, const std::filesystem::path& path);

}  // namespace veknative::app::cast_feature
