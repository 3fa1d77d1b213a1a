// Documents cut into pages and drawn by the view kit's real page renderer (offscreen).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cast/deck_build.hpp"
#include "cast/record_json.hpp"
#include "cast_test_support.hpp"
#include "offscreen_gui.hpp"
#include "windowed/cast_pages.hpp"

namespace veknative::cast {
namespace {

using vektest::CastRoot;

const PageRenderer& renderer() {
  vektest::offscreen_gui("cast_pages_tests");
  static PageRenderer r = windowed::cast_page_renderer();
  return r;
}

std::string tall_code_block() {
  std::string code = "```\n";
  for (int i = 0; i < 80; ++i) code += "line " + std::to_string(i) + "\n";
  return code + "```\n";
}

TEST(CastDocument, PagesBreakBetweenWholeBlocks) {
  auto three = document_pages("One.\n\nTwo.\n\nThree.\n", "T", kDocumentBudget, renderer());
  ASSERT_TRUE(three.ok()) << three.error();
  EXPECT_EQ(three.value(), (std::vector<PageRange>{{0, 3}}));
  auto code = document_pages("Before.\n\n" + tall_code_block() + "\nAfter.\n", "T", kDocumentBudget, renderer());
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(code.value(), (std::vector<PageRange>{{0, 1}, {1, 2}, {2, 3}}));
  for (std::string blank : {"", "   \n\t\n"})
    EXPECT_EQ(document_pages(blank, "T", kDocumentBudget, renderer()).error(), kNothingToCast);
}

// A page that would end with a heading (a speaker's name above a reply) leaves it for the next
// page, where its first lines are; a page of nothing but headings keeps them. Here every block is
// 120 px high, so that four fit on a page.
TEST(CastDocument, AHeadingStaysWithTheLinesUnderIt) {
  PageRenderer fixed;
  fixed.measure = [](std::string_view markdown, std::string_view) { return 120.0 * markdown_blocks(markdown).size(); };
  const struct {
    const char* text;
    std::vector<PageRange> pages;
  } cases[] = {
      {"One.\n\nTwo.\n\nThree.\n\n## Assistant\n\nThe reply.\n", {{0, 3}, {3, 5}}},
      {"One.\n\nTwo.\n\n## You\n\n## Assistant\n\nThe reply.\n", {{0, 2}, {2, 5}}},
      {"# A\n\n## B\n\n## C\n\n## D\n\nText.\n", {{0, 4}, {4, 5}}},
      {"One.\n\nTwo.\n\nThree.\n\n## The end\n", {{0, 4}}},
      {"One.\n\nTwo.\n\nThree.\n\nFour.\n\n## Assistant\n\nThe reply.\n", {{0, 4}, {4, 6}}},
  };
  for (const auto& c : cases) {
    auto pages = document_pages(c.text, "T", kDocumentBudget, fixed);
    ASSERT_TRUE(pages.ok()) << pages.error();
    EXPECT_EQ(pages.value(), c.pages) << c.text;
  }
}

TEST(CastDocument, RunningOutOfBudgetIsATimeout) {
  // A clock that moves one second on every reading: the 2-second budget runs out mid-way.
  auto t = std::chrono::steady_clock::time_point{};
  SteadyNow ticking = [&] { return t += std::chrono::seconds(1); };
  auto r = document_pages("a\n\nb\n\nc\n\nd\n", "T", std::chrono::seconds(2), renderer(), ticking);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "render_timeout");
}

TEST(CastDocument, RenderingARange) {
  std::string seven = "b0\n\nb1\n\nb2\n\nb3\n\nb4\n\nb5\n\nb6\n";
  auto page = render_document_page(seven, "T", {5, 9}, 3, renderer());
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(page->title, "第 3 页");
  EXPECT_EQ(picture_size(page->bytes), (std::pair<std::uint32_t, std::uint32_t>(1824, 1026)));
  EXPECT_EQ(page->width, 912u);
  EXPECT_EQ(render_document_page(seven, "T", {7, 9}, 4, renderer()).error(), "第 4 页没有内容");
  EXPECT_EQ(render_document_page(seven, "T", {4, 4}, 5, renderer()).error(), "第 5 页没有内容");
}

TEST(CastDocument, DocumentMapReading) {
  auto m = read_document_map_text(R"({"version":1,"format":"markdown","file":"document.md","title":"T","ranges":[[0,3]]})");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->bytes, 0u);
  EXPECT_FALSE(read_document_map_text(R"({"version":1,"format":"markdown","file":"d","ranges":[]})").ok());
  EXPECT_FALSE(read_document_map_text(R"({"version":1,"format":"m","file":"d","title":"","ranges":[[3]]})").ok());
  EXPECT_FALSE(read_document_map_text(R"({"version":1,"format":"m","file":"d","title":"","ranges":[[1,2,3]]})").ok());
  DocumentMap empty;
  EXPECT_EQ(indented(document_map_json(empty)),
            "{\n  \"version\": 1,\n  \"format\": \"markdown\",\n  \"file\": \"document.md\",\n  \"title\": \"\",\n"
            "  \"ranges\": [],\n  \"bytes\": 0\n}");
}

