// The composer's screenshot: the crop table, whole pictures, and bytes that are no picture.
#include <gtest/gtest.h>

#include "phone_preview/screenshot.hpp"

namespace veknative::phone_preview {
namespace {

picture::Rgba numbered(std::uint32_t w, std::uint32_t h) {
  picture::Rgba image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &image.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[3] = 255;
    }
  return image;
}

TEST(PreviewScreenshot, CropTable) {
  const auto png = *picture::encode_png(numbered(100, 50));
  struct Case {
    std::optional<picture::Area> area;
    std::uint32_t x, y, w, h;
  };
  const Case cases[] = {
      {std::nullopt, 0, 0, 100, 50},
      {picture::Area{10, 10, 0, 20}, 0, 0, 100, 50},  // a zero width is no area
      {picture::Area{10, 10, 20, 0}, 0, 0, 100, 50},
      {picture::Area{90, 40, 50, 50}, 90, 40, 10, 10},
      {picture::Area{500, 10, 5, 5}, 99, 10, 1, 5},  // starts at the last column
      {picture::Area{5, 6, 7, 8}, 5, 6, 7, 8},
  };
  for (const auto& c : cases) {
    auto shot = prepare_screenshot(png, c.area);
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_EQ(shot->width, c.w);
    EXPECT_EQ(shot->height, c.h);
    auto back = picture::decode_picture(shot->png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels[0], c.x);  // the first pixel's red is its column, green its row
    EXPECT_EQ(back->pixels[1], c.y);
    EXPECT_EQ(shot->rgba, back->pixels);
    if (!c.area || c.area->width == 0 || c.area->height == 0) {
      EXPECT_EQ(shot->png, png);  // byte for byte
    }
  }
}

TEST(PreviewScreenshot, JpegBecomesPngAndBadBytesFail) {
  auto jpeg = *picture::encode_jpeg(numbered(64, 32), 90);
  auto shot = prepare_screenshot(jpeg, std::nullopt);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(picture::is_png(shot->png));
  EXPECT_EQ(shot->width, 64u);
  for (std::string_view bad : {std::string_view(""), std::string_view("GIF89a")}) {
    auto failed = prepare_screenshot(bad, std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().rfind("decode screenshot: ", 0), 0u) << failed.error();
  }
}

}  // namespace
}  // namespace veknative::phone_preview
