// A guest's picture bytes through the re-encoding: recognised from their content, the pixel
// limit read on the header, decoded, flattened, scaled and written as JPEG within a byte budget
// (512 bytes to 64 KiB, picked by the input's length: bytes after a picture's end are not read,
// so a budget small enough to make the steps of the longest side run is in reach). Every outcome
// is an error with a text or a JPEG within the budget that reads back at the size it was given
// with. A header past the pixel limit is refused on its header; pictures past 4 MP that are not
// refused are left to the benchmarks (a real one costs seconds here).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "collab/guest_server/guest_image.hpp"
#include "picture/picture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace collab = veknative::collab;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::uint64_t budget = std::uint64_t{512} << (size % 8);
  auto header = veknative::picture::picture_size(bytes);
  const std::uint64_t pixels = header ? static_cast<std::uint64_t>(header->first) * header->second : 0;
  if (pixels > collab::kGuestImagePixelLimit) {
    auto r = collab::compress_guest_image(bytes, budget);
    if (r || r.error().kind != collab::GuestImageError::Kind::TooManyPixels) std::abort();
    return 0;
  }
  if (pixels > 4'000'000) return 0;
  auto r = collab::compress_guest_image(bytes, budget);
  if (!r) {
    if (r.error().text().empty()) std::abort();
    return 0;
  }
  if (r->bytes.size() > budget || r->width == 0 || r->height == 0 || r->width > 2048 || r->height > 2048) std::abort();
  auto back = veknative::picture::picture_size(r->bytes);
  if (!back || back->first != r->width || back->second != r->height) std::abort();
  return 0;
}
