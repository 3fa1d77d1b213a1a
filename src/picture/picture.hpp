// Pictures in memory: decoding PNG, JPEG and still WebP (recognised from their content), cropping,
// scaling down with a triangle or a Lanczos filter, and encoding JPEG and PNG.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace veknative::picture {

// 8-bit RGBA, row after row.
struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

bool is_png(std::string_view bytes);
// PNG, JPEG or still WebP; a picture whose pixels would pass `max_bytes` is refused before it is decoded.
Result<Rgba> decode_picture(std::string_view bytes, std::size_t max_bytes = std::size_t{512} << 20);
// Only the size, from the picture's header.
Result<std::pair<std::uint32_t, std::uint32_t>> picture_size(std::string_view bytes);

// A rectangle inside a picture; a zero width means the whole picture.
struct Area {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

// The rectangle, which must lie inside the picture.
Rgba crop(const Rgba& image, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
// Resized with a triangle filter (its support widened by the reduction, so every source pixel
// counts); sizes of 0 count as 1. Only `area` of the picture is read.
Rgba resize_triangle(const Rgba& image, std::uint32_t width, std::uint32_t height, const Area& area = {});

// Resized with a Lanczos filter of window 3 (widened by the reduction); sizes of 0 count as 1.
Rgba resize_lanczos3(const Rgba& image, std::uint32_t width, std::uint32_t height);

// JPEG of the RGB channels (alpha dropped) at `quality` 1..100.
Result<std::string> encode_jpeg(const Rgba& image, int quality, const Area& area = {});
// PNG, 8-bit RGBA; `fast` picks the fastest compression with adaptive row filters.
Result<std::string> encode_png(const Rgba& image, bool fast = false);

}  // namespace veknative::picture
