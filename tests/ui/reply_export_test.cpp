#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "harness.hpp"
#include "ui/reply_card.hpp"
#include "ui/reply_html.hpp"

using namespace veknative::ui;
using veknative::toolkit::Color;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The chunk types of a PNG file in order, and its IHDR bit depth and colour type.
struct PngShape {
  std::vector<std::string> chunks;
  int depth = 0, colour_type = 0;
};
PngShape png_shape(const std::string& png) {
  PngShape out;
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
  };
  if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return out;
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t length = be32(at);
    const std::string type = png.substr(at + 4, 4);
    if (out.chunks.empty() && type == "IHDR") {
      out.depth = std::uint8_t(png[at + 16]);
      out.colour_type = std::uint8_t(png[at + 17]);
    }
    if (out.chunks.empty() || out.chunks.back() != type) out.chunks.push_back(type);
    at += 12 + std::size_t(length);
  }
  return out;
}

QImage decode(const std::string& png) {
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG");
  return image;
}

QRgb rgb_of(const Color& c) {
  return qRgb(int(std::lround(c.r * 255)), int(std::lround(c.g * 255)), int(std::lround(c.b * 255)));
}

}  // namespace

// ---- the HTML page ----

TEST(ReplyHtml, EscapesTheFiveCharacters) {
  EXPECT_EQ(html_escape(R"(a "b" & 'c' <d> é)"), "a &quot;b&quot; &amp; &#39;c&#39; &lt;d&gt; é");
  EXPECT_EQ(html_escape(""), "");
}

TEST(ReplyHtml, PageCarriesTheAppearanceAndEscapedHeader) {
  struct Row {
    int appearance;
    const char* scheme;
    const char* bg;
    const char* link;
  };
  for (const Row& row : {Row{1, "light", "#eff1f3", "#248b80"}, Row{0, "dark", "#222222", "#4fd1c5"}}) {
    const std::string page = export_reply_html("Some **bold** words.", palette_for(row.appearance),
                                               "Lattice <Agent>", "why \"x\" < y\nand > z");
    EXPECT_EQ(page.rfind("<!doctype html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\" />\n", 0), 0u);
    EXPECT_TRUE(has(page, std::string("color-scheme: ") + row.scheme + ";")) << row.scheme;
    EXPECT_TRUE(has(page, std::string("--bg: ") + row.bg + ";"));
    EXPECT_TRUE(has(page, std::string("--link: ") + row.link + ";"));
    EXPECT_TRUE(has(page, "<title>Lattice &lt;Agent&gt;</title>\n"));
    EXPECT_TRUE(has(page, "<header><span class=\"who\">Lattice &lt;Agent&gt;</span><span class=\"topic\">why "
                          "&quot;x&quot; &lt; y\nand &gt; z</span></header>\n<hr />\n"));
    EXPECT_TRUE(has(page, "<article class=\"md\">\n<p>Some <strong>bold</strong> words.</p>\n</article>\n"));
    EXPECT_EQ(page.substr(page.size() - 24), "</main>\n</body>\n</html>\n");
    // Self-contained: no scripts, style sheets or fonts from elsewhere.
    EXPECT_FALSE(has(page, "<script") || has(page, "<link") || has(page, "@import") || has(page, "url("));
  }
}

TEST(ReplyHtml, MarkdownExtensionsAndRawHtml) {
  const std::string page = export_reply_html(
      "| a | b |\n|---|---|\n| 1 | 2 |\n\n~~gone~~\n\n- [x] done\n\nNote[^1].\n\n[^1]: The footnote.\n\n"
      "<script>alert(1)</script>\n\n[click](javascript:alert(1)) www.example.com\n",
      palette_for(0), "L", "");
  EXPECT_TRUE(has(page, "<th>a</th>"));
  EXPECT_TRUE(has(page, "<del>gone</del>"));
  EXPECT_TRUE(has(page, "checked=\"\" disabled=\"\""));
  EXPECT_TRUE(has(page, "class=\"footnotes\""));
  EXPECT_FALSE(has(page, "<script>alert"));
  EXPECT_FALSE(has(page, "javascript:"));
  EXPECT_FALSE(has(page, "href=\"http://www.example.com\""));  // bare addresses stay text
  const std::string empty = export_reply_html("", palette_for(1), "L", "");
  EXPECT_TRUE(has(empty, "<article class=\"md\">\n\n</article>\n</main>"));
}

