// The frame writers: what reaches `frame.jpg` and `frame.json`, the crop and scale of each source,
// and a failed capture that leaves the previous pair in place.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "phone_preview/frames.hpp"
#include "picture/picture.hpp"
#include "preview_fixture.hpp"

namespace veknative::phone_preview {
namespace {

// A picture whose rows are red above `split` and blue below it.
picture::Rgba banded(std::uint32_t w, std::uint32_t h, std::uint32_t split) {
  picture::Rgba image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &image.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = y < split ? 255 : 0;
      p[2] = y < split ? 0 : 255;
      p[3] = 255;
    }
  return image;
}

TEST(PreviewFrames, WindowCropAndScale) {
  struct Case {
    std::uint32_t w, h;
    CaptureGeometry g;
    std::uint32_t target;
    std::uint32_t out_w, out_h;
  };
  const Case cases[] = {
      {2000, 100, {2000, 100, 0, 0, 0}, 1280, 1280, 64},   // scaled down in proportion
      {2000, 100, {2000, 100, 0, 0, 0}, 0, 2000, 100},      // 0: never scaled
      {2000, 100, {2000, 100, 0, 0, 0}, 2400, 2000, 100},   // never scaled up
      {400, 300, {200, 150, 40, 0, 0}, 0, 400, 220},        // inset 40 on a picture twice as wide: 80 px
      {400, 300, {400, 300, 0, 10, 0}, 0, 390, 300},        // left offset
      {400, 300, {400, 300, 0, 0, 5000}, 0, 400, 1},        // an offset past the bottom: one row
      {400, 300, {400, 300, 0, 9000, 0}, 0, 1, 300},        // past the right edge: one column
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " target " << c.target);
    auto frame = encode_window_frame(banded(c.w, c.h, 0), c.g, c.target, 80);
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(frame->width, c.out_w);
    EXPECT_EQ(frame->height, c.out_h);
    auto back = picture::picture_size(frame->jpeg);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->first, c.out_w);
  }
}

TEST(PreviewFrames, InsetCutsTheTitleBandAndMetadataDescribesTheFrame) {
  vektest::ExchangeFolder folder;
  // 40 red rows of title bar, then the blue client area.
  auto png = picture::encode_png(banded(320, 240, 40));
  ASSERT_TRUE(png);
  ASSERT_TRUE(capture_window_frame(*png, "xterm \u2014 log", {320, 240, 40, 0, 0}, 0, 90, {7, true, false}, folder.dir()));
  auto jpeg = picture::decode_picture(folder.read("frame.jpg"));
  ASSERT_TRUE(jpeg);
  ASSERT_EQ(jpeg->height, 200u);
  const auto* top = &jpeg->pixels[(2 * jpeg->width + 10) * 4];
  EXPECT_LT(top[0], 40);  // blue from the first row on: the red band is gone
  EXPECT_GT(top[2], 200);
  auto meta = nlohmann::json::parse(folder.read("frame.json"));
  EXPECT_EQ(meta["seq"], 7);
  EXPECT_EQ(meta["source"], "window");
  EXPECT_EQ(meta["label"], "xterm \u2014 log");
  EXPECT_EQ(meta["controlAllowed"], true);
  EXPECT_EQ(meta["interactive"], false);
  EXPECT_EQ(meta["frame"], nlohmann::json({{"w", 320}, {"h", 200}}));
  EXPECT_EQ(meta["client"], nlohmann::json({{"w", 320}, {"h", 200}, {"scale", 1.0}}));
  EXPECT_TRUE(meta["capturedAt"].is_number_unsigned());
  EXPECT_FALSE(folder.exists("frame.tmp"));
}

TEST(PreviewFrames, FailedCapturesKeepThePreviousPair) {
  vektest::ExchangeFolder folder;
  auto png = picture::encode_png(banded(64, 64, 32));
  ASSERT_TRUE(capture_window_frame(*png, "first", {64, 64, 0, 0, 0}, 0, 70, {1, false, false}, folder.dir()));
  const auto jpg = folder.read("frame.jpg");
  const auto json = folder.read("frame.json");
  struct Case {
    Status result;
    const char* prefix;
  };
  AppScreenshot short_shot{std::vector<std::uint8_t>(19999), 100, 50, 1.0f};
  const Case cases[] = {
      {capture_window_frame(std::string_view("not a picture"), "x", {}, 0, 70, {2, false, false}, folder.dir()), "decode window capture: "},
      {capture_window_frame(std::string_view(""), "x", {}, 0, 70, {2, false, false}, folder.dir()), "decode window capture: "},
      {capture_cdp_frame("", "page", 390, 844, {2, false, false}, folder.dir()), "empty CDP screenshot"},
      {capture_cdp_frame("garbage", "page", 390, 844, {2, false, false}, folder.dir()), "decode CDP jpeg: "},
      {capture_app_frame(short_shot, 0, 70, {2, false, false}, folder.dir()), "screenshot buffer is 19999 bytes, expected 20000"},
      {capture_app_frame(AppScreenshot{{}, 0, 10, 1.0f}, 0, 70, {2, false, false}, folder.dir()), "empty screenshot"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.prefix;
    EXPECT_EQ(c.result.error().rfind(c.prefix, 0), 0u) << c.result.error();
  }
  EXPECT_EQ(folder.read("frame.jpg"), jpg);
  EXPECT_EQ(folder.read("frame.json"), json);
}

TEST(PreviewFrames, PageAndProgramFrames) {
  vektest::ExchangeFolder folder;
  auto page = picture::encode_jpeg(banded(390, 844, 10), 60);
  ASSERT_TRUE(page);
  ASSERT_TRUE(capture_cdp_frame(*page, "Dev page", 390.4, 843.6, {3, false, false}, folder.dir()));
  EXPECT_EQ(folder.read("frame.jpg"), *page);  // as received, never re-encoded
  auto meta = nlohmann::json::parse(folder.read("frame.json"));
  EXPECT_EQ(meta["source"], "cdp");
  EXPECT_EQ(meta["client"], nlohmann::json({{"w", 390}, {"h", 844}, {"scale", 1}}));
  auto shot = banded(2000, 1000, 500);
  ASSERT_TRUE(capture_app_frame({shot.pixels, 2000, 1000, 2.0f}, 1280, 70, {4, true, true}, folder.dir()));
  meta = nlohmann::json::parse(folder.read("frame.json"));
  EXPECT_FALSE(meta.contains("source"));
  EXPECT_EQ(meta["label"], "VEKNative");
  EXPECT_EQ(meta["frame"], nlohmann::json({{"w", 1280}, {"h", 640}}));
  EXPECT_EQ(meta["client"]["scale"], 2.0);
  EXPECT_EQ(meta["seq"], 4);
}

TEST(PreviewFrames, TriangleScaleAveragesEverySourcePixel) {
  // Alternating black and white columns halve to grey, not to one of the two.
  picture::Rgba stripes{8, 2, std::vector<std::uint8_t>(8 * 2 * 4, 0)};
  for (std::uint32_t x = 0; x < 8; x += 2)
    for (std::uint32_t y = 0; y < 2; ++y) std::fill_n(&stripes.pixels[(y * 8 + x) * 4], 4, 255);
  auto half = picture::resize_triangle(stripes, 2, 1);
  EXPECT_NEAR(half.pixels[4], 128, 20);
}

}  // namespace
}  // namespace veknative::phone_preview
