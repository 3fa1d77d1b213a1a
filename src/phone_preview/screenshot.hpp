// The composer's screenshot: a captured picture cut to the area the user chose and encoded as
// the PNG the prompt carries (with its RGBA pixels for the clipboard).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "picture/picture.hpp"

namespace veknative::phone_preview {

struct PreparedScreenshot {
  std::string png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // the final picture's pixels, for the clipboard
};

// Decodes (512 MiB at most), cuts `area` (a zero width or height: the whole picture; an area
// past the edges is cut to them, starting at the last column or row at the latest) and encodes it
// as PNG; a whole PNG comes back byte for byte. Errors: "decode screenshot: {}", "screenshot was
// empty", "encode screenshot: {}".
Result<PreparedScreenshot> prepare_screenshot(std::string_view bytes, const std::optional<picture::Area>& area);

}  // namespace veknative::phone_preview