TEST(ReplyHtml, DiagramsAreDrawnAsTheWindowDrawsThemAndThePageSpeaksTheInterfaceLanguage) {
  ui_test_app();
  const std::string markdown =
      "Before.\n\n```mermaid\nflowchart LR\n  A[Start] --> B{Ready & <set>?}\n  B --> C[Go]\n```\n\n"
      "```mermaid\nthis is not a diagram at all\n```\n\n```js\nlet a = 1 < 2;\n```\n";
  const std::string page = export_reply_html(markdown, palette_for(1), "L", "", veknative::base::UiLanguage::English);
  EXPECT_EQ(page.rfind("<!doctype html>\n<html lang=\"en\">\n", 0), 0u);
  EXPECT_TRUE(has(export_reply_html("x", palette_for(1), "L", "", veknative::base::UiLanguage::Chinese),
                  "<html lang=\"zh-CN\">"));

  // The flowchart is a picture (its source kept beside it, escaped); the block that does not parse
  // and the other language stay code.
  const std::string img = "<img alt=\"Diagram\" width=\"800\" height=\"";
  ASSERT_EQ(std::count(page.begin(), page.end(), '\0'), 0);
  const std::size_t at = page.find(img);
  ASSERT_NE(at, std::string::npos) << page.substr(0, 4000);
  EXPECT_EQ(page.find(img, at + 1), std::string::npos) << "one diagram";
  EXPECT_TRUE(has(page, "<summary>Source</summary><pre><code class=\"language-mermaid\">flowchart LR\n  A[Start] --&gt; "
                        "B{Ready &amp; &lt;set&gt;?}"));
  EXPECT_TRUE(has(page, "<pre><code class=\"language-mermaid\">this is not a diagram at all\n</code></pre>"));
  EXPECT_TRUE(has(page, "<pre><code class=\"language-js\">let a = 1 &lt; 2;\n</code></pre>"));

  // The picture decodes at twice its declared size and draws something besides the background.
  const std::string marker = "src=\"data:image/png;base64,";
  const std::size_t b64 = page.find(marker, at);
  ASSERT_NE(b64, std::string::npos);
  const std::size_t end = page.find('"', b64 + marker.size());
  const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(page.substr(b64 + marker.size(), end - b64 - marker.size())));
  QImage image;
  ASSERT_TRUE(image.loadFromData(bytes, "PNG"));
  EXPECT_EQ(image.width(), 1600);
  const int declared = std::stoi(page.substr(at + img.size()));
  EXPECT_EQ(image.height(), declared * 2);
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 7)
    for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 3u) << "boxes, lines and labels were drawn";
}

// ---- the PNG card and the page ----

TEST(ReplyCard, TopicIsOneLineOfAtMost48Characters) {
  std::string forty_eight, forty_nine;
  for (int i = 0; i < 48; ++i) forty_eight += "界";
  forty_nine = forty_eight + "x";
  std::string cut;
  for (int i = 0; i < 47; ++i) cut += "界";
  cut += "…";
  struct Row {
    std::string in, out;
  };
  for (const Row& row : {Row{"  two\n\nlines \t here ", "two lines here"}, Row{forty_eight, forty_eight},
                         Row{forty_nine, cut}, Row{" \n ", ""}, Row{"a\u3000b", "a b"}})
    EXPECT_EQ(card_topic_text(row.in), row.out) << row.in;
}

TEST(ReplyCard, BitmapSizeAndHeightLimit) {
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  auto size = [](float w, float h) { return std::get<Size>(card_bitmap_size(w, h)); };
  auto error = [](float w, float h) { return std::get<CardFailure>(card_bitmap_size(w, h)).text(); };
  auto too_tall = [](float w, float h) { return std::get<CardFailure>(card_bitmap_size(w, h)).too_tall; };
  EXPECT_EQ(size(912, 12000), Size(1824, 24000));
  EXPECT_EQ(size(912, 100.25f), Size(1824, 201));
  EXPECT_EQ(size(0, 0), Size(1, 1));
  EXPECT_EQ(error(912, 12000.5f), "reply is too tall to export as one image (12001 px)");
  EXPECT_EQ(error(912, INFINITY), "reply is too tall to export as one image (inf px)");
  EXPECT_EQ(error(NAN, 10), "reply is too tall to export as one image (10 px)");
  // The height goes to the caller as a number, to be worded in the user's language.
  EXPECT_EQ(too_tall(912, 12000.5f), 12001.0);
}

