// The receiver window's view rendered offscreen: which screen the state shows with its texts, the
// rules of the stroke colour, the card's fade and the document page's size, and a picture of every
// screen at 1920 x 1080 and 1024 x 768 in build/artefacts/receiver for review.
#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <array>
#include <cmath>

#include "cast/grant.hpp"
#include "receiver/view_parts.hpp"
#include "receiver_support.hpp"
#include "test_paths.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/runtime/runtime.hpp"

namespace receivertest {
namespace {

std::vector<std::string> drawn(const rc::ReceiverState& s, tk::Size size, const std::string& picture = {}) {
  tk::DrawnTextCollector texts;
  QImage img = tk::render_to_image(rc::receiver_view(s), size, 1, tk::Theme::dark());
  if (!picture.empty()) {
    QString dir = QString::fromStdString(vektest::test_binary_dir() + "/artefacts/receiver");
    QDir().mkpath(dir);
    img.save(dir + "/" + QString::fromStdString(picture) + "-" + QString::number(int(size.width)) + ".png");
  }
  std::vector<std::string> out;
  for (const auto& l : texts.lines()) out.push_back(l.text);
  return out;
}

bool shows(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

struct ViewTest : ::testing::Test {
  CastFolder f;
  void SetUp() override { gui(); }
  // Every screen is pictured at both sizes; the texts are those of the large one.
  std::vector<std::string> screen(rc::ReceiverState& s, const std::string& name) {
    s.window_size = {1024, 768};
    drawn(s, s.window_size, name);
    s.window_size = {1920, 1080};
    return drawn(s, s.window_size, name);
  }
};

TEST_F(ViewTest, WaitingPausedAndQrCorner) {
  auto s = rc::receiver_new(f.dir, "", kDisplay, true);
  auto lines = screen(s, "waiting");
  EXPECT_TRUE(shows(lines, "准备接收投屏"));
  EXPECT_TRUE(shows(lines, kDisplay));
  EXPECT_FALSE(shows(lines, "扫码投屏"));
  auto grant = cast::open_grant(f.dir / "grants.json", kDisplay, 15, 1).value();
  rc::refresh_grant_qr(s);
  lines = screen(s, "qr-corner");
  EXPECT_TRUE(shows(lines, "扫码投屏"));
  EXPECT_TRUE(shows(lines, grant.code));
  // Blanked, even while waiting: the paused screen alone, no QR corner.
  s.blackout = true;
  lines = screen(s, "paused");
  EXPECT_TRUE(shows(lines, "演示已暂停"));
  EXPECT_TRUE(shows(lines, "按 B 恢复"));
  EXPECT_FALSE(shows(lines, "扫码投屏"));
}

TEST_F(ViewTest, PageFooterDrawingHintIncomingCardAndNotices) {
  f.register_display(kDisplay);
  const std::string id = f.cast_deck(3, kDisplay);
  auto s = rc::receiver_new(f.dir, "", kDisplay, true);
  rc::receiver_update(s, rc::msg::Tick{});
  ASSERT_TRUE(s.incoming);
  s.incoming->shown_at = rc::Clock::now() - std::chrono::milliseconds(600);
  auto lines = screen(s, "incoming");
  EXPECT_TRUE(shows(lines, "收到投屏"));
  EXPECT_TRUE(shows(lines, "来自「小王的手机」"));
  EXPECT_TRUE(shows(lines, "共 3 页 · 即将进入投屏接收模式"));
  s.incoming.reset();
  auto stroke = cast::new_local_stroke(id, 1, cast::StrokeTool::Pen);
  stroke.points = {{0.2, 0.2}, {0.5, 0.6}, {0.8, 0.3}};
  stroke.width = 0.006;
  s.strokes = {stroke};
  s.drawing = true;
  lines = screen(s, "page-drawing");
  EXPECT_TRUE(shows(lines, "季度回顾"));
  EXPECT_TRUE(shows(lines, "1 / 3 · F 全屏"));
  EXPECT_TRUE(shows(lines, "批注中 · 按住左键画 · D 退出 · Ctrl+Z 撤销"));
  s.drawing = false;
  s.page_image.reset();
  s.notice = rc::page_not_ready(3);
  lines = screen(s, "notice");
  EXPECT_TRUE(shows(lines, "第 3 页还没有生成"));
  s.notice.reset();
  s.deck->pages.clear();
  lines = drawn(s, s.window_size);
  EXPECT_TRUE(shows(lines, "等待内容…"));
  EXPECT_TRUE(shows(lines, "1 / 0 · F 全屏"));
}

// A thick stroke is one path: its corner is joined, not two butt-ended segments with a notch
// cut out of the outer corner.
TEST_F(ViewTest, AThickStrokeTurnsACornerWithoutANotch) {
  f.register_display(kDisplay);
  const std::string id = f.cast_deck(1, kDisplay);
  auto s = rc::receiver_new(f.dir, "", kDisplay, true);
  rc::receiver_update(s, rc::msg::Tick{});
  s.incoming.reset();
  auto stroke = cast::new_local_stroke(id, 0, cast::StrokeTool::Pen);
  stroke.points = {{0.3, 0.3}, {0.7, 0.3}, {0.7, 0.7}};
  stroke.width = 0.05;
  stroke.color = "#00ff00";
  s.strokes = {stroke};
  s.window_size = {1000, 800};
  QImage img = tk::render_to_image(rc::receiver_view(s), s.window_size, 1, tk::Theme::dark());
  auto green = [&](int x, int y) {
    const QColor c = img.pixelColor(x, y);
    return c.green() > 200 && c.red() < 80 && c.blue() < 80;
  };
  int left = img.width(), right = -1, top = img.height(), bottom = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (green(x, y)) {
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
  ASSERT_GT(right - left, 100) << "the stroke is drawn";
  EXPECT_TRUE(green(right - 3, top + 3)) << "the outer corner is filled";
}

TEST_F(ViewTest, MediaCardAndMixedDeck) {
  cast::Deck deck;
  deck.id = "cast-media001";
  deck.kind = cast::DeckKind::Video;
  deck.title = std::string(50, 'x');
  cast::Slide slide;
  slide.index = 1;
  slide.file = "media/clip.mp4";  // no mime: told by the name
  deck.pages = {slide};
  ASSERT_TRUE(cast::write_deck(f.dir, deck.id, deck, {}).ok());
  rc::ReceiverState s = rc::receiver_new(f.dir, "", kDisplay, true);
  s.live = true;
  s.session_id = deck.id;
  s.deck = deck;
  auto item = rc::current_media_slide(s);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->mime, "video/mp4");
  s.media_status = rc::line(rc::LineCode::PreparingVideo);
  auto lines = screen(s, "media");
  EXPECT_TRUE(shows(lines, "视频"));
  EXPECT_TRUE(shows(lines, std::string(41, 'x') + "…"));
  EXPECT_TRUE(shows(lines, "正在准备视频…"));
  s.media_status.reset();
  s.deck->kind = cast::DeckKind::Audio;
  s.deck->pages[0].mime = "audio/mpeg";
  lines = drawn(s, s.window_size);
  EXPECT_TRUE(shows(lines, "音频"));
  EXPECT_TRUE(shows(lines, "正在准备…"));
  s.deck->kind = cast::DeckKind::Mixed;
  rc::load_page(s);
  lines = drawn(s, s.window_size);
  EXPECT_TRUE(shows(lines, "混合演示模式尚未实现"));
}

TEST_F(ViewTest, DocumentPagesShowTheirBlocksOrSayTheyAreEmpty) {
  cast::DocumentMap map;
  map.title = "发布说明";
  map.ranges = {{0, 3}, {3, 5}, {4, 4}, {9, 99}};
  const std::string text = "# 新功能\n\n投屏接收窗口会显示文档。\n\n- 翻页\n- 批注\n\n## 修复\n\n黑屏后恢复。\n";
  map.bytes = text.size();
  ASSERT_TRUE(cast::write_document_map(f.dir, "cast-doc00001", text, map.title, map).ok());
  auto s = rc::receiver_new(f.dir, "cast-doc00001", kDisplay, true);
  ASSERT_TRUE(s.document);
  auto lines = screen(s, "document");
  EXPECT_TRUE(shows(lines, "新功能"));
  EXPECT_TRUE(shows(lines, "发布说明"));
  EXPECT_FALSE(shows(lines, "修复"));
  EXPECT_FLOAT_EQ(s.zoom, 1.0f);
  // A range that is empty, or lies past the blocks: the page says it has no content.
  s.page = 3;
  rc::load_page(s);
  EXPECT_TRUE(shows(drawn(s, s.window_size), "第 3 页没有内容"));
  s.page = 4;
  rc::load_page(s);
  EXPECT_TRUE(shows(drawn(s, s.window_size), "第 4 页没有内容"));
}

TEST(ReceiverLines, EveryLineIsTheWindowsFixedChinese) {
  using rc::LineCode;
  struct Case {
    rc::Line line;
    const char* shown;
  } cases[] = {
      {rc::line(LineCode::MixedDeckNotBuilt), "混合演示模式尚未实现"},
      {rc::page_not_ready(12), "第 12 页还没有生成"},
      {rc::line(LineCode::PreparingVideo), "正在准备视频…"},
      {rc::line(LineCode::PreparingAudio), "正在准备音频…"},
      {rc::line(LineCode::PlaybackFinished), "播放结束"},
      {rc::line(LineCode::Playing), "正在播放"},
      {rc::Line{LineCode::ToolCannotStart, 0, "pw-play", "Permission denied"}, "pw-play 无法启动：Permission denied"},
      {rc::line(LineCode::AudioDecodeFailed), "音频解码失败（文件可能损坏或编码不支持）"},
      {rc::line(LineCode::NoAudioPlayer), "没有可用的音频输出（需要 aplay 或 pw-play）"},
      // A name that looks like a placeholder stays as it is.
      {rc::Line{LineCode::VideoSizeUnknown, 0, "{file}.mp4", {}}, "无法读取视频尺寸（需要 ffprobe）：{file}.mp4"},
      {rc::plain_line("1280×720 · 15 fps"), "1280×720 · 15 fps"},
  };
  for (const auto& c : cases) EXPECT_EQ(rc::line_text(c.line), c.shown);
}

// The receiver is a screen of its own: its texts are fixed Chinese whatever language the main window
// speaks, on every screen it shows.
TEST_F(ViewTest, EveryScreenShowsTheWindowsFixedChineseTexts) {
  f.register_display(kDisplay);
  const std::string id = f.cast_deck(3, kDisplay);
  auto s = rc::receiver_new(f.dir, "", kDisplay, true);
  auto lines = drawn(s, s.window_size);
  EXPECT_TRUE(shows(lines, "准备接收投屏"));
  EXPECT_TRUE(shows(lines, "在电脑或手机上把内容投过来，这里会立即显示"));
  cast::open_grant(f.dir / "grants.json", kDisplay, 15, 1).value();
  rc::refresh_grant_qr(s);
  EXPECT_TRUE(shows(drawn(s, s.window_size), "扫码投屏"));
  s.blackout = true;
  lines = screen(s, "paused");
  EXPECT_TRUE(shows(lines, "演示已暂停"));
  EXPECT_TRUE(shows(lines, "按 B 恢复"));
  s.blackout = false;
  rc::receiver_update(s, rc::msg::Tick{});
  ASSERT_TRUE(s.incoming);
  s.incoming->shown_at = rc::Clock::now() - std::chrono::milliseconds(600);
  s.incoming->source.clear();  // a session that names no sender
  lines = screen(s, "incoming");
  EXPECT_TRUE(shows(lines, "收到投屏"));
  EXPECT_TRUE(shows(lines, "来自「对方」"));
  EXPECT_TRUE(shows(lines, "共 3 页 · 即将进入投屏接收模式"));
  s.incoming.reset();
  s.drawing = true;
  lines = drawn(s, s.window_size);
  EXPECT_TRUE(shows(lines, "1 / 3 · F 全屏"));
  EXPECT_TRUE(shows(lines, "批注中 · 按住左键画 · D 退出 · Ctrl+Z 撤销"));
  s.drawing = false;
  s.page_image.reset();
  s.notice = rc::page_not_ready(3);
  EXPECT_TRUE(shows(drawn(s, s.window_size), "第 3 页还没有生成"));
  s.notice.reset();
  EXPECT_TRUE(shows(drawn(s, s.window_size), "等待内容…"));
  s.deck->kind = cast::DeckKind::Video;
  s.deck->pages[0].kind = cast::SlideKind::Media;
  s.deck->pages[0].mime = "video/mp4";
  lines = drawn(s, s.window_size);
  EXPECT_TRUE(shows(lines, "视频"));
  EXPECT_TRUE(shows(lines, "正在准备…"));
  s.media_status = rc::line(rc::LineCode::PlaybackFinished);
  EXPECT_TRUE(shows(drawn(s, s.window_size), "播放结束"));
}

TEST_F(ViewTest, StrokeColoursReadAsThePenDrawsThem) {
  const rc::Rgb red{1, 59 / 255.f, 48 / 255.f};
  EXPECT_EQ(rc::parse_stroke_color("#ff3b30"), red);
  EXPECT_EQ(rc::parse_stroke_color("ff3b30"), red);
  EXPECT_EQ(rc::parse_stroke_color("##ff3b30"), red);
  const rc::Rgb fallback{1, 0.23f, 0.19f};
  EXPECT_EQ(rc::parse_stroke_color("#f00"), fallback);
  EXPECT_EQ(rc::parse_stroke_color(""), fallback);
  EXPECT_EQ(rc::parse_stroke_color("#zz0000"), (rc::Rgb{1, 0, 0}));
  EXPECT_EQ(rc::parse_stroke_color("+f0000"), (rc::Rgb{15 / 255.f, 0, 0}));
  // Six bytes of non-ASCII text: channel by channel, unreadable pairs 255, no crash.
  EXPECT_EQ(rc::parse_stroke_color("红绿"), (rc::Rgb{1, 1, 1}));
}

// The casting icon of the waiting screen and of the incoming card is the cast tile: a square tile of
// 0.8 of its side, centred, outlined 1 px in the frame colour, with a 16:9 screen inside it
// outlined in the line colour. (A monitor on a stand is neither square nor 16:9.)
TEST_F(ViewTest, TheCastingIconIsTheCastTile) {
  const tk::Color line = tk::Color::rgb8(0xA8, 0xAE, 0xB6), accent = tk::Color::rgb8(0xD4, 0xA8, 0x53),
                  frame = tk::Color::rgb8(0x40, 0x40, 0x40);
  for (const float side : {320.0f, 103.2f}) {
    SCOPED_TRACE(side);
    const int n = static_cast<int>(side);
    tk::BoxStyle black;
    black.background = tk::Color::rgb8(0, 0, 0);
    QImage img = tk::render_to_image(tk::container(rc::cast_icon(side, line, accent, frame)).style(black), {side, side}, 1, tk::Theme::dark());
    // The bounds of the pixels near a colour (the outlines are antialiased).
    auto box = [&](tk::Color c) {
      int x0 = n, y0 = n, x1 = -1, y1 = -1;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
          const QColor px = img.pixelColor(x, y);
          if (std::abs(px.red() - c.r * 255) + std::abs(px.green() - c.g * 255) + std::abs(px.blue() - c.b * 255) > 24) continue;
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
      return std::array<int, 4>{x0, y0, x1, y1};
    };
    const auto tile = box(frame);
    EXPECT_NEAR(tile[2] - tile[0] + 1, 0.8 * side, 2.5);
    EXPECT_NEAR(tile[3] - tile[1] + 1, 0.8 * side, 2.5);
    EXPECT_NEAR((tile[0] + tile[2] + 1) / 2.0, side / 2, 1.5);
    const auto screen = box(line);
    EXPECT_NEAR(screen[2] - screen[0] + 1, 0.52 * side + 2.2, 3);
    EXPECT_NEAR(screen[3] - screen[1] + 1, 0.2925 * side + 2.2, 3);
  }
}

TEST_F(ViewTest, IncomingCardFadesAndScales) {
  struct Case {
    float t, alpha, progress;
  } cases[] = {{0, 0, 0}, {0.09f, 0.5f, 0.05625f}, {0.5f, 1, 0.3125f}, {1.39f, 0.5f, 0.86875f}, {1.6f, 0, 1}, {3, 0, 1}};
  for (const auto& c : cases) {
    auto [a, p] = rc::incoming_fade(c.t);
    EXPECT_NEAR(a, c.alpha, 1e-4) << c.t;
    EXPECT_NEAR(p, c.progress, 1e-4) << c.t;
  }
  EXPECT_FLOAT_EQ(rc::ui_scale(1080), 1.2f);
  EXPECT_FLOAT_EQ(rc::ui_scale(500), 0.85f);
  EXPECT_FLOAT_EQ(rc::ui_scale(2400), 2.2f);
}

TEST_F(ViewTest, DocumentPageBoxAndZoom) {
  struct Case {
    tk::Size window;
    float zoom;
    tk::Size box;
    float scale;
  } cases[] = {{{1824, 1026}, 1, {1824, 1026}, 2}, {{912, 2000}, 1, {912, 513}, 1},
               {{100, 100}, 1, {100, 56.25f}, 0.25f}, {{912, 513}, 0.5f, {912, 513}, 0.5f}, {{0, 500}, 1, {0, 500}, 0.25f}};
  for (const auto& c : cases) {
    auto l = rc::document_layout(c.window, c.zoom);
    EXPECT_NEAR(l.page_box.width, c.box.width, 0.01);
    EXPECT_NEAR(l.page_box.height, c.box.height, 0.01);
    EXPECT_FLOAT_EQ(l.page_scale, c.scale);
  }
  EXPECT_FLOAT_EQ(rc::document_zoom(1026), 0.5f);
  EXPECT_FLOAT_EQ(rc::document_zoom(2000), 0.35f);
  EXPECT_FLOAT_EQ(rc::document_zoom(400), 1.0f);
  EXPECT_FLOAT_EQ(rc::document_zoom(std::numeric_limits<double>::infinity()), 1.0f);
}

}  // namespace
}  // namespace receivertest
