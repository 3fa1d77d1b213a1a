#include <gtest/gtest.h>

#include <QPainterPath>

#include "harness.hpp"
#include "ui/helpers.hpp"
#include "ui/palette.hpp"

using namespace veknative::ui;
using namespace veknative::toolkit;

TEST(UiHelpers, RelativeTime) {
  const double now = 1.7e12;
  struct Case {
    double ago_s;
    UiLanguage language;
    const char* text;
  } cases[] = {{59.9, kEnglish, "now"}, {-500, kEnglish, "now"},     {61, kEnglish, "1m"},
               {90 * 60, kEnglish, "1h"}, {90 * 60, kChinese, "1小时"}, {1439 * 60, kEnglish, "23h"},
               {1440 * 60, kEnglish, "1d"}, {1440 * 60 * 3, kChinese, "3天"}, {59 * 60, kChinese, "59分钟"},
               {10, kChinese, "刚刚"}};
  for (const auto& c : cases) EXPECT_EQ(relative_time_at(now - c.ago_s * 1000, now, c.language), c.text) << c.ago_s;
  // A summary without an update time (0) shows no age rather than that of the epoch.
  EXPECT_EQ(known_relative_time(0, kEnglish), "");
  EXPECT_EQ(known_relative_time(-5, kChinese), "");
  EXPECT_EQ(known_relative_time(1.0e12, kEnglish).back(), 'd');
}

TEST(UiHelpers, CompactCount) {
  struct Case {
    double n;
    const char* text;
  } cases[] = {{0, "0"},      {999, "999"},          {1000, "1.0k"},  {1500, "1.5k"},
               {1'000'000, "1.0M"}, {12'340'000, "12.3M"}, {100'000'000, "100M"}, {250'000'000, "250M"}};
  for (const auto& c : cases) EXPECT_EQ(compact_count(c.n), c.text) << c.n;
}

TEST(UiHelpers, SplitFontRunsAndCacheKey) {
  Color c{1, 0, 0, 1};
  auto spans = split_font_runs("ab中文c", c);
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].text, "ab");
  EXPECT_EQ(spans[0].font->family, Font::Family::Monospace);
  EXPECT_EQ(spans[1].text, "中文");
  EXPECT_EQ(spans[1].font->name, "Inter");
  EXPECT_EQ(spans[2].text, "c");
  EXPECT_EQ(*spans[2].color, c);
  EXPECT_TRUE(split_font_runs("", c).empty());
  auto cjk_first = split_font_runs("中a", c);
  ASSERT_EQ(cjk_first.size(), 2u);
  EXPECT_EQ(cjk_first[0].font->family, Font::Family::Named);

  EXPECT_NE(text_cache_key("ab", "c", ""), text_cache_key("a", "bc", ""));
  EXPECT_EQ(text_cache_key("x", "tool-output", "y"), text_cache_key("x", "tool-output", "y"));
  // Reference SipHash-1-3 values with zero keys.
  EXPECT_EQ(siphash13(""), 0xd1fba762150c532cULL);
}

// A text hashed whole, a byte at a time or in two parts split anywhere gives one hash.
TEST(UiHelpers, SipHashOfATextInPartsIsItsHashWhole) {
  std::string text;
  for (std::size_t n = 0; n < 40; ++n) {
    text += static_cast<char>('a' + n * 7 % 26 + (n % 5 == 0 ? 0x80 : 0));
    SipHasher bytes;
    for (char c : text) bytes.write(std::string_view(&c, 1));
    const std::uint64_t whole = siphash13(text);
    EXPECT_EQ(bytes.finish(), whole) << n;
    for (std::size_t split = 0; split <= text.size(); ++split) {
      SipHasher parts;
      parts.write(std::string_view(text).substr(0, split));
      parts.write(std::string_view(text).substr(split));
      EXPECT_EQ(parts.finish(), whole) << n << " split at " << split;
    }
  }
}

TEST(UiHelpers, CanvasPolyline) {
  auto path = canvas_polyline({10, 20, 2, 3}, {{1, 1}, {2, 2}});
  ASSERT_EQ(path.qt().elementCount(), 2);
  EXPECT_FLOAT_EQ(path.qt().elementAt(0).x, 12);
  EXPECT_FLOAT_EQ(path.qt().elementAt(1).y, 26);
  EXPECT_EQ(canvas_polyline({}, {{5, 5}}).qt().elementCount(), 1);
  EXPECT_TRUE(canvas_polyline({}, {}).qt().isEmpty());
}

TEST(UiHelpers, ButtonStylesByStatus) {
  const veknative::ui::Palette& p = palette_for(1);
  auto unchosen = text_button_style(p, false, ButtonStatus::Active);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(unchosen.background));
  EXPECT_EQ(unchosen.border.color, p.border);
  auto chosen_hover = text_button_style(p, true, ButtonStatus::Hovered);
  EXPECT_EQ(std::get<Color>(chosen_hover.background), p.hover);
  EXPECT_EQ(chosen_hover.border.color, p.accent);

  set_no_gradients(true);
  for (auto s : {ButtonStatus::Active, ButtonStatus::Hovered, ButtonStatus::Pressed, ButtonStatus::Disabled}) {
    auto w = text_button_wide_style(p, true, s);
    EXPECT_EQ(std::get<Color>(w.background), p.accent_light);
    EXPECT_FLOAT_EQ(w.border.width, 1.5f);
  }
  set_no_gradients(false);
  EXPECT_TRUE(std::holds_alternative<Gradient>(text_button_wide_style(p, false, ButtonStatus::Active).background));
  EXPECT_FLOAT_EQ(text_button_wide_style(p, false, ButtonStatus::Active).border.width, 0);

  EXPECT_EQ(std::get<Color>(icon_button_style(p, ButtonStatus::Pressed).background), p.sunken);
  EXPECT_EQ(std::get<Color>(icon_button_style(p, ButtonStatus::Hovered).background), p.hover);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(icon_button_style(p, ButtonStatus::Disabled).background));

  Theme light{"l", {p.background, p.text, p.accent, p.green, p.amber, p.red}};
  EXPECT_EQ(std::get<Color>(notice_card_style(light).background), Color::rgb8(0xFB, 0xF0, 0xD8));
  Theme dark = app_theme(0);
  EXPECT_EQ(std::get<Color>(notice_card_style(dark).background), Color::rgb8(0x2A, 0x21, 0x10));
  EXPECT_FLOAT_EQ(notice_card_style(dark).border.color.a, 0.45f);
}

TEST(UiHelpers, TruncateChars) {
  EXPECT_EQ(truncate_chars("abc", 3), "abc");
  EXPECT_EQ(truncate_chars("abcd", 3), "abc\u2026");
  EXPECT_EQ(truncate_chars("中文字符", 2), "中文\u2026");
}
