// The markdown viewer: a document with every construct rendered in each language and theme,
// layout assertions on a few blocks, block ids, the code/diagram/image rules, the block cache
// and hostile input.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <QBuffer>
#include <QImage>
#include <QMouseEvent>

#include "harness.hpp"
#include "markdown_viewer.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "ui/helpers.hpp"
#include "ui/markdown.hpp"
#include "ui/markdown_blocks.hpp"
#include "ui/selectable_text.hpp"

#include <cmark-gfm.h>

using namespace veknative::ui;
using namespace veknative::toolkit;
using markdown_test::Viewer;

namespace {

const char* kDocument = R"md(# Markdown tour

A paragraph with **strong**, *emphasis*, ~~struck~~, `inline code` and a [link](https://example.com/docs).
Autolinked: https://example.org/auto and 中文混排的段落。

## Lists

1. First ordered item
2. Second item with a nested list:
   - nested bullet
   - another
3. Third

- [ ] open task
- [x] done task
- plain bullet

> A quote with a **bold** word.
>
> > And a nested quote.

---

| Name | Value | Note |
|------|------:|------|
| alpha | 1 | short |
| beta | 22 | a longer cell |

```python
x = 1  # the answer
print("中文 #not a comment")
```

```
plain code without language
```

```mermaid
flowchart LR
  A[Start] --> B{Check}
  B -->|yes| C[Done]
  B -->|no| A
```

![local picture](pictures/dot.png "Local dot")

![web picture](https://example.com/picture.png)

###### Small heading
)md";

const char* kDocumentZh = R"md(# Markdown 导览

这一段包含 **加粗**、*强调*、~~删除线~~、`行内代码` 和一个[链接](https://example.com/docs)。
自动链接：https://example.org/auto ，以及 English mixed in.

## 列表

1. 第一项
2. 第二项，带嵌套列表：
   - 嵌套项目
   - 另一项
3. 第三项

- [ ] 未完成的任务
- [x] 已完成的任务
- 普通项目

> 引用里有一个 **加粗** 的词。
>
> > 以及嵌套的引用。

---

| 名称 | 数值 | 备注 |
|------|-----:|------|
| 甲 | 1 | 短 |
| 乙 | 22 | 较长的单元格 |

```python
x = 1  # 答案
print("中文 #不是注释")
```

```
没有语言的代码
```

```mermaid
flowchart LR
  A[开始] --> B{检查}
  B -->|是| C[完成]
  B -->|否| A
```

![本地图片](pictures/dot.png "本地圆点")

![网络图片](https://example.com/picture.png)

###### 小标题
)md";

QImage dot_png() {
  QImage img(40, 30, QImage::Format_ARGB32);
  img.fill(QColor(0x31, 0x6F, 0xD8));
  return img;
}


// The rectangles of a column's children after layout (relative to the column).
std::vector<Rect> child_rects(const Element& column_el, float width) {
  Tree tree;
  IdStates ids;
  tree = build_tree(column_el.widget(), ids);
  Node n = column_el.widget().layout(tree, Limits{{0, 0}, {width, kInfinity}});
  std::vector<Rect> out;
  for (const Node& c : n.children) out.push_back(c.rect({0, 0}));
  return out;
}

}  // namespace

TEST(UiMarkdown, EveryConstructRendersInEachLanguageAndTheme) {
  ui_test_app();
  std::vector<std::uint8_t> png;
  {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    dot_png().save(&buf, "PNG");
    png.assign(bytes.begin(), bytes.end());
  }
  for (bool light : {true, false}) {
    for (UiLanguage lang : {kEnglish, kChinese}) {
      Viewer v(light, lang);
      v.app.local_image_cache["/work/session/pictures/dot.png"] = ImageHandle::from_bytes(png);
      Element doc = v.render(lang == kChinese ? kDocumentZh : kDocument);
      Theme theme = app_theme(light ? 1 : 0);
      Element page = container(doc).padding(16).width(fill()).style(BoxStyle{v.viewer.palette.background, {}, {}, {}, false});
      Size size = measure(page, Limits{{832, 0}, {832, kInfinity}});
      QImage img = render_to_image(page, {832, std::ceil(size.height)}, 1, theme, v.viewer.palette.text);
      save_ui_png(img, std::string("markdown_") + (light ? "light" : "dark") + (lang == kChinese ? "_zh" : "_en"));
      EXPECT_GT(size.height, 900);
      // Headings, paragraphs and cells take text indices; two text code blocks take code indices.
      EXPECT_EQ(v.viewer.code_block_index, 2u);
      EXPECT_GT(v.viewer.text_block_index, 10u);
    }
  }
}

TEST(UiMarkdown, LayoutOfHeadingsParagraphsTablesAndCode) {
  ui_test_app();
  Viewer v(true, kEnglish);
  auto rects = child_rects(v.render("# Title\n\nA paragraph.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```\ncode\n```\n"), 800);
  ASSERT_EQ(rects.size(), 4u);
  // Blocks stack with the settings' spacing and fill the width.
  for (std::size_t i = 1; i < rects.size(); ++i) EXPECT_NEAR(rects[i].y, rects[i - 1].bottom() + 12, 0.5);
  for (const Rect& r : rects) EXPECT_NEAR(r.width, 800, 0.5);
  // The heading row carries 9 px above and 2 below its text.
  EXPECT_GT(rects[0].height, 24 * 1.35f + 11 - 1);
  // A code card: 34 px header plus padded text.
  EXPECT_NEAR(rects[3].height, 34 + 8 + 10 + 12.5f * 1.5f + 2, 3);

  // Numbers column: 1..3 -> 2 x text size; 98..102 -> 3 x; empty list at 0 -> 1 x.
  EXPECT_FLOAT_EQ(ordered_number_width(1, 3, 14), 28);
  EXPECT_FLOAT_EQ(ordered_number_width(98, 5, 14), 42);
  EXPECT_FLOAT_EQ(ordered_number_width(0, 0, 14), 14);
  EXPECT_FLOAT_EQ(diagram_area_height(20), 140);
  EXPECT_FLOAT_EQ(diagram_area_height(1000), 440);
  EXPECT_FLOAT_EQ(diagram_area_height(200), 216);
}

TEST(UiMarkdown, DiagramBlocksAreFittedIntoTheirArea) {
  ui_test_app();  // labels are measured with Qt
  MarkdownSettings settings;
  // A long chain of steps is taller than the 440 px area: shown smaller, inside it.
  std::string chain = "graph TD\n";
  for (int i = 0; i < 16; ++i) chain += "  N" + std::to_string(i) + " --> N" + std::to_string(i + 1) + "\n";
  auto [scale, scene] = markdown_diagram(chain, settings, nullptr);
  ASSERT_TRUE(scene);
  EXPECT_LT(scale, 1.0f);
  EXPECT_LE(scene->height, 440 - 16 + 0.5f);
  EXPECT_FALSE(markdown_diagram("not a diagram", settings, nullptr).second);

  // The application's renderer is asked at width 800 and the code size; a small diagram keeps its size.
  MarkdownContext app;
  std::vector<std::pair<float, float>> asked;
  app.render_diagram = [&](std::string_view, float width, float size) {
    asked.emplace_back(width, size);
    auto small = std::make_shared<veknative::diagram::DiagramScene>();
    small->width = 120;
    small->height = 60;
    small->items.push_back(veknative::diagram::Text{});
    return veknative::diagram::DiagramScenePtr(small);
  };
  auto [small_scale, small] = markdown_diagram("graph TD; A-->B", settings, &app);
  ASSERT_TRUE(small);
  EXPECT_FLOAT_EQ(small_scale, 1.0f);
  EXPECT_FLOAT_EQ(small->height, 60);
  EXPECT_EQ(asked, (std::vector<std::pair<float, float>>{{800, settings.code_size}}));
}

// A paragraph's links: each linked span covers its own bytes of the joined text, so neighbouring
// spans of one link give ranges that touch.
TEST(UiMarkdown, EachLinkedSpanCoversItsOwnBytesOfTheParagraph) {
  using Range = std::tuple<std::size_t, std::size_t, std::string>;
  const std::pair<std::string, std::vector<Range>> cases[] = {
      {"see [docs ](u)here", {{4, 9, "u"}}},
      {"中文[x](u)", {{6, 7, "u"}}},
      {"[**a**b](u) [c](v)", {{0, 1, "u"}, {1, 2, "u"}, {3, 4, "v"}}},
      {"plain words", {}},
  };
  for (const auto& [source, expected] : cases) {
    cmark_node* doc = cmark_parse_document(source.data(), source.size(), CMARK_OPT_DEFAULT);
    md::Inline in = md::resolve_inlines(cmark_node_first_child(doc), palette_for(0));
    cmark_node_free(doc);
    std::vector<Range> links;
    for (const auto& l : in.links) links.emplace_back(l.start, l.end, l.url);
    EXPECT_EQ(links, expected) << source;
  }
}

TEST(UiMarkdown, BlockIdsAndSelection) {
  EXPECT_NE(content_hash(1, 0, "paragraph", "same"), content_hash(1, 1, "paragraph", "same"));
  EXPECT_NE(content_hash(1, 0, "paragraph", "same"), content_hash(2, 0, "paragraph", "same"));
  EXPECT_NE(content_hash(1, 0, "paragraph", "same"), content_hash(1, 0, "paragraph", "samE"));
  // The id of a known message (SipHash-1-3, zero keys): owner 1 and ordinal 0 as 16 little-endian
  // bytes, "prompt", FF, "abc", FF; nothing between the numbers and the kind.
  EXPECT_EQ(content_hash(1, 0, "prompt", "abc"), 0x2bd5ddf446e8e79bULL);
  EXPECT_EQ(content_hash(1, 0, "prompt", ""),
            siphash13(std::string("\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16) + "prompt\xFF\xFF"));
  EXPECT_NE(content_hash(1, 0, "promp", "tabc"), content_hash(1, 0, "prompt", "abc"));
  EXPECT_TRUE(is_diagram_language("Mermaid"));
  EXPECT_TRUE(is_diagram_language("  mmd "));
  EXPECT_FALSE(is_diagram_language("mermaidjs"));
}

TEST(UiMarkdown, CodeSpansColourCommentsAndSwitchFonts) {
  const veknative::ui::Palette& p = palette_for(1);
  std::string text;
  auto spans = code_spans("x = 1 # note\r\n#define A\n中a\n", p, &text);
  EXPECT_EQ(text, "x = 1 # note\n#define A\n中a");
  ASSERT_GE(spans.size(), 6u);
  EXPECT_EQ(spans[0].text, "x = 1 ");
  EXPECT_EQ(*spans[0].color, p.text_soft);
  EXPECT_EQ(spans[1].text, "# note");
  EXPECT_EQ(*spans[1].color, p.faint);
  EXPECT_EQ(spans[2].text, "\n");
  EXPECT_EQ(spans[3].text, "#define A");
  EXPECT_EQ(*spans[3].color, p.faint);
  EXPECT_EQ(spans[5].text, "中");
  EXPECT_EQ(spans[5].font->name, "Inter");
  EXPECT_EQ(spans[6].font->family, Font::Family::Monospace);
  std::string one;
  EXPECT_EQ(code_spans("single", p, &one).size(), 1u);
}

TEST(UiMarkdown, ImagePathsAndFallbacks) {
  EXPECT_EQ(resolve_markdown_path("a/b.png", std::string("/s")), "/s/a/b.png");
  EXPECT_EQ(resolve_markdown_path("/abs/b.png", std::string("/s")), "/abs/b.png");
  EXPECT_EQ(markdown_local_path("https://x/y.png", std::string("/s")), std::nullopt);
  EXPECT_EQ(markdown_local_path("#anchor", std::string("/s")), std::nullopt);
  EXPECT_EQ(markdown_local_path("notes.txt", std::string("/s")), std::nullopt);
  EXPECT_EQ(markdown_local_path("p.PNG", std::string("/s")), "/s/p.PNG");

  ui_test_app();
  // An undecodable local picture shows the loading card for 10 s after the request, then the link card.
  Viewer v(true, kEnglish);
  v.app.local_image_cache["/work/session/broken.png"] = ImageHandle::from_bytes({1, 2, 3, 4});
  v.app.now_ms = 50'000;
  v.app.image_load_attempts["/work/session/broken.png"] = 45'000;
  Size loading = measure(v.render("![b](broken.png)"), Limits{{0, 0}, {600, kInfinity}});
  v.app.image_load_attempts["/work/session/broken.png"] = 30'000;
  Element link_card = v.render("![b](broken.png)");
  Size link = measure(link_card, Limits{{0, 0}, {600, kInfinity}});
  EXPECT_GT(link.height, loading.height);  // the link card has the caption and the URL
  QImage img = render_to_image(link_card, {600, 60}, 1, app_theme(1), v.viewer.palette.text);
  save_ui_png(img, "markdown_image_fallback");
}

TEST(UiMarkdown, StreamingAppendReusesCachedBlocks) {
  ui_test_app();
  Viewer v(true, kEnglish);
  MarkdownBlockCache cache;
  std::string doc;
  for (int i = 0; i < 50; ++i) doc += "Paragraph " + std::to_string(i) + " with some words.\n\n```\ncode " + std::to_string(i) + "\n```\n\n";
  v.render(doc, &cache);
  EXPECT_EQ(cache.misses(), 100u);
  cache.reset_counters();
  doc += "The streaming tail";
  v.render(doc, &cache);
  EXPECT_EQ(cache.hits(), 100u);
  EXPECT_EQ(cache.misses(), 1u);
  // A selection in one block re-renders only that block.
  cache.reset_counters();
  v.app.selection = TextSelection{content_hash(7, 3, "paragraph", "Paragraph 3 with some words."), 0, 5};
  v.render(doc, &cache);
  EXPECT_EQ(cache.misses(), 1u);
  EXPECT_EQ(cache.hits(), 100u);
  // A new link definition changes other blocks' rendering: nothing is reused.
  cache.reset_counters();
  v.render(doc + "\n\n[x]: https://example.com\n", &cache);
  EXPECT_EQ(cache.hits(), 0u);
}

// A reply's text shared with its record is known by where it lies while that memory is held: the
// same shared text again is the same document, read no more; the same bytes held anew (the memory
// let go and filled again, or a text of the same bytes elsewhere) are read as any other document.
TEST(UiMarkdown, ASharedTextIsTheSameDocumentOnlyWhileItsMemoryIsHeld) {
  ui_test_app();
  Viewer v(true, kEnglish), fresh(true, kEnglish);
  MarkdownBlockCache cache;
  auto buffer = std::make_shared<std::string>("First paragraph of the reply.\n\nSecond paragraph.\n");
  auto shot = [](Viewer& on, Element el) { return render_to_image(el, {400, 120}, 1, app_theme(1), on.viewer.palette.text); };
  auto render = [&](const vek::wire::SharedText& text) {
    v.viewer.shared_source = text;
    return shot(v, v.render(text.view(), &cache));
  };
  auto held = std::make_shared<int>(1);
  const vek::wire::SharedText first = vek::wire::SharedText::shared(*buffer, held);
  EXPECT_EQ(render(first), shot(fresh, fresh.render(first.view())));
  cache.reset_counters();
  render(first);
  EXPECT_EQ(cache.hits(), 2u);
  EXPECT_EQ(cache.misses(), 0u);
  // The memory let go, its bytes changed in place and held again: another document.
  held.reset();
  (*buffer)[0] = 'X';
  held = std::make_shared<int>(2);
  const vek::wire::SharedText changed = vek::wire::SharedText::shared(*buffer, held);
  cache.reset_counters();
  EXPECT_EQ(render(changed), shot(fresh, fresh.render(changed.view())));
  EXPECT_EQ(cache.misses(), 1u);
  // A copy of the changed text lies elsewhere: the same document, its blocks found by their bytes.
  cache.reset_counters();
  EXPECT_EQ(render(vek::wire::SharedText(changed.str())), shot(fresh, fresh.render(changed.view())));
  EXPECT_EQ(cache.misses(), 0u);
}

TEST(UiMarkdown, HostileInputRendersInLinearTime) {
  ui_test_app();
  auto timed = [](const std::string& src) {
    Viewer v(true, kEnglish);
    auto t0 = std::chrono::steady_clock::now();
    Element el = v.render(src);
    Size s = measure(el, Limits{{0, 0}, {800, kInfinity}});
    EXPECT_GT(s.height, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  std::string quotes(10'000, '>');
  quotes += " deep";
  std::string nested_list;
  for (int i = 0; i < 2000; ++i) nested_list += std::string(std::size_t(i) * 2, ' ') + "- item\n";
  std::string brackets = std::string(10'000, '[') + "x" + std::string(10'000, ']') + std::string(10'000, '(');
  std::string row = "| a | b |\n|---|---|\n|";
  while (row.size() < 10'000'000) row += " cell |";
  std::string fences = "```\n" + std::string(200'000, 'x') + "\n~~~\n```python\n";
  for (const std::string* s : {&quotes, &nested_list, &brackets, &row, &fences}) {
    double seconds = timed(*s);
    EXPECT_LT(seconds, 30) << s->size();  // a guard against blow-ups; speed is measured by the benchmark
  }
}

TEST(UiMarkdown, StoredSelectionLightsOnlyItsBlockAndExportUsesPlainText) {
  ui_test_app();
  const std::string src = "Same words here.\n\nSame words here.\n";
  Viewer v(true, kEnglish);
  auto shot = [&] {
    Element el = container(v.render(src)).padding(8).style(BoxStyle{v.viewer.palette.background, {}, {}, {}, false});
    return render_to_image(el, {400, 90}, 1, app_theme(1), v.viewer.palette.text);
  };
  QImage plain = shot();
  // The second paragraph (index 1) holds the selection; the first, with the same text, does not.
  v.app.selection = TextSelection{content_hash(7, 1, "paragraph", "Same words here."), 0, 4};
  QImage selected = shot();
  save_ui_png(selected, "markdown_selection");
  auto row_differs = [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < 400; ++x)
        if (plain.pixel(x, y) != selected.pixel(x, y)) return true;
    return false;
  };
  EXPECT_FALSE(row_differs(0, 40));
  EXPECT_TRUE(row_differs(40, 90));

  // The export viewer shows the same blocks as plain rich text.
  v.viewer.export_mode = true;
  QImage exported = shot();
  EXPECT_FALSE(exported.isNull());
}

// A document that grows renders at each step as a fresh render of it does: read again from its
// hashes, or (a live reply's) keyed by the caller as a text that only grows; and one begun anew
// under the same key (another text that is longer) renders as itself.
TEST(UiMarkdown, GrowingDocumentRendersAsAFreshRenderDoes) {
  ui_test_app();
  const std::vector<std::string> steps = {
      "# Title\n\nFirst paragraph.\n\n- one\n",
      "\n- two, loose now\n\nA para",     // the list continues, then a new paragraph
      "graph that grows\n===\n",          // the paragraph turns into a setext heading
      "\n```python\nx = 1\n",             // an unclosed fence
      "y = 2\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n",
      "| 3 | 4 |\n\nTail.",
  };
  auto shot = [](Viewer& v, Element el) {
    Element page = container(el).padding(8).style(BoxStyle{v.viewer.palette.background, {}, {}, {}, false});
    return render_to_image(page, {600, 520}, 1, app_theme(1), v.viewer.palette.text);
  };
  for (const std::uint64_t key : {std::uint64_t{0}, std::uint64_t{9}}) {
    SCOPED_TRACE(key);
    Viewer streamed(true, kEnglish), fresh(true, kEnglish);
    streamed.viewer.growing = key;
    MarkdownBlockCache cache;
    std::string doc;
    for (const std::string& step : steps) {
      doc += step;
      QImage a = shot(streamed, streamed.render(doc, &cache));
      std::uint64_t text_a = streamed.viewer.text_block_index, code_a = streamed.viewer.code_block_index;
      QImage b = shot(fresh, fresh.render(doc));
      EXPECT_EQ(a, b) << doc;
      EXPECT_EQ(text_a, fresh.viewer.text_block_index);
      EXPECT_EQ(code_a, fresh.viewer.code_block_index);
    }
    doc = "## Begun anew\n\n" + doc;
    EXPECT_EQ(shot(streamed, streamed.render(doc, &cache)), shot(fresh, fresh.render(doc)));
  }
}

// The items the toolkit's parser makes (the markdown reader's sections) are drawn as the viewer
// draws the same source: its list numbers, bullets and task boxes, its table and its image card.
TEST(UiMarkdown, ParsedItemsLookAsTheViewerDrawsTheirSource) {
  ui_test_app();
  const std::string doc =
      "1. first step\n2. second step\n\n- [ ] open task\n- [x] done task\n- plain point\n\n"
      "| name | size |\n|---|---|\n| alpha | 12 |\n\n![shot](missing.png)\n";
  auto shot = [](Viewer& v, Element el) {
    Element page = container(el).padding(8).style(BoxStyle{v.viewer.palette.background, {}, {}, {}, false});
    return render_to_image(page, {600, 420}, 1, app_theme(1), v.viewer.palette.text);
  };
  Viewer source(true, kEnglish), items(true, kEnglish);
  source.viewer.local_images = items.viewer.local_images = false;
  const QImage expected = shot(source, source.render(doc));
  markdown::Settings settings;
  settings.text_size = items.settings.text_size;
  settings.heading_sizes = items.settings.heading_sizes;
  settings.code_size = items.settings.code_size;
  settings.spacing = items.settings.spacing;
  ItemViewer viewer(items.viewer);
  const QImage drawn = shot(items, markdown::view(*markdown::parse(doc), settings, viewer));
  EXPECT_EQ(drawn, expected);
  EXPECT_EQ(items.viewer.text_block_index, source.viewer.text_block_index);
}

// A long reply keeps its whole runs of blocks across appends: only the continued block is parsed
// and built again, and the document looks as a fresh render of it does, selection included.
TEST(UiMarkdown, LongGrowingDocumentKeepsItsRunsAndMatchesAFreshRender) {
  ui_test_app();
  Viewer streamed(true, kEnglish), fresh(true, kEnglish);
  MarkdownBlockCache cache;
  std::string doc;
  for (int i = 0; i < 200; ++i) doc += "Paragraph " + std::to_string(i) + " of the long reply.\n\n";
  doc += "The tail";
  auto height = [](const Element& el) { return measure(el, Limits{{0, 0}, {600, kInfinity}}).height; };
  // The reply in a scrollable, as the transcript shows it: laid out at its whole height.
  auto top = [](Viewer& v, Element el) {
    Element page = scrollable(container(el).padding(8).style(BoxStyle{v.viewer.palette.background, {}, {}, {}, false}));
    return render_to_image(page, {600, 300}, 1, app_theme(1), v.viewer.palette.text);
  };
  (void)streamed.render(doc, &cache);
  for (const char* more : {" goes on", " and on.\n\nA new paragraph", " that ends."}) {
    doc += more;
    cache.reset_counters();
    Element el = streamed.render(doc, &cache);
    EXPECT_EQ(cache.misses(), std::string_view(more).find("\n\n") == std::string_view::npos ? 1u : 2u) << doc.size();
    EXPECT_NEAR(height(el), height(fresh.render(doc)), 0.1f);  // sums in runs round a little apart
    EXPECT_EQ(streamed.viewer.text_block_index, fresh.viewer.text_block_index);
  }
  // A selection in a block of the first run shows there, as in a fresh render.
  const auto selection = TextSelection{content_hash(7, 3, "paragraph", "Paragraph 3 of the long reply."), 0, 9};
  streamed.app.selection = fresh.app.selection = selection;
  QImage a = top(streamed, streamed.render(doc, &cache));
  QImage b = top(fresh, fresh.render(doc));
  EXPECT_EQ(a, b);
  streamed.app.selection.reset();
  EXPECT_NE(top(streamed, streamed.render(doc, &cache)), a);
}
