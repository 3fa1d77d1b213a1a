// The settings file: what it accepts, its defaults and clamps, and the display options' save.
#include <sys/stat.h>

#include <cmath>

#include <gtest/gtest.h>

#include "phone_preview/config.hpp"
#include "preview_fixture.hpp"

namespace veknative::phone_preview {
namespace {

TEST(PreviewConfig, ReadsDefaultsClampsAndRefusesBadFiles) {
  struct Case {
    const char* text;
    bool readable;
    unsigned fps, width, quality;
  };
  const Case cases[] = {
      {"{}", true, 2, 1280, 70},
      {R"({"fps":0,"width":100,"quality":99})", true, 1, 320, 95},
      {R"({"fps":3,"width":0,"quality":10})", true, 3, 0, 30},
      {R"({"fps":200,"width":9000})", true, 30, 4096, 70},
      {R"({"fps":300})", false, 0, 0, 0},               // does not fit its 8-bit field
      {R"({"fps":-1})", false, 0, 0, 0},
      {R"({"fps":2.5})", false, 0, 0, 0},
      {R"({"enabled":"yes"})", false, 0, 0, 0},
      {R"({"fps":2,"fps":3})", false, 0, 0, 0},         // a repeated key
      {R"({"viewport":{"width":390}})", false, 0, 0, 0},  // a viewport without its url
      {R"({"whatever":[1,{"x":2}],"fps":5})", true, 5, 1280, 70},
      {R"([true, 10, 2000])", true, 10, 2000, 70},      // the array form, trailing fields defaulted
      {"{} x", false, 0, 0, 0},
      {"not json", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto config = parse_preview_config(c.text);
    ASSERT_EQ(config.has_value(), c.readable);
    if (!config) continue;
    EXPECT_EQ(config->fps, c.fps);
    EXPECT_EQ(config->width, c.width);
    EXPECT_EQ(config->quality, c.quality);
  }
}

TEST(PreviewConfig, ViewportAndDisplayForms) {
  auto config = parse_preview_config(R"({"viewport":{"url":"http://127.0.0.1:5173/"},"display":[true]})");
  ASSERT_TRUE(config);
  ASSERT_TRUE(config->viewport);
  EXPECT_EQ(*config->viewport, (ViewportConfig{"http://127.0.0.1:5173/", 390, 844, 3.0}));
  EXPECT_EQ(config->display, (DisplayOptions{true, false, false, true}));
  EXPECT_EQ(parse_preview_config("{}")->display, (DisplayOptions{false, false, false, true}));
  auto clamped = clamp_viewport({"u", 10, 10000, std::nan("")});
  EXPECT_EQ(clamped.width, 240u);
  EXPECT_EQ(clamped.height, 3840u);
  EXPECT_EQ(clamped.dpr, 1.0);
  EXPECT_EQ(clamp_viewport({"u", 390, 844, 9.0}).dpr, 4.0);
}

TEST(PreviewConfig, SavedDisplayOptionsReadBack) {
  vektest::ExchangeFolder folder;
  PreviewConfig config;
  config.enabled = true;
  config.cdp = "http://127.0.0.1:9222";
  config.viewport = ViewportConfig{"http://127.0.0.1:3000", 400, 800, 2.0};
  config.inset_top = 12.5;
  // off together with keep_awake stores keep_awake as false.
  ASSERT_TRUE(save_preview_display(config, folder.path("preview.json"), display_flags({true, true, true, false})));
  EXPECT_EQ(config.display, (DisplayOptions{true, true, false, false}));
  auto back = load_preview_config(folder.path("preview.json"));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, config);
  const auto text = folder.read("preview.json");
  EXPECT_LT(text.find("\"enabled\""), text.find("\"fps\""));  // the record's order, not the alphabet's
  EXPECT_NE(text.find("\"window\": null"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(folder.dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(PreviewConfig, FailedSaveKeepsTheOptionsInMemory) {
  vektest::ExchangeFolder folder;
  folder.put("blocker", "a file where the folder should be");
  PreviewConfig config;
  const auto before = config.display;
  auto saved = save_preview_display(config, folder.path("blocker") / "sub" / "preview.json", display_flags({true, false, true, true}));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().rfind("create ", 0), 0u) << saved.error();
  EXPECT_EQ(config.display, before);
}

}  // namespace
}  // namespace veknative::phone_preview