TEST(ReplyCard, OneLineReplyDecodesToACardOfItsLaidOutHeight) {
  ui_test_app();
  for (int appearance : {0, 1}) {
    ReplyCardInput in = reply_card_input(14, appearance);
    in.label = "Lattice Agent";
    in.topic = "What does the  build\nneed?";
    in.markdown = "One **short** line with `code`.";
    const float h = measure_markdown_height(in);
    ASSERT_TRUE(std::isfinite(h));
    auto drawn = render_card_png(in);
    ASSERT_TRUE(std::holds_alternative<RenderedImage>(drawn)) << std::get<CardFailure>(drawn).text();
    const auto& card = std::get<RenderedImage>(drawn);
    EXPECT_EQ(card.width, 1824u);
    EXPECT_EQ(card.height, std::uint32_t(std::ceil(2 * h)));
    // Paddings, the header, two spacings, the divider and one line.
    EXPECT_GT(h, 26 + 26 + 14 + 14 + 1 + 14);
    EXPECT_LT(h, 140);

    const PngShape shape = png_shape(card.png);
    EXPECT_EQ(shape.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(shape.depth, 8);
    EXPECT_EQ(shape.colour_type, 6);  // RGBA
    const QImage image = decode(card.png);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), int(card.width));
    EXPECT_EQ(image.height(), int(card.height));
    ASSERT_EQ(card.rgba.size(), std::size_t(card.width) * card.height * 4);
    const veknative::ui::Palette& p = palette_for(appearance);
    EXPECT_EQ(image.pixel(0, 0), rgb_of(p.background_deep));
    EXPECT_EQ(image.pixel(1823, int(card.height) - 1), rgb_of(p.background_deep));
    // The raw pixels are the decoded ones.
    const std::size_t at = (std::size_t(card.height / 2) * card.width + 200) * 4;
    const QRgb mid = image.pixel(200, int(card.height / 2));
    EXPECT_EQ(qRgba(card.rgba[at], card.rgba[at + 1], card.rgba[at + 2], card.rgba[at + 3]), mid);
    // Not blank: the label is drawn in the accent colour, the divider across, and text below.
    std::set<QRgb> colours;
    bool accent = false;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); x += 3) {
        colours.insert(image.pixel(x, y));
        accent = accent || image.pixel(x, y) == rgb_of(p.accent);
      }
    EXPECT_TRUE(accent);
    EXPECT_GT(colours.size(), 20u);
    save_ui_png(image, appearance ? "reply_card_light" : "reply_card_dark");
  }
}

TEST(ReplyCard, RichReplyAndPagesForReview) {
  ui_test_app();
  const std::string md =
      "# Build fixed\n\nThe **linker** failed on `libfoo.a`; see [the log](https://example.com/log).\n\n"
      "## Steps\n\n1. Cleaned the cache\n2. Rebuilt with `-j 3`\n\n- [x] tests pass\n- [ ] docs\n\n"
      "> The build is green again.\n\n```cpp\nint main() { return 0; }\n```\n\n| file | lines |\n|---|---|\n"
      "| a.cpp | 12 |\n| b.cpp | 7 |\n\n中文段落也能显示。\n";
  ReplyCardInput in = reply_card_input(14, 0);
  in.label = "Lattice Agent";
  in.topic = "Why does the build fail on the second machine but not on the first one?";
  in.markdown = md;
  auto card = render_card_png(in);
  ASSERT_TRUE(std::holds_alternative<RenderedImage>(card)) << std::get<CardFailure>(card).text();
  save_ui_png(decode(std::get<RenderedImage>(card).png), "reply_card_rich");

  // A page always has the 16:9 size; what does not fit is cut.
  ReplyCardInput page = page_card_input();
  page.label = page.topic = "Deck";
  for (int i = 0; i < 6; ++i) page.markdown += md;
  auto drawn = render_page_png(page);
  ASSERT_TRUE(std::holds_alternative<RenderedImage>(drawn)) << std::get<std::string>(drawn);
  const auto& image = std::get<RenderedImage>(drawn);
  EXPECT_EQ(image.width, 1824u);
  EXPECT_EQ(image.height, 1026u);
  const QImage decoded = decode(image.png);
  EXPECT_EQ(decoded.size(), QSize(1824, 1026));
  save_ui_png(decoded, "reply_page");
  EXPECT_GT(measure_markdown_height(page), 513);
}

TEST(ReplyCard, TooTallReplyIsRefused) {
  ui_test_app();
  ReplyCardInput in = reply_card_input(14, 1);
  in.label = "Lattice Agent";
  for (int i = 0; i < 700; ++i) in.markdown += "A paragraph of the long reply.\n\n";
  const float h = measure_markdown_height(in);
  ASSERT_GT(h, 12000);
  auto drawn = render_card_png(in);
  ASSERT_TRUE(std::holds_alternative<CardFailure>(drawn));
  EXPECT_EQ(std::get<CardFailure>(drawn).text(),
            "reply is too tall to export as one image (" + std::to_string(long(std::lround(h))) + " px)");
  EXPECT_EQ(std::get<CardFailure>(drawn).too_tall, std::round(double(h)));
}

TEST(ReplyCard, UnpremultiplyRoundsAndKeepsEdges) {
  EXPECT_EQ(unpremultiply_rgba({64, 32, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255, 200, 200, 200, 100, 1, 2}),
            (std::vector<std::uint8_t>{128, 64, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255, 255, 255, 255, 100, 1, 2}));
}
