// The markdown viewer's long documents in a scrolled window, through the toolkit's real input
// path: a long code block's runs of lines and a long reply's paragraphs, each made and shaped as
// it comes into view, where they are drawn, how they select and how a long reply is parsed.
#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>

#include "harness.hpp"
#include "markdown_viewer.hpp"
#include "markdown_window.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "ui/markdown.hpp"
#include "ui/selectable_paragraphs.hpp"
#include "ui/selectable_text.hpp"

using namespace veknative::ui;
using namespace veknative::toolkit;
using namespace markdown_test;


TEST(UiMarkdown, ALongCodeBlockShowsEachOfItsLinesWhereverItIsScrolled) {
  LongBlockWindow w;
  ASSERT_GT(w.code.size(), 200'000u);  // longer than one paragraph is ever shaped
  struct Case {
    float to;
    std::size_t first, last;  // lines that must be on screen
  };
  for (const Case& c : {Case{0, 0, 20}, Case{0.5f, 1495, 1505}, Case{1, 2980, 2999}}) {
    w.scroll(c.to);
    const std::vector<std::string> lines = w.drawn();
    for (std::size_t i = c.first; i <= c.last; ++i) EXPECT_TRUE(has(lines, LongBlockWindow::line(i))) << "at " << c.to << ": line " << i;
    // What is drawn is a screenful, not the block.
    EXPECT_LT(lines.size(), 80u) << "at " << c.to;
  }
  // Wrapped lines: wherever it is scrolled, the code's rows follow one another without a gap or an
  // overlap (each run stands where its measured height puts it), down to the last line's end.
  LongBlockWindow wide(true);
  for (int step = 0; step <= 20; ++step) {  // the runs' ends come into view at some of these
    const float to = float(step) / 20;
    wide.scroll(to);
    std::vector<DrawnLine> rows;
    for (const DrawnLine& l : wide.drawn_lines())
      if (l.size == 12.5f) rows.push_back(l);  // the code's rows (the header's label is smaller)
    ASSERT_GT(rows.size(), 30u) << "at " << to;
    for (std::size_t i = 1; i < rows.size(); ++i)
      EXPECT_NEAR(rows[i].bounds.y, rows[i - 1].bounds.y + rows[i - 1].bounds.height, 0.01) << "at " << to << ", row " << i;
    if (step == 20) {
      EXPECT_TRUE(LongBlockWindow::line(LongBlockWindow::kLines - 1, true).ends_with(rows.back().text)) << rows.back().text;
    }
  }
}

TEST(UiMarkdown, ALongCodeBlockShapesForTheirHeightsOnlyTheRunsOfLinesInView) {
  // 3000 lines in runs of 32 lines (600 px high): a 1000 px window shows three runs at most, and
  // the rest are estimated from their lines until they come into view.
  constexpr std::size_t kScreenful = 3;
  const std::size_t before = measured_line_runs();
  LongBlockWindow w;
  EXPECT_TRUE(has(w.drawn(), LongBlockWindow::line(0)));
  EXPECT_LE(measured_line_runs() - before, kScreenful) << "on opening";
  struct Step {
    float width, to;
    std::size_t line;  // on screen there
  };
  // Scrolled elsewhere, then at another width (every run's height new), then to the end.
  for (const Step& s : {Step{760, 0.5f, 1500}, Step{700, 0.5f, 1500}, Step{700, 1, 2999}}) {
    const std::size_t at = measured_line_runs();
    w.rt->resize({s.width, 1000}, 1);
    w.scroll(s.to);
    EXPECT_TRUE(has(w.drawn(), LongBlockWindow::line(s.line))) << s.width << " at " << s.to;
    EXPECT_LE(measured_line_runs() - at, kScreenful) << s.width << " at " << s.to;
  }
  // Wrapped lines, whose estimate falls short of their shaped height: runs shaped above what is in
  // view leave it where it was, and so do runs shaped below it.
  LongBlockWindow wide(true);
  wide.rt->resize({540, 1000}, 1);  // where their words leave a row more than their columns fill
  auto rows_at = [&](float to) {
    wide.scroll(to);
    std::vector<std::pair<std::string, float>> rows;
    for (const DrawnLine& l : wide.drawn_lines())
      if (l.size == 12.5f) rows.emplace_back(l.text, l.bounds.y);
    return rows;
  };
  const auto shown = rows_at(0.5f);
  ASSERT_GT(shown.size(), 30u);
  for (float step : {-0.002f, 0.002f}) {  // less than a screenful each: up, then down
    for (int i = 1; i <= 6; ++i) rows_at(0.5f + step * float(i));
    EXPECT_EQ(rows_at(0.5f), shown) << "after scrolling by " << step;
  }
}

TEST(UiMarkdown, ALongCodeBlockSelectsAcrossItsRunsOfLinesAndCopiesItsWholeCode) {
  LongBlockWindow w;
  // The copy button (the header's last, 26 px wide under 10 px of padding) sends the whole code.
  w.scroll(0);
  const float copy_x = 760 - 10 - 1 - 10 - 13, copy_y = 10 + 17;
  w.mouse(QEvent::MouseMove, copy_x, copy_y);
  w.mouse(QEvent::MouseButtonPress, copy_x, copy_y);
  w.mouse(QEvent::MouseButtonRelease, copy_x, copy_y);
  ASSERT_EQ(w.copied.size(), 1u);
  EXPECT_EQ(w.copied[0], w.code);

  // At the block's end (its text ends 10 px above the card's bottom, the window's padding below
  // that), each line 18.75 px high (12.5 px code, line height 1.5).
  w.scroll(1);
  const QImage before = w.rt->render();
  const float bottom = 1000 - 10 - 1 - 10, row = 12.5f * 1.5f;
  auto y_of = [&](std::size_t line) { return bottom - row * (float(LongBlockWindow::kLines - line) - 0.5f); };
  // From before line 2960 to past the end of line 2990: a run of lines ends between them.
  w.mouse(QEvent::MouseMove, 25, y_of(2960));
  w.mouse(QEvent::MouseButtonPress, 25, y_of(2960));
  w.mouse(QEvent::MouseMove, 400, y_of(2975));
  w.mouse(QEvent::MouseMove, 740, y_of(2990));
  w.mouse(QEvent::MouseButtonRelease, 740, y_of(2990));
  std::string expected;
  for (std::size_t i = 2960; i <= 2990; ++i) expected += LongBlockWindow::line(i) + (i < 2990 ? "\n" : "");
  EXPECT_EQ(w.selection(), expected);
  // Every selected line lights up, in each run; the lines around stay as they were.
  const QImage after = w.rt->render();
  auto same_row = [&](std::size_t line) {
    const int y = int(y_of(line));
    for (int x = 0; x < before.width(); ++x)
      if (before.pixel(x, y) != after.pixel(x, y)) return false;
    return true;
  };
  for (std::size_t line : {2960, 2975, 2976, 2990}) EXPECT_FALSE(same_row(line)) << "line " << line;
  for (std::size_t line : {2955, 2991, 2995}) EXPECT_TRUE(same_row(line)) << "line " << line;
}

// A long block keeps where its runs of lines start with its place in the window, found for its text:
// a block made anew of another text in that place (a reply that grew, another reply's code) lays
// out, draws and selects as in a window that showed only that text, wherever it is scrolled.
TEST(UiMarkdown, ALongCodeBlockMadeAgainOfAnotherTextLaysOutAsAFreshOne) {
  const std::string code = LongBlockWindow::lines(LongBlockWindow::kLines);
  // The same length with its line feeds elsewhere: one joins two lines, one splits a line later on.
  std::string moved = code;
  moved[moved.find('\n', 5000)] = ' ';
  moved[moved.find(' ', 90'000)] = '\n';
  struct Case {
    const char* name;
    std::string then;
    float width;  // of the window when the block is made again
  };
  const std::vector<Case> cases = {
      {"the same text", code, 760},
      {"the same text at another width", code, 700},
      {"lines added", code + LongBlockWindow::lines(40).substr(0, 3000), 760},
      {"lines taken away", code.substr(0, code.find('\n', 100'000) + 1), 760},
      {"its line feeds elsewhere", moved, 760},
  };
  auto rows = [](LongBlockWindow& w, float to) {
    w.scroll(to);
    std::vector<std::pair<std::string, float>> out;
    for (const DrawnLine& l : w.drawn_lines())
      if (l.size == 12.5f) out.emplace_back(l.text, l.bounds.y);
    return out;
  };
  auto drag_over = [](LongBlockWindow& w, float y) {
    w.mouse(QEvent::MouseMove, 25, y);
    w.mouse(QEvent::MouseButtonPress, 25, y);
    w.mouse(QEvent::MouseMove, 740, y + 60);
    w.mouse(QEvent::MouseButtonRelease, 740, y + 60);
    return w.selection();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LongBlockWindow kept(code);
    for (float to : {0.5f, 1.f, 0.2f}) (void)rows(kept, to);  // runs shaped here and there
    kept.code = c.then;
    kept.rt->resize({c.width, 1000}, 1);
    LongBlockWindow fresh(c.then);
    fresh.rt->resize({c.width, 1000}, 1);
    for (float to : {0.f, 0.5f, 1.f, 0.3f}) {
      const auto shown = rows(fresh, to);
      ASSERT_GT(shown.size(), 20u) << "at " << to;
      EXPECT_EQ(rows(kept, to), shown) << "at " << to;
      EXPECT_EQ(drag_over(kept, 400), drag_over(fresh, 400)) << "at " << to;
    }
  }
}


// A reply of thousands of paragraphs draws, wherever it is scrolled, the paragraphs there one after
// another without a gap or an overlap, and makes and shapes only those: not the reply.
TEST(UiMarkdown, ALongReplyOfParagraphsShapesOnlyTheParagraphsInViewWhereverItIsScrolled) {
  constexpr std::size_t kParagraphs = 4000;
  Paragraph::clear_cache();
  LongBlockWindow w(reply_paragraphs(kParagraphs), false);
  struct Case {
    float to;
    std::size_t paragraph;  // on screen there
  };
  for (const Case& c : {Case{0, 3}, Case{0.5f, 2000}, Case{1, kParagraphs - 1}, Case{0.25f, 1000}}) {
    w.scroll(c.to);
    const std::vector<DrawnLine> lines = w.drawn_lines();
    ASSERT_GT(lines.size(), 20u) << "at " << c.to;
    EXPECT_LT(lines.size(), 120u) << "at " << c.to;
    std::string shown;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      shown += lines[i].text;
      if (i > 0) {
        EXPECT_GE(lines[i].bounds.y, lines[i - 1].bounds.y + lines[i - 1].bounds.height - 0.01) << "at " << c.to << ", line " << i;
        EXPECT_LE(lines[i].bounds.y, lines[i - 1].bounds.y + lines[i - 1].bounds.height + 13) << "at " << c.to << ", line " << i;
      }
    }
    const std::string wanted = plain_paragraph(c.paragraph);
    EXPECT_NE(shown.find(wanted.substr(0, 40)), std::string::npos) << "at " << c.to << ": " << wanted;
    // Only a few screenfuls of paragraphs were ever shaped, of thousands.
    EXPECT_LT(Paragraph::cache_size(), 400u) << "at " << c.to;
  }
  // Scrolled a little up and down from the middle, what it showed stays where it was.
  auto rows_at = [&](float to) {
    w.scroll(to);
    std::vector<std::pair<std::string, float>> rows;
    for (const DrawnLine& l : w.drawn_lines()) rows.emplace_back(l.text, l.bounds.y);
    return rows;
  };
  const auto shown = rows_at(0.6f);
  for (float step : {-0.0005f, 0.0005f}) {
    for (int i = 1; i <= 6; ++i) rows_at(0.6f + step * float(i));
    const auto again = rows_at(0.6f);
    ASSERT_EQ(again.size(), shown.size()) << "after scrolling by " << step;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(again[i].first, shown[i].first) << "after scrolling by " << step;
      EXPECT_NEAR(again[i].second, shown[i].second, 0.01) << "after scrolling by " << step << ": " << shown[i].first;
    }
  }
  // At the end the last paragraph ends the reply, as high as the window's padding above its bottom.
  w.scroll(1);
  const std::vector<DrawnLine> end = w.drawn_lines();
  ASSERT_FALSE(end.empty());
  EXPECT_TRUE(plain_paragraph(kParagraphs - 1).ends_with(end.back().text)) << end.back().text;
  EXPECT_NEAR(end.back().bounds.bottom(), 1000 - 10, 1.5);
}

// A long reply of short runs of paragraphs, each after a heading, draws wherever it is scrolled the
// paragraphs there one after another, and shapes only those: its headings are shaped, its
// paragraphs (most of its text) only as they come into view.
TEST(UiMarkdown, ALongReplyOfShortRunsBetweenHeadingsShapesOnlyTheParagraphsInView) {
  constexpr std::size_t kParagraphs = 4000, kRun = 8;
  std::string reply;
  for (std::size_t i = 0; i < kParagraphs; ++i) {
    if (i % kRun == 0) reply += "## Part " + std::to_string(i / kRun) + "\n\n";
    reply += reply_paragraph(i) + "\n\n";
  }
  Paragraph::clear_cache();
  LongBlockWindow w(reply, false);
  struct Case {
    float first;
    std::size_t second;  // the paragraph on screen there
  };
  for (const Case& at : {Case{0, 3}, Case{0.5f, 2000}, Case{1, kParagraphs - 1}}) {
    w.scroll(at.first);
    const std::vector<DrawnLine> lines = w.drawn_lines();
    ASSERT_GT(lines.size(), 20u) << "at " << at.first;
    std::string shown;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      shown += lines[i].text;
      if (i > 0) {
        EXPECT_GE(lines[i].bounds.y, lines[i - 1].bounds.y + lines[i - 1].bounds.height - 0.01) << "at " << at.first << ", line " << i;
      }
    }
    const std::string wanted = plain_paragraph(at.second);
    EXPECT_NE(shown.find(wanted.substr(0, 40)), std::string::npos) << "at " << at.first << ": " << wanted;
    // The headings (one for each run) and a few screenfuls of paragraphs, of thousands.
    EXPECT_LT(Paragraph::cache_size(), kParagraphs / kRun + 400) << "at " << at.first;
  }
}

// A reply that is one long paragraph (its lines joined by single line feeds, or one long line) is
// shaped in pieces, only those in view, which draw one under another as the paragraph's lines; a
// drag across pieces selects the paragraph's text between its ends, by the paragraph's id and whole
// text, as the paragraph shaped whole does.
TEST(UiMarkdown, ALongParagraphIsShapedInPiecesAndSelectsAcrossThemAsAWhole) {
  for (const std::size_t kLines : {1500, 3000})  // (of more than 256 KiB: never parsed whole)
  for (const char* joiner : {"\n", " "}) {
    SCOPED_TRACE(std::string(joiner[0] == ' ' ? "one line of " : "lines: ") + std::to_string(kLines));
    std::string reply, whole;
    for (std::size_t i = 0; i < kLines; ++i) {
      reply += (i ? joiner : "") + reply_paragraph(i);
      whole += (i ? " " : "") + plain_paragraph(i);
    }
    LongBlockWindow w(reply, false);
    const std::size_t measured = measured_paragraphs();
    w.scroll(0.5f);
    w.drawn_lines();  // the pieces in view shaped, the reply laid out again at their heights
    const std::vector<DrawnLine> lines = w.drawn_lines();
    ASSERT_GT(lines.size(), 30u);
    EXPECT_GE(measured_paragraphs() - measured, 2u);  // pieces, not the whole paragraph
    EXPECT_LT(measured_paragraphs() - measured, 60u);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      EXPECT_GE(lines[i].bounds.y, lines[i - 1].bounds.y + lines[i - 1].bounds.height - 0.01) << "line " << i;
      EXPECT_LE(lines[i].bounds.y, lines[i - 1].bounds.y + lines[i - 1].bounds.height + 0.01) << "line " << i;
    }
    // From the start of the fifth line drawn to the start of the twenty-fifth: past a piece's end.
    const std::size_t last = 24;
    const DrawnLine &from = lines[4], &to = lines[last];
    w.mouse(QEvent::MouseMove, from.bounds.x + 0.5f, from.bounds.y + from.bounds.height / 2);
    w.mouse(QEvent::MouseButtonPress, from.bounds.x + 0.5f, from.bounds.y + from.bounds.height / 2);
    w.mouse(QEvent::MouseMove, 400, lines[14].bounds.y + 5);
    w.mouse(QEvent::MouseMove, to.bounds.x + 0.5f, to.bounds.y + to.bounds.height / 2);
    w.mouse(QEvent::MouseButtonRelease, to.bounds.x + 0.5f, to.bounds.y + to.bounds.height / 2);
    ASSERT_TRUE(w.selected_id.has_value());
    EXPECT_EQ(*w.selected_id, content_hash(7, 0, "paragraph", whole));
    EXPECT_EQ(w.selected_text.str(), whole);
    // (The lines drawn, without the spaces where they wrap or end, as the selection reads.)
    auto squeezed = [](std::string t) {
      std::erase_if(t, [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\xE2' || c == '\x80' || c == '\xA8'; });
      return t;
    };
    std::string shown;
    for (std::size_t i = 4; i < last; ++i) shown += lines[i].text;
    const std::string selected = w.selection();
    EXPECT_EQ(squeezed(selected), squeezed(shown));
    EXPECT_EQ(whole.substr(std::min(w.anchor, w.focus), selected.size()), selected);

  }
}

// A paragraph of such a reply selects and opens its links as a block of its own does: by the id
// and text of that paragraph alone.
TEST(UiMarkdown, AParagraphOfALongReplySelectsAndOpensItsLinkAsABlockOfItsOwn) {
  constexpr std::size_t kParagraphs = 3000;
  LongBlockWindow w(reply_paragraphs(kParagraphs), false);
  w.scroll(0.5f);
  const std::vector<DrawnLine> lines = w.drawn_lines();
  // A paragraph of one line that starts with a link, on screen (and not the first line drawn).
  std::size_t at = lines.size(), paragraph = 0;
  for (std::size_t i = 1; i < lines.size() && at == lines.size(); ++i)
    for (std::size_t k = 1000; k < 2000; k += 5)
      if (k % 3 && k % 11 && lines[i].text.starts_with("Paragraph " + std::to_string(k) + " ")) at = i, paragraph = k;
  ASSERT_LT(at, lines.size());
  const DrawnLine& line = lines[at];
  const float y = line.bounds.y + line.bounds.height / 2;
  const QImage plain = w.rt->render();
  w.mouse(QEvent::MouseMove, line.bounds.x + 1, y);
  w.mouse(QEvent::MouseButtonPress, line.bounds.x + 1, y);
  w.mouse(QEvent::MouseMove, line.bounds.x + 60, y);
  w.mouse(QEvent::MouseButtonRelease, line.bounds.x + 60, y);
  const std::string text = plain_paragraph(paragraph);
  ASSERT_TRUE(w.selected_id.has_value());
  EXPECT_EQ(*w.selected_id, content_hash(7, paragraph, "paragraph", text));
  EXPECT_EQ(w.selected_text.str(), text);
  EXPECT_EQ(std::min(w.anchor, w.focus), 0u);
  EXPECT_TRUE(text.starts_with(w.selection())) << w.selection();
  EXPECT_GE(w.selection().size(), 6u);
  // The selection lights that paragraph's line and no other line on screen (left of the scroll bar,
  // which the press lit).
  const QImage lit = w.rt->render();
  for (const DrawnLine& l : lines) {
    const int row = int(l.bounds.y + l.bounds.height / 2);
    if (row < 0 || row >= plain.height()) continue;  // a line the window's edge cuts
    bool same = true;
    for (int x = 0; x < 740 && same; ++x) same = plain.pixel(x, row) == lit.pixel(x, row);
    EXPECT_EQ(same, &l != &line) << l.text;
  }
  // A click on its link (its first words) opens it; a drag over it did not.
  EXPECT_TRUE(w.links.empty());
  w.mouse(QEvent::MouseButtonPress, line.bounds.x + 10, y);
  w.mouse(QEvent::MouseButtonRelease, line.bounds.x + 10, y);
  EXPECT_EQ(w.links, std::vector<std::string>{"https://example.com/" + std::to_string(paragraph)});
}

// A long reply is parsed in pieces, never apart within a block that blank lines do not end: with
// fenced blocks (of backticks and of tildes, one holding a shorter fence) and HTML comments whose
// blank lines are followed by lines that would begin paragraphs, lists and quotes, it shows what
// the same reply parsed whole shows (a link reference keeps a reply whole), wherever it is scrolled;
// so does a paragraph of hundreds of KiB among them, which in pieces is never parsed whole.
TEST(UiMarkdown, ALongReplyParsedInPiecesShowsWhatItDoesParsedWhole) {
  std::string reply;
  for (std::size_t i = 0; reply.size() < 400'000; ++i) {
    reply += reply_paragraph(i) + "\n\n";
    switch (i % 6) {
      case 0: reply += "```\nfenced " + std::to_string(i) + "\n\nNot a paragraph " + std::to_string(i) + "\n```\n\n"; break;
      case 1: reply += "~~~~\n```\n\nStill fenced " + std::to_string(i) + "\n~~~~\n\n"; break;
      case 2: reply += "<!--\n\nHidden " + std::to_string(i) + "\n-->\n\n"; break;
      case 3: reply += "1. first\n\n2. second " + std::to_string(i) + "\n\n   More of it\n\n"; break;
      case 4: reply += "> quoted " + std::to_string(i) + "\n\n"; break;
      default: break;
    }
    // Midway, a paragraph of hundreds of KiB: not parsed whole in pieces, made of its own pieces.
    if (i == 1500) {
      for (std::size_t k = 0; k < 2600; ++k) reply += (k ? "\n" : "") + reply_paragraph(k);
      reply += "\n\n";
    }
  }
  LongBlockWindow pieces(reply, false), whole(reply + "[unused]: https://example.com/unused\n", false);
  for (float to : {0.f, 0.17f, 0.33f, 0.4f, 0.45f, 0.5f, 0.71f, 0.9f, 1.f}) {
    pieces.scroll(to);
    whole.scroll(to);
    std::vector<std::string> a, b;
    for (const DrawnLine& l : pieces.drawn_lines()) a.push_back(l.text);
    for (const DrawnLine& l : whole.drawn_lines()) b.push_back(l.text);
    ASSERT_GT(a.size(), 20u) << "at " << to;
    EXPECT_EQ(a, b) << "at " << to;
  }
}

namespace {

// A long reply of short runs, each a heading, eight paragraphs and a short list (of bullets, of
// numbers or of tasks, in turn): run `j`'s heading is text block 11 j, its items 11 j + 9 and 10.
std::string reply_of_runs(std::size_t runs) {
  std::string reply;
  for (std::size_t j = 0; j < runs; ++j) {
    const std::string n = std::to_string(j);
    reply += "## Part " + n + "\n\n";
    for (std::size_t i = j * 8; i < j * 8 + 8; ++i) reply += reply_paragraph(i) + "\n\n";
    switch (j % 3) {
      case 0: reply += "- item A " + n + "\n- item B " + n + " with `code`\n\n"; break;
      case 1: reply += "1. first " + n + "\n2. second " + n + "\n\n"; break;
      default: reply += "- [ ] open " + n + "\n- [x] done " + n + "\n\n"; break;
    }
  }
  return reply;
}

}  // namespace

// A long reply's headings and lists are laid out as its paragraphs are, only as they come into
// view, and draw as they do as blocks of their own: its first screen is the same picture and the
// same lines as that of a short reply of its first runs (drawn block by block), and wherever it is
// scrolled its headings, markers and items are drawn in order.
TEST(UiMarkdown, ALongReplysHeadingsAndListsAreShapedAsTheyComeIntoViewAndDrawAsBlocksDo) {
  constexpr std::size_t kRuns = 500;
  Paragraph::clear_cache();
  LongBlockWindow w(reply_of_runs(kRuns), false);
  LongBlockWindow blocks(reply_of_runs(12), false);
  for (int i = 0; i < 3; ++i) w.drawn_lines(), blocks.drawn_lines();
  const std::vector<DrawnLine> a = w.drawn_lines(), b = blocks.drawn_lines();
  ASSERT_GT(a.size(), 30u);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].text, b[i].text) << "line " << i;
    EXPECT_NEAR(a[i].bounds.x, b[i].bounds.x, 0.01) << a[i].text;
    EXPECT_NEAR(a[i].bounds.y, b[i].bounds.y, 0.01) << a[i].text;
  }
  const QImage long_one = w.rt->render(), short_one = blocks.rt->render();
  int differ = 0;
  for (int y = 0; y < long_one.height(); ++y)
    for (int x = 0; x < 740; ++x) differ += long_one.pixel(x, y) != short_one.pixel(x, y);
  EXPECT_EQ(differ, 0);
  for (float to : {0.5f, 1.f, 0.25f}) {
    w.scroll(to);
    w.drawn_lines();
    const std::vector<DrawnLine> lines = w.drawn_lines();
    ASSERT_GT(lines.size(), 20u) << "at " << to;
    std::size_t headings = 0, markers = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      headings += lines[i].text.starts_with("Part ");
      markers += lines[i].text == "\u2022" || lines[i].text == "\u2610" || lines[i].text == "\u2611" || lines[i].text == "1.";
      if (i > 0 && lines[i].bounds.x == lines[i - 1].bounds.x) {
        EXPECT_GE(lines[i].bounds.y, lines[i - 1].bounds.y + lines[i - 1].bounds.height - 0.01) << "at " << to << ": " << lines[i].text;
      }
    }
    EXPECT_GE(headings, 1u) << "at " << to;
    EXPECT_GE(markers, 1u) << "at " << to;
    // A few screenfuls of parts were ever shaped, of thousands (a heading and two items a run).
    EXPECT_LT(Paragraph::cache_size(), 400u) << "at " << to;
  }
}