TEST(CastDocument, DeckPagesAreDrawnOnDemandAndKept) {
  CastRoot root;
  fs::path base = cast_dir();
  std::string text = "# Title\n\nOne.\n\nTwo.\n";
  auto built = deck_from_document_dir(base, text, "Doc", renderer());
  ASSERT_TRUE(built.ok()) << built.error().full_text();
  auto [id, deck] = built.value();
  EXPECT_EQ(deck.kind, DeckKind::Document);
  ASSERT_EQ(deck.pages.size(), 1u);
  EXPECT_EQ(deck.pages[0].file, "pages/0001.png");
  EXPECT_EQ(deck.pages[0].title, "第 1 页");
  EXPECT_EQ(deck.pages[0].notes, "md 0..3");
  EXPECT_EQ(read_document_text(base, id), text);
  EXPECT_EQ(read_document_map(base, id)->bytes, text.size());
  EXPECT_FALSE(fs::exists(base / id / "pages" / "0001.png"));

  auto png = document_page_png(base, id, 1, renderer());
  ASSERT_TRUE(png.ok()) << png.error();
  EXPECT_EQ(picture_size(png.value()), (std::pair<std::uint32_t, std::uint32_t>(1824, 1026)));
  EXPECT_EQ(vektest::read_text(base / id / "pages" / "0001.png"), png.value());
  EXPECT_FALSE(document_page_png(base, id, 2, renderer()).ok());

  // A rebuild empties pages, also of files the build did not make.
  vektest::write_file(base / id / "pages" / "stray.txt", "x");
  ASSERT_TRUE(deck_from_document(base, id, "Other.\n", "Doc", renderer()).ok());
  EXPECT_TRUE(fs::is_empty(base / id / "pages"));
  // A page drawn is kept apart from its drawing, and not once the deck was cast anew in its place.
  auto stale = draw_document_page(base, id, 1, renderer());
  ASSERT_TRUE(stale.ok()) << stale.error();
  EXPECT_TRUE(fs::is_empty(base / id / "pages"));
  ASSERT_TRUE(deck_from_document(base, id, "Third.\n", "Doc", renderer()).ok());
  ASSERT_TRUE(store_drawn_page(base, id, stale.value()).ok());
  EXPECT_TRUE(fs::is_empty(base / id / "pages"));
  auto fresh = draw_document_page(base, id, 1, renderer());
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  ASSERT_TRUE(store_drawn_page(base, id, fresh.value()).ok());
  EXPECT_EQ(vektest::read_text(base / id / "pages" / "0001.png"), fresh.value().bytes);

  auto before = std::distance(fs::directory_iterator(base), fs::directory_iterator());
  EXPECT_EQ(deck_from_document_dir(base, "", "Doc", renderer()).error().message, kNothingToCast);
  EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), before);
}

}  // namespace
}  // namespace veknative::cast
