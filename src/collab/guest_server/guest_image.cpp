#include "collab/guest_server/guest_image.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "picture/picture.hpp"

namespace veknative::collab {

namespace {

constexpr std::array<std::uint32_t, 7> kLongestSides = {2048, 1600, 1280, 1024, 800, 640, 480};
constexpr std::array<int, 4> kQualities = {85, 70, 55, 40};
// The decoder's own ceiling for one picture's pixels.
constexpr std::size_t kDecodeMemory = std::size_t{512} << 20;

std::uint32_t scaled_side(std::uint32_t side, double s) {
  const double v = std::round(static_cast<double>(side) * s);  // half away from zero
  if (v < 1) return 1;
  if (v > 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

}  // namespace

std::string GuestImageError::text() const {
  switch (kind) {
    case Kind::Empty: return "image is empty";
    case Kind::TooManyPixels: return fmt::format("image has {} pixels, over the limit", pixels);
    case Kind::Decode: return "decode image: " + detail;
    case Kind::Encode: return "encode image: " + detail;
    case Kind::OverTheLimit: return "cannot compress image under the limit";
  }
  return "image is empty";
}

void flatten_onto_white(std::uint8_t* p, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, p += 4) {
    const unsigned a = p[3];
    for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * a + 255u * (255u - a)) / 255u);
    p[3] = 255;
  }
}

Result<ReencodedImage, GuestImageError> compress_guest_image(std::string_view bytes, std::uint64_t limit) {
  using Kind = GuestImageError::Kind;
  if (bytes.empty()) return err(GuestImageError{Kind::Empty});
  auto size = picture::picture_size(bytes);
  if (!size) return err(GuestImageError{Kind::Decode, 0, size.error()});
  const std::uint64_t pixels = static_cast<std::uint64_t>(size->first) * size->second;
  if (pixels > kGuestImagePixelLimit) return err(GuestImageError{Kind::TooManyPixels, pixels});
  auto source = picture::decode_picture(bytes, kDecodeMemory);
  if (!source) return err(GuestImageError{Kind::Decode, 0, source.error()});
  // The flattened picture stays RGBA with an opaque alpha: the JPEG writer skips the fourth byte.
  flatten_onto_white(source->pixels.data(), static_cast<std::size_t>(source->width) * source->height);
  const std::uint32_t w = source->width, h = source->height;
  bool whole_tried = false;  // (a side the picture fits in gives the same candidate as the last)
  for (std::uint32_t side : kLongestSides) {
    picture::Rgba scaled;
    const picture::Rgba* candidate = &*source;
    if (w <= side && h <= side) {
      if (whole_tried) continue;
      whole_tried = true;
    } else {
      const double s = static_cast<double>(side) / static_cast<double>(std::max(w, h));
      scaled = picture::resize_lanczos3(*source, scaled_side(w, s), scaled_side(h, s));
      candidate = &scaled;
    }
    for (int quality : kQualities) {
      auto jpeg = picture::encode_jpeg(*candidate, quality);
      if (!jpeg) return err(GuestImageError{Kind::Encode, 0, jpeg.error()});
      if (jpeg->size() <= limit)
        return ReencodedImage{std::move(*jpeg), "image/jpeg", candidate->width, candidate->height};
    }
  }
  return err(GuestImageError{Kind::OverTheLimit});
}

}  // namespace veknative::collab
