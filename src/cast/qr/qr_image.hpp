// QR codes as pictures: a payload drawn as an RGBA raster (error correction M, the smallest version
// that holds it, 8 pixels per module, a 32-pixel white margin), and a card picture with the code of
// a payload below it as one PNG.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace veknative::cast::qr {

struct QrImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string pixels;  // RGBA, rows top to bottom, width * height * 4 bytes
};

inline constexpr int kModulePixels = 8;
inline constexpr int kMarginPixels = 32;

// None when the payload does not fit a version 40 symbol at level M.
std::optional<QrImage> qr_to_rgba(std::string_view payload);

// The card (a PNG) with the payload's code centred below it, as PNG bytes. Errors: "card: {}",
// "qr: payload too long", "qr: bad buffer", "encode: {}".
Result<std::string> render_qr_png(std::string_view card, std::string_view payload);

// The raster as an RGBA PNG (the same encoder `render_qr_png` uses).
Result<std::string> encode_png(const QrImage& image);

}  // namespace veknative::cast::qr
