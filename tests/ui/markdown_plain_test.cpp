// A long reply's paragraphs, headings and simple lists read from its lines without parsing it, in
// a scrolled window: what is parsed when it is built and as it grows, what it draws beside the same
// reply parsed whole, and the selections made in it or stored for it.
#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>

#include "harness.hpp"
#include "markdown_viewer.hpp"
#include "markdown_window.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "ui/markdown.hpp"
#include "ui/markdown_parsed.hpp"

using namespace veknative::ui;
using namespace veknative::toolkit;
using namespace markdown_test;

namespace {

// A long reply of runs of plain blocks: a heading, eight paragraphs (some beginning with a link,
// strong words or code) and a list of bullets or of numbers, in turn.
std::string plain_runs(std::size_t runs, std::size_t from = 0) {
  std::string reply;
  for (std::size_t j = from; j < from + runs; ++j) {
    const std::string n = std::to_string(j);
    reply += "## Part " + n + "\n\n";
    for (std::size_t i = j * 8; i < j * 8 + 8; ++i)
      reply += (i % 4 == 1 ? "**Note " + std::to_string(i) + ".** " : i % 4 == 2 ? "`code` and " : "") +
               reply_paragraph(i) + "\n\n";
    reply += j % 2 ? "1. first " + n + "\n2. second " + n + "\n\n" : "- item A " + n + "\n- item B " + n + "\n\n";
  }
  return reply;
}

// The first line drawn whole in the window that begins with `prefix`.
const DrawnLine* shown_line(const std::vector<DrawnLine>& lines, std::string_view prefix) {
  for (const DrawnLine& l : lines)
    if (l.text.starts_with(prefix) && l.bounds.y > 0 && l.bounds.bottom() < 1000) return &l;
  return nullptr;
}

// A drag from the start of `line` (that of paragraph k of such a reply, after its strong words) a
// little along it: the selection it makes is that paragraph's, by its id and text.
void select_in(LongBlockWindow& w, const DrawnLine& line, std::size_t k) {
  const float y = line.bounds.y + line.bounds.height / 2;
  w.mouse(QEvent::MouseMove, line.bounds.x + 1, y);
  w.mouse(QEvent::MouseButtonPress, line.bounds.x + 1, y);
  w.mouse(QEvent::MouseMove, line.bounds.x + 80, y);
  w.mouse(QEvent::MouseButtonRelease, line.bounds.x + 80, y);
  const std::string text = "Note " + std::to_string(k) + ". " + plain_paragraph(k);
  ASSERT_TRUE(w.selected_id.has_value());
  EXPECT_EQ(*w.selected_id, content_hash(7, 11 * (k / 8) + 1 + k % 8, "paragraph", text));
}

// Of the lines drawn whole or in part, `lit` differs between the pictures, and no other.
void expect_only_lit(const QImage& a, const QImage& b, const std::vector<DrawnLine>& lines, const DrawnLine* lit) {
  for (const DrawnLine& l : lines) {
    const int row = int(l.bounds.y + l.bounds.height / 2);
    if (row < 0 || row >= a.height()) continue;
    int differ = 0;
    for (int x = 0; x < 740; ++x) differ += a.pixel(x, row) != b.pixel(x, row);
    if (&l == lit)
      EXPECT_GT(differ, 20) << l.text;
    else
      EXPECT_EQ(differ, 0) << l.text;
  }
}

}  // namespace

