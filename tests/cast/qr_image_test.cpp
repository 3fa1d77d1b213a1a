// QR pictures read back by a real decoder (zbarimg): every raster and every composed PNG must
// decode to the payload it was made from.
#include "cast/qr/qr_image.hpp"

#include <png.h>

#include <cstring>

#include <gtest/gtest.h>

#include "base/process.hpp"
#include "host/test_support.hpp"

namespace veknative::cast::qr {
namespace {

using vektest::TempDir;

// zbarimg's reading of a PNG file: the payload's bytes, or none when it finds no code.
std::optional<std::string> decode_with_zbar(const std::string& png) {
  TempDir dir("vek-qr");
  auto file = dir.path / "code.png";
  vektest::write_file(file, png);
  base::ProcessSpec spec;
  spec.program = "zbarimg";
  spec.args = {"-q", "--raw", "-Sbinary", file.string()};
  auto out = base::run_process(spec, std::chrono::seconds(60));
  if (!out || base::exit_code_of(out->status) != 0) return std::nullopt;
  std::string text = out->out;
  if (!text.empty() && text.back() == '\n') text.pop_back();  // zbarimg ends its output with a line
  return text;
}

struct Decoded {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return rgba.data() + (y * width + x) * 4; }
};

Decoded read_png(const std::string& bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
  image.format = PNG_FORMAT_RGBA;
  Decoded d{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, d.rgba.data(), 0, nullptr));
  return d;
}

// A card picture of one colour, as PNG.
std::string card_png(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
  QrImage card{w, h, std::string()};
  for (std::uint32_t i = 0; i < w * h; ++i) card.pixels.append(reinterpret_cast<const char*>(rgba.data()), 4);
  auto png = encode_png(card);
  EXPECT_TRUE(png) << png.error();
  return png ? *png : std::string();
}

bool frame_is_white(const QrImage& img) {
  for (std::uint32_t y = 0; y < img.height; ++y)
    for (std::uint32_t x = 0; x < img.width; ++x) {
      if (x >= 32 && x < img.width - 32 && y >= 32 && y < img.height - 32) continue;
      const char* p = img.pixels.data() + (static_cast<std::size_t>(y) * img.width + x) * 4;
      if (std::memcmp(p, "\xff\xff\xff\xff", 4) != 0) return false;
    }
  return true;
}

TEST(QrImage, RastersDecodeBackAndKeepTheirGeometry) {
  struct Case {
    const char* name;
    std::string payload;
    std::uint32_t side;  // 0: not fixed by the case
  };
  const std::vector<Case> cases = {
      {"ascii link", "http://192.168.1.20:17880/?token=abc", 0},
      {"digits", "0123456789", 232},
      {"utf-8", "投屏 — café ✓", 0},
      {"one letter", "a", 232},
      {"2331 letters at version 40", std::string(2331, 'q'), 1480},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = qr_to_rgba(c.payload);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, img->height);
    EXPECT_EQ((img->width - 64) % 8, 0u);
    if (c.side) {
      EXPECT_EQ(img->width, c.side);
    }
    ASSERT_EQ(img->pixels.size(), std::size_t(img->width) * img->height * 4);
    EXPECT_TRUE(frame_is_white(*img));
    EXPECT_EQ(std::memcmp(img->pixels.data() + (32 * img->width + 32) * 4, "\0\0\0\xff", 4), 0);
    auto png = encode_png(*img);
    ASSERT_TRUE(png);
    EXPECT_EQ(decode_with_zbar(*png), c.payload);
  }
}

TEST(QrImage, ATooLongPayloadGivesNothing) {
  EXPECT_FALSE(qr_to_rgba(std::string(2332, 'q')));
  auto r = render_qr_png(card_png(10, 10, {0, 0, 0, 255}), std::string(2332, 'q'));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "qr: payload too long");
}

TEST(QrImage, ComposedCardsPlaceTheCodeBelowAndDecode) {
  struct Case {
    std::uint32_t card_w, card_h;
    std::uint32_t canvas_w, canvas_h, qr_x;
  };
  // A version 1 symbol is 232 pixels square.
  const std::vector<Case> cases = {{100, 50, 296, 346, 32}, {860, 40, 860, 336, 314}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card_w);
    auto png = render_qr_png(card_png(c.card_w, c.card_h, {200, 0, 0, 255}), "a");
    ASSERT_TRUE(png) << png.error();
    auto d = read_png(*png);
    EXPECT_EQ(d.width, c.canvas_w);
    EXPECT_EQ(d.height, c.canvas_h);
    EXPECT_EQ(d.at(0, 0)[0], 200);                       // the card at the top left
    EXPECT_EQ(d.at(c.card_w - 1, c.card_h - 1)[0], 200);
    if (c.card_w < d.width) {
      EXPECT_EQ(d.at(c.card_w, 0)[0], 255);  // white beside a narrow card
    }
    // The code's own margin starts 32 pixels below the card; its first dark module 32 further.
    EXPECT_EQ(d.at(c.qr_x + 32, c.card_h + 64)[0], 0);
    EXPECT_EQ(d.at(c.qr_x + 31, c.card_h + 64)[0], 255);
    EXPECT_EQ(decode_with_zbar(*png), "a");
  }
}

TEST(QrImage, TransparentCardsAreBlendedOntoWhite) {
  auto png = render_qr_png(card_png(80, 20, {0, 0, 0, 0}), "http://example.invalid/x");
  ASSERT_TRUE(png);
  auto d = read_png(*png);
  bool opaque = true;
  for (std::size_t i = 3; i < d.rgba.size(); i += 4) opaque = opaque && d.rgba[i] == 255;
  EXPECT_TRUE(opaque);
  EXPECT_EQ(d.at(5, 5)[0], 255);
  auto half = read_png(*render_qr_png(card_png(80, 20, {0, 0, 0, 128}), "x"));
  EXPECT_NEAR(half.at(5, 5)[0], 127, 1);
}

TEST(QrImage, BytesThatAreNoPictureAreRefused) {
  auto r = render_qr_png("not a picture", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("card: ", 0), 0u) << r.error();
}

}  // namespace
}  // namespace veknative::cast::qr
