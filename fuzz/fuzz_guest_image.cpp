// A guest's picture bytes through the re-encoding: recognised from their content, the pixel
// limit read on the header, decoded, flattened, scaled and written as JPEG within a small
// budget. Every outcome is a picture within the budget or an error with a text; pictures past
// 4 MP are only checked on their header, so a run stays quick.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "collab/guest_server/guest_image.hpp"
#include "picture/picture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto header = veknative::picture::picture_size(bytes);
  if (header && static_cast<std::uint64_t>(header->first) * header->second > 4'000'000) {
    auto r = veknative::collab::compress_guest_image(bytes, 65536);
    if (static_cast<std::uint64_t>(header->first) * header->second > veknative::collab::kGuestImagePixelLimit &&
        (r || r.error().kind != veknative::collab::GuestImageError::Kind::TooManyPixels))
      std::abort();
    return 0;
  }
  auto r = veknative::collab::compress_guest_image(bytes, 65536);
  if (r && (r->bytes.size() > 65536 || r->width == 0 || r->height == 0 || r->width > 2048 || r->height > 2048)) std::abort();
  if (!r && r.error().text().empty()) std::abort();
  return 0;
}