// A heading and a list item of such a reply select by the id and text each has as a block of its
// own, and only their own text.
TEST(UiMarkdown, AHeadingAndAListItemOfALongReplySelectAsBlocksOfTheirOwn) {
  constexpr std::size_t kRuns = 500;
  LongBlockWindow w(reply_of_runs(kRuns), false);
  std::vector<DrawnLine> lines;
  const auto find = [&](const std::string& text) -> const DrawnLine* {
    for (const DrawnLine& l : lines)
      if (l.text == text && l.bounds.y > 0 && l.bounds.bottom() < 1000) return &l;
    return nullptr;
  };
  struct Case {
    std::string prefix;  // of the line, before the run's number
    std::size_t block;   // the text block within its run
    const char* kind;
    std::size_t run_kind;  // the runs whose list holds it
  };
  for (const Case& c : {Case{"Part ", 0, "heading", 3}, Case{"item A ", 9, "paragraph", 0}, Case{"second ", 10, "paragraph", 1},
                        Case{"done ", 10, "paragraph", 2}}) {
    SCOPED_TRACE(c.prefix);
    const DrawnLine* line = nullptr;
    std::size_t run = 0;
    // From the middle on, a screen at a time, to the first screen that shows one.
    for (float to = 0.5f; to < 0.52f && !line; to += 0.001f) {
      w.scroll(to);
      w.drawn_lines();
      lines = w.drawn_lines();
      for (std::size_t j = 0; j < kRuns && !line; ++j) {
        if (c.run_kind == 3 || j % 3 == c.run_kind) line = find(c.prefix + std::to_string(j)), run = j;
      }
    }
    ASSERT_NE(line, nullptr);
    const std::string text = c.prefix + std::to_string(run);
    ASSERT_EQ(line->text, text);
    const float y = line->bounds.y + line->bounds.height / 2;
    w.selected_id.reset();
    w.mouse(QEvent::MouseMove, line->bounds.x + 0.5f, y);
    w.mouse(QEvent::MouseButtonPress, line->bounds.x + 0.5f, y);
    w.mouse(QEvent::MouseMove, line->bounds.x + line->bounds.width + 30, y);
    w.mouse(QEvent::MouseButtonRelease, line->bounds.x + line->bounds.width + 30, y);
    ASSERT_TRUE(w.selected_id.has_value());
    EXPECT_EQ(*w.selected_id, content_hash(7, 11 * run + c.block, c.kind, text));
    EXPECT_EQ(w.selected_text.str(), text);
    EXPECT_EQ(w.selection(), text);
  }
}