// A long reply's paragraphs, headings and simple lists are read from its lines, not parsed, when
// it is built: each is parsed as it comes into view. Only what lies around a block of another kind
// is parsed, and a selection stored for a paragraph never drawn is found and shown there.
TEST(UiMarkdown, ALongReplysPlainBlocksAreNotParsedWhenItIsBuilt) {
  const std::string reply = plain_runs(300);
  ASSERT_GT(reply.size(), 200'000u);
  Viewer v{true, kEnglish};
  MarkdownBlockCache cache;
  std::size_t before = markdown_documents_parsed();
  (void)v.render(reply, &cache);
  EXPECT_EQ(markdown_documents_parsed() - before, 0u) << "with the block cache";
  LongBlockWindow w(reply, false);
  EXPECT_GT(w.drawn_lines().size(), 20u);
  EXPECT_EQ(markdown_documents_parsed() - before, 0u) << "without";
  // A fenced block midway: only the stretch it lies in is parsed.
  const std::string fenced = plain_runs(150) + "```\ncode\n\nNot a paragraph\n```\n\n" + plain_runs(150, 150);
  MarkdownBlockCache again;
  before = markdown_documents_parsed();
  (void)v.render(fenced, &again);
  EXPECT_EQ(markdown_documents_parsed() - before, 1u);

  // A selection made in a paragraph (after strong words, mid-reply) stays on its line, and on no
  // other, when the reply is made again in another look: every group made anew, none of its
  // paragraphs known by its text until sought.
  LongBlockWindow plain(reply, false, true), selected(reply, false, true);
  for (LongBlockWindow* window : {&plain, &selected}) window->scroll(0.5f), window->drawn_lines();
  const std::vector<DrawnLine> lines = plain.drawn_lines();
  const DrawnLine* line = shown_line(lines, "Note ");
  ASSERT_NE(line, nullptr);
  select_in(selected, *line, std::stoul(line->text.substr(5)));
  for (LongBlockWindow* window : {&plain, &selected}) {
    window->v.viewer.palette = palette_for(0);
    window->scroll(0.5f), window->drawn_lines();
  }
  expect_only_lit(plain.rt->render(), selected.rt->render(), lines, line);
}

// The lines that could make a paragraph or a list another block, or join it to one, leave it to the
// parser: a long reply of them among plain runs draws, once all of it was drawn (every height
// shaped), wherever it is scrolled, what the same reply parsed whole draws, where it draws it.
TEST(UiMarkdown, ALongReplyReadWithoutParsingShowsWhatItDoesParsedWhole) {
  const std::vector<std::string> cases = {
      "Underlined\n===\n",  "Underlined too\n---\n",      "a | b\n--- | ---\n1 | 2\n",     "- a\n\n  goes on\n",
      "- a\nlazily\n",      "- [ ] task\n- [x] done\n",   "![picture](x.png)\n",           "* * *\n",
      "#tag is text\n",     "####### seven\n",            "+1 agreed\n",                   "1) one\n2) two\n",
      "- a\n* b\n",         "- a\n\n- b\n",               "10. ten\n11. eleven\n",         "Text\n# interrupted\n",
      "Text\n> quoted\n",   "Text\n    indented on\n",    "\tTabbed\n",                    "Text\n1. a list\n",
      "[a\nb]: /url\n",     "Text\n<div>\n\nhtml</div>\n", "    code\n",                    "- a\n    - nested\n",
      "-   wide item\n",    "Text\n***\n",                "~~~\nfenced\n\nStill\n~~~\n",   "__init__ is text\n",
      "Text\n    --- | ---\n", "Head | er\n  ===\n",      "CRLF line\r\nand more\r\n", "- a\r\n- b\r\n",
      "&amp; first\n",     "\\# escaped\n",              "## Heading\n  indented\n",   "Text  \nbroken\\\nlines\n",
  };
  std::string reply;
  for (std::size_t i = 0; reply.size() < 160'000; ++i) {
    reply += plain_runs(1, i) + cases[i % cases.size()] + "\n";
    reply += "Between " + std::to_string(i) + " and the next.\n\n";
  }
  LongBlockWindow read(reply, false), whole(reply + "[unused]: https://example.com/unused\n", false);
  for (LongBlockWindow* w : {&read, &whole})
    for (int step = 0; step <= 200; ++step) w->scroll(float(step) / 200), w->drawn_lines();
  for (float to : {0.f, 0.1f, 0.2f, 0.3f, 0.45f, 0.5f, 0.6f, 0.75f, 0.9f, 1.f}) {
    read.scroll(to);
    whole.scroll(to);
    const std::vector<DrawnLine> a = read.drawn_lines(), b = whole.drawn_lines();
    ASSERT_GT(a.size(), 20u) << "at " << to;
    ASSERT_EQ(a.size(), b.size()) << "at " << to;
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].text, b[i].text) << "at " << to << ", line " << i;
      EXPECT_NEAR(a[i].bounds.x, b[i].bounds.x, 0.01) << "at " << to << ": " << a[i].text;
      EXPECT_NEAR(a[i].bounds.y, b[i].bounds.y, 0.05) << "at " << to << ": " << a[i].text;
    }
  }
}

// A long reply that streams in grows with nothing parsed: each step reads the lines of its last
// group again (the blocks before are kept), and a selection made in a paragraph of it stays on that
// paragraph's line as it grows on; it then draws what a fresh window of its text draws.
TEST(UiMarkdown, ALongReplyGrowingIsReadAgainOnlyAtItsEndAndKeepsASelectionMadeInIt) {
  std::string reply = plain_runs(120);
  ASSERT_GT(reply.size(), 100'000u);
  LongBlockWindow w(reply, false, true), plain(reply, false, true);
  std::vector<DrawnLine> lines;
  const DrawnLine* line = nullptr;
  std::string prefix = "Note ";
  const auto show = [&](float to) {
    for (LongBlockWindow* window : {&w, &plain}) window->scroll(to), window->drawn_lines();
    lines = plain.drawn_lines();
    line = shown_line(lines, prefix);
  };
  show(0.5f);
  ASSERT_NE(line, nullptr);
  const std::size_t k = std::stoul(line->text.substr(5));
  prefix = "Note " + std::to_string(k) + ".";
  select_in(w, *line, k);
  const std::size_t parsed = markdown_documents_parsed();
  for (const char* more : {"", "More words", " and on.\n\n## A heading\n\nA new paragraph", "\n\n- an item\n- another",
                           " ends.\n\nThe last words."}) {
    SCOPED_TRACE(more);
    w.code += more, plain.code += more;
    for (float to = 0.49f; to < 0.51f; to += 0.0005f) {  // where its line shows, as the reply grew below it
      show(to);
      if (line) break;
    }
    ASSERT_NE(line, nullptr);
    expect_only_lit(plain.rt->render(), w.rt->render(), lines, line);
  }
  EXPECT_EQ(markdown_documents_parsed(), parsed);
  LongBlockWindow fresh(w.code, false);
  for (float to : {0.f, 1.f}) {
    w.scroll(to), fresh.scroll(to);
    w.drawn_lines(), fresh.drawn_lines();
    std::vector<std::string> a, b;
    for (const DrawnLine& l : w.drawn_lines()) a.push_back(l.text);
    for (const DrawnLine& l : fresh.drawn_lines()) b.push_back(l.text);
    EXPECT_EQ(a, b) << "at " << to;
  }
}
