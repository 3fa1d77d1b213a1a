// A guest's picture as the room receives it: decoded (the format recognised from the bytes),
// flattened onto white, scaled down in steps and written again as JPEG until it fits the byte
// budget. A pure computation on the caller's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.hpp"

namespace veknative::collab {

struct ReencodedImage {
  std::string bytes;
  std::string media_type = "image/jpeg";
  std::uint32_t width = 0, height = 0;
};

struct GuestImageError {
  enum class Kind : std::uint8_t { Empty, TooManyPixels, Decode, Encode, OverTheLimit };
  Kind kind = Kind::Empty;
  std::uint64_t pixels = 0;  // TooManyPixels
  std::string detail;        // Decode, Encode: the image library's text
  // What the guest sees: "image is empty", "image has {} pixels, over the limit", …
  std::string text() const;
};

inline constexpr std::uint64_t kGuestImagePixelLimit = 40'000'000;

Result<ReencodedImage, GuestImageError> compress_guest_image(std::string_view bytes, std::uint64_t limit);

// Blends every pixel of 8-bit RGBA onto white, (c·a + 255·(255 − a)) / 255 rounded down, and makes
// it opaque; in place.
void flatten_onto_white(std::uint8_t* rgba, std::size_t pixels);

}  // namespace veknative::collab
