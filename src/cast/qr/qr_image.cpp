#include "cast/qr/qr_image.hpp"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <qrcodegen/qrcodegen.hpp>

namespace veknative::cast::qr {

namespace {

// The payload in the segments that encode it shortest: numeric or alphanumeric runs where the
// whole text allows them, bytes otherwise (and always for text with a NUL byte).
std::vector<qrcodegen::QrSegment> segments_of(std::string_view payload) {
  if (payload.find('\0') == std::string_view::npos) {
    std::string text(payload);
    return qrcodegen::QrSegment::makeSegments(text.c_str());
  }
  std::vector<std::uint8_t> bytes(payload.begin(), payload.end());
  return {qrcodegen::QrSegment::makeBytes(bytes)};
}

struct Rgba {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

Result<Rgba> decode_png(std::string_view bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    std::string why = image.message[0] ? image.message : "not a PNG picture";
    png_image_free(&image);
    return err(why);
  }
  image.format = PNG_FORMAT_RGBA;
  Rgba out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return err(why);
  }
  return out;
}

Result<std::string> encode_rgba(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr))
    return err(fmt::format("encode: {}", image.message));
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, nullptr))
    return err(fmt::format("encode: {}", image.message));
  out.resize(size);
  return out;
}

}  // namespace

std::optional<QrImage> qr_to_rgba(std::string_view payload) {
  std::optional<qrcodegen::QrCode> code;
  try {
    code.emplace(qrcodegen::QrCode::encodeSegments(segments_of(payload), qrcodegen::QrCode::Ecc::MEDIUM,
                                                   qrcodegen::QrCode::MIN_VERSION, qrcodegen::QrCode::MAX_VERSION, -1,
                                                   /*boostEcl=*/false));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const int modules = code->getSize();
  const std::uint32_t side = static_cast<std::uint32_t>(kModulePixels * modules + 2 * kMarginPixels);
  QrImage image;
  image.width = image.height = side;
  image.pixels.assign(static_cast<std::size_t>(side) * side * 4, static_cast<char>(255));
  const std::size_t row_bytes = static_cast<std::size_t>(side) * 4;
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      if (!code->getModule(x, y)) continue;
      const std::size_t left = static_cast<std::size_t>(kMarginPixels + kModulePixels * x);
      const std::size_t top = static_cast<std::size_t>(kMarginPixels + kModulePixels * y);
      for (int dy = 0; dy < kModulePixels; ++dy) {
        char* p = image.pixels.data() + (top + dy) * row_bytes + left * 4;
        for (int dx = 0; dx < kModulePixels; ++dx, p += 4) p[0] = p[1] = p[2] = 0;  // alpha stays 255
      }
    }
  }
  return image;
}

Result<std::string> encode_png(const QrImage& image) {
  if (image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * 4) return err("qr: bad buffer");
  return encode_rgba(image.width, image.height, reinterpret_cast<const std::uint8_t*>(image.pixels.data()));
}

Result<std::string> render_qr_png(std::string_view card_bytes, std::string_view payload) {
  auto card = decode_png(card_bytes);
  if (!card) return err(fmt::format("card: {}", card.error()));
  auto qr = qr_to_rgba(payload);
  if (!qr) return err("qr: payload too long");
  const std::size_t q = qr->width;
  if (qr->pixels.size() < q * qr->height * 4) return err("qr: bad buffer");

  const std::size_t width = std::max<std::size_t>(q + 2 * kMarginPixels, card->width);
  const std::size_t height = card->height + q + 2 * kMarginPixels;
  std::vector<std::uint8_t> canvas(width * height * 4, 255);
  // The card over white at the top left, blended by its alpha; the result is opaque.
  for (std::size_t y = 0; y < card->height; ++y) {
    const std::uint8_t* src = card->pixels.data() + y * card->width * 4;
    std::uint8_t* dst = canvas.data() + y * width * 4;
    for (std::size_t x = 0; x < card->width; ++x, src += 4, dst += 4) {
      const unsigned a = src[3];
      for (int c = 0; c < 3; ++c) dst[c] = static_cast<std::uint8_t>((src[c] * a + dst[c] * (255 - a) + 127) / 255);
      dst[3] = 255;
    }
  }
  // The code is opaque: copied row by row.
  const std::size_t left = (width - q) / 2;
  const std::size_t top = card->height + kMarginPixels;
  for (std::size_t y = 0; y < qr->height; ++y)
    std::memcpy(canvas.data() + ((top + y) * width + left) * 4, qr->pixels.data() + y * q * 4, q * 4);
  return encode_rgba(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), canvas.data());
}

}  // namespace veknative::cast::qr
