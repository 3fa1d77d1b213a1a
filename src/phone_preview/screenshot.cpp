// Cropping and encoding the composer's screenshot.
#include "phone_preview/screenshot.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace veknative::phone_preview {

Result<PreparedScreenshot> prepare_screenshot(std::string_view bytes, const std::optional<picture::Area>& area) {
  auto decoded = picture::decode_picture(bytes, std::size_t{512} << 20);
  if (!decoded) return err(fmt::format("decode screenshot: {}", decoded.error()));
  const auto W = decoded->width, H = decoded->height;
  if (W == 0 || H == 0) return err("screenshot was empty");
  PreparedScreenshot out;
  if (!area || area->width == 0 || area->height == 0) {
    if (picture::is_png(bytes)) {
      out.png.assign(bytes);
    } else {
      auto png = picture::encode_png(*decoded, true);
      if (!png) return err(fmt::format("encode screenshot: {}", png.error()));
      out.png = std::move(*png);
    }
    out.width = W;
    out.height = H;
    out.rgba = std::move(decoded->pixels);
    return out;
  }
  const std::uint32_t x = std::min(area->x, W - 1), y = std::min(area->y, H - 1);
  const std::uint32_t w = std::min(area->width, W - x), h = std::min(area->height, H - y);
  picture::Rgba cut = picture::crop(*decoded, x, y, w, h);
  auto png = picture::encode_png(cut, true);
  if (!png) return err(fmt::format("encode screenshot: {}", png.error()));
  out.png = std::move(*png);
  out.width = w;
  out.height = h;
  out.rgba = std::move(cut.pixels);
  return out;
}

}  // namespace veknative::phone_preview
