// A markdown document cast as a deck of fixed-size pages: where the pages break (a page is a run
// of whole top-level blocks), the page map kept beside the text ("document.json"), and the drawing
// of one page as a PNG on demand. Laying out and drawing a page is the view kit's job, which this
// service reaches through a `PageRenderer` that the composition root binds.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "cast/deck.hpp"

namespace veknative::cast {

inline constexpr std::uint32_t kPageWidth = 912;
inline constexpr std::uint32_t kPageHeight = 513;
inline constexpr double kPageContentHeightLimit = 505;
inline constexpr std::chrono::seconds kDocumentBudget{15};

// The page view of the view kit: `measure` gives the laid-out height (padding included) of a page
// holding `markdown` under `title` (positive infinity when not finite); `render` draws it as a
// 1824 x 1026 PNG or gives the renderer's error text.
struct PageRenderer {
  std::function<double(std::string_view markdown, std::string_view title)> measure;
  std::function<Result<std::string, std::string>(std::string_view markdown, std::string_view title)> render;
};

using PageRange = std::pair<std::uint32_t, std::uint32_t>;

struct DocumentMap {
  std::uint32_t version = 1;
  std::string format = "markdown";
  std::string file = "document.md";
  std::string title;
  std::vector<PageRange> ranges;
  std::uint64_t bytes = 0;
  friend bool operator==(const DocumentMap&, const DocumentMap&) = default;
};

// One page ready to be stored in a deck.
struct PageImage {
  std::string title;
  std::string ext;
  std::string bytes;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
};

// The top-level blocks of a markdown text, as the viewer's reader finds them, each as its source.
std::vector<std::string> markdown_blocks(std::string_view text);
// The source of blocks [s, e) as one markdown text.
std::string join_blocks(const std::vector<std::string>& blocks, std::size_t s, std::size_t e);

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

// The codes of a document that cannot be laid out: nothing in it to show, or the layout passed its
// budget. Whoever shows the failure words them.
inline constexpr std::string_view kNothingToCast = "nothing_to_cast";
inline constexpr std::string_view kRenderTimeout = "render_timeout";

// Page ranges, or kNothingToCast / kRenderTimeout. A page takes as many whole blocks as fit; a
// heading that would end a page starts the next one with the lines under it. `now` is the monotonic clock (a seam).
Result<std::vector<PageRange>, std::string> document_pages(std::string_view text, std::string_view title,
                                                           std::chrono::milliseconds budget,
                                                           const PageRenderer& renderer, const SteadyNow& now = {});
Result<PageImage, std::string> render_document_page(std::string_view text, std::string_view title, PageRange range,
                                                    std::uint32_t page, const PageRenderer& renderer);
Slide document_slide(std::uint32_t page, PageRange range);

Result<DocumentMap, std::string> read_document_map_text(std::string_view text);
nlohmann::ordered_json document_map_json(const DocumentMap& m);
nlohmann::json write_document_map_value(const DocumentMap& m);
std::optional<DocumentMap> read_document_map(const std::filesystem::path& base, std::string_view deck_id);
std::optional<std::string> read_document_text(const std::filesystem::path& base, std::string_view deck_id);

// A page of a document deck drawn from its text: the PNG, the slide's file it is kept as (none when
// the deck has no slide of that page), and the page map and text it was drawn from.
struct DrawnDocumentPage {
  std::uint32_t page = 0;
  std::string bytes;
  std::optional<std::string> file;
  DocumentMap map;
  std::string text;
};
// Draws page `page` of a document deck from its text; reads only.
Result<DrawnDocumentPage, std::string> draw_document_page(const std::filesystem::path& base, std::string_view deck_id,
                                                          std::uint32_t page, const PageRenderer& renderer);
// Stores a drawn page as its slide's file for the next reader; nothing when the file is there
// already, the deck has no slide of it, or the deck was cast anew in its place since it was drawn.
Result<void, Error> store_drawn_page(const std::filesystem::path& base, std::string_view deck_id,
                                     const DrawnDocumentPage& drawn);
// The PNG of page `page` of a document deck: the stored file when there is one, else drawn from
// the text and stored as the slide's file for the next reader.
Result<std::string, std::string> document_page_png(const std::filesystem::path& base, std::string_view deck_id,
                                                   std::uint32_t page, const PageRenderer& renderer);

}  // namespace veknative::cast
