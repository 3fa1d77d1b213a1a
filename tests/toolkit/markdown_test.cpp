// Markdown: parse into items, HTML export, and the default view (rendered; links pressable).
#include <gtest/gtest.h>

#include "harness.hpp"
#include "toolkit/text/markdown.hpp"
#include "toolkit/widgets/widgets.hpp"

using namespace veknative::toolkit;
namespace md = veknative::toolkit::markdown;

namespace {
const char* kDoc = R"md(# Title

Some *emphasis*, **strong**, `code`, ~~gone~~ and a [link](https://example.invalid/x).

- [x] done task
- [ ] open task

3. three
4. four

> quoted text

---

```rust
fn main() {}
let x = 1;
```

| Name | Size |
|:-----|-----:|
| a    | 1    |
| bb   | 22   |

![alt text](pic.png "T")

<script>alert(1)</script>
)md";
}  // namespace

TEST(Markdown, ParsesEveryItemKind) {
  auto doc = md::parse(kDoc);
  ASSERT_GE(doc->size(), 9u);
  using K = md::Item::Kind;
  const auto& items = *doc;
  EXPECT_EQ(items[0].kind, K::Heading);
  EXPECT_EQ(items[0].level, 1);
  ASSERT_EQ(items[1].kind, K::Paragraph);
  std::vector<md::Run> runs = items[1].runs;
  auto find = [&](const char* t) {
    return *std::find_if(runs.begin(), runs.end(), [&](const md::Run& r) { return r.text == t; });
  };
  EXPECT_TRUE(find("emphasis").emphasis);
  EXPECT_TRUE(find("strong").strong);
  EXPECT_TRUE(find("code").code);
  EXPECT_TRUE(find("gone").strikethrough);
  EXPECT_EQ(find("link").link, "https://example.invalid/x");
  ASSERT_EQ(items[2].kind, K::UnorderedList);
  ASSERT_EQ(items[2].entries.size(), 2u);
  EXPECT_TRUE(items[2].entries[0].task && items[2].entries[0].done);
  EXPECT_TRUE(items[2].entries[1].task && !items[2].entries[1].done);
  EXPECT_EQ(items[3].kind, K::OrderedList);
  EXPECT_EQ(items[3].start, 3);
  EXPECT_EQ(items[4].kind, K::Quote);
  EXPECT_EQ(items[5].kind, K::Rule);
  ASSERT_EQ(items[6].kind, K::CodeBlock);
  EXPECT_EQ(items[6].language, "rust");
  EXPECT_EQ(items[6].lines, 2);
  ASSERT_EQ(items[7].kind, K::Table);
  EXPECT_EQ(items[7].columns, (std::vector<md::ColumnAlign>{md::ColumnAlign::Left, md::ColumnAlign::Right}));
  ASSERT_EQ(items[7].rows.size(), 3u);
  EXPECT_EQ(items[7].rows[2][0][0].text, "bb");
  ASSERT_EQ(items[8].kind, K::Image);
  EXPECT_EQ(items[8].url, "pic.png");
  EXPECT_EQ(items[8].alt, "alt text");
}

TEST(Markdown, HtmlExportKeepsExtensionsAndDropsRawHtml) {
  std::string doc = kDoc;
  doc.append("\nNote[^1].\n\n[^1]: The footnote.\n");
  std::string html = md::to_html(doc);
  EXPECT_NE(html.find("<table>"), std::string::npos);
  EXPECT_NE(html.find("<del>gone</del>"), std::string::npos);
  EXPECT_NE(html.find("checkbox"), std::string::npos);
  EXPECT_NE(html.find("footnote"), std::string::npos);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
}

TEST(Markdown, ViewRendersAndLinksArePressable) {
  struct Doc {
    using Message = std::string;
    md::Document doc = md::parse(kDoc);
    std::vector<std::string> links;
    Task update(const std::string& url) {
      links.push_back(url);
      return {};
    }
    Element view() const {
      md::Viewer v;
      v.on_link = [](std::string url) { return Msg(std::move(url)); };
      return Element(container(md::view(*doc, md::Settings{}, v)).padding(16).width(fill()));
    }
  } app;
  test_app();
  Runtime rt(program_of(app));
  rt.resize({640, 900}, 1);
  rt.start();
  QImage img = rt.render();
  save_png(img, "markdown");
  // Find the link by hit testing along the paragraph line: press and release on it.
  // Copied: a press re-lays the tree out, so a reference into the layout would dangle.
  const Node para = rt.layout().children[0].children[1];
  Point o{16 + para.pos.x, 16 + para.pos.y};
  Input in{rt};
  for (float x = o.x; x < o.x + para.size.width && app.links.empty(); x += 3) {
    in.move(x, o.y + 10);
    if (rt.cursor_shape() == CursorShape::Pointer) in.click(x, o.y + 10);
  }
  EXPECT_EQ(app.links, (std::vector<std::string>{"https://example.invalid/x"}));
}
