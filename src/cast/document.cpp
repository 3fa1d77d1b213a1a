#include "cast/document.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cmath>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/fixed_texts.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "cast/record_json.hpp"
#include "cast/store_file.hpp"

namespace veknative::cast {

namespace {

// Byte offsets of the starts of the text's lines (line 1 at index 0).
std::vector<std::size_t> document_line_starts(std::string_view text) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') starts.push_back(i + 1);
  return starts;
}

}  // namespace

namespace {

// A top-level block's source, and whether it is a heading.
struct Block {
  std::string source;
  bool heading = false;
};

std::vector<Block> read_blocks(std::string_view text) {
  static std::once_flag once;
  std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
  for (const char* name : {"table", "strikethrough", "autolink", "tasklist", "footnotes"})
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser, ext);
  cmark_parser_feed(parser, text.data(), text.size());
  cmark_node* root = cmark_parser_finish(parser);
  std::vector<Block> out;
  auto starts = document_line_starts(text);
  auto line_at = [&](int line) -> std::size_t {
    if (line < 1) return 0;
    auto i = static_cast<std::size_t>(line - 1);
    return i < starts.size() ? starts[i] : text.size();
  };
  for (cmark_node* n = cmark_node_first_child(root); n; n = cmark_node_next(n)) {
    std::size_t from = line_at(cmark_node_get_start_line(n));
    std::size_t to = line_at(cmark_node_get_end_line(n) + 1);
    if (to < from) to = from;
    out.push_back({std::string(text.substr(from, to - from)), cmark_node_get_type(n) == CMARK_NODE_HEADING});
  }
  cmark_node_free(root);
  cmark_parser_free(parser);
  return out;
}

}  // namespace

std::vector<std::string> markdown_blocks(std::string_view text) {
  std::vector<std::string> out;
  for (auto& b : read_blocks(text)) out.push_back(std::move(b.source));
  return out;
}

std::string join_blocks(const std::vector<std::string>& blocks, std::size_t s, std::size_t e) {
  std::string out;
  for (std::size_t i = s; i < e && i < blocks.size(); ++i) {
    if (!out.empty()) out += out.ends_with('\n') ? "\n" : "\n\n";
    out += blocks[i];
  }
  return out;
}

Result<std::vector<PageRange>, std::string> document_pages(std::string_view text, std::string_view title,
                                                           std::chrono::milliseconds budget,
                                                           const PageRenderer& renderer, const SteadyNow& now_fn) {
  auto now = [&] { return now_fn ? now_fn() : std::chrono::steady_clock::now(); };
  const auto read = read_blocks(text);
  std::vector<std::string> blocks;
  for (const auto& b : read) blocks.push_back(b.source);
  if (blocks.empty() || base::trim_unicode(text).empty()) return vek::wire::err(std::string(kNothingToCast));
  const auto deadline = now() + budget;
  auto height = [&](std::size_t i, std::size_t j) -> double {
    if (now() >= deadline) return INFINITY;
    double h = renderer.measure(join_blocks(blocks, i, j), title);
    return std::isfinite(h) ? h : INFINITY;
  };
  const std::size_t n = blocks.size();
  std::vector<PageRange> pages;
  for (std::size_t i = 0; i < n;) {
    std::size_t end;
    if (height(i, i + 1) > kPageContentHeightLimit) {
      end = i + 1;
    } else {
      std::size_t lo = i + 1, hi = n;
      while (lo < hi) {
        std::size_t mid = lo + (hi - lo + 1) / 2;
        if (height(i, mid) <= kPageContentHeightLimit)
          lo = mid;
        else
          hi = mid - 1;
      }
      end = lo;
      // Headings at the foot of a page go over with the lines they head, unless the page would
      // then hold nothing but headings.
      std::size_t keep = end;
      while (keep > i + 1 && read[keep - 1].heading) --keep;
      bool body = false;
      for (std::size_t k = i; k < keep; ++k) body = body || !read[k].heading;
      if (end < n && keep < end && body) end = keep;
    }
    pages.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(end));
    i = end;
  }
  if (now() >= deadline) return vek::wire::err(std::string(kRenderTimeout));
  return pages;
}

Result<PageImage, std::string> render_document_page(std::string_view text, std::string_view title, PageRange range,
                                                    std::uint32_t page, const PageRenderer& renderer) {
  auto blocks = markdown_blocks(text);
  std::size_t e = std::min<std::size_t>(range.second, blocks.size());
  if (range.first >= e) return vek::wire::err(fmt::format(fixed_texts::kPageHasNoContent, page));
  auto png = VEK_TRY(renderer.render(join_blocks(blocks, range.first, e), title));
  return PageImage{fmt::format(fixed_texts::kPageNumber, page), "png", std::move(png), kPageWidth, kPageHeight};
}

Slide document_slide(std::uint32_t page, PageRange range) {
  Slide s;
  s.index = page;
  s.kind = SlideKind::Page;
  s.file = fmt::format("pages/{:04}.png", page);
  s.title = fmt::format(fixed_texts::kPageNumber, page);
  s.notes = fmt::format("md {}..{}", range.first, range.second);
  s.width = kPageWidth;
  s.height = kPageHeight;
  return s;
}

Result<DocumentMap, std::string> read_document_map_text(std::string_view text) {
  return read_record_text<DocumentMap>(text, [](const Json& v) -> Result<DocumentMap, std::string> {
    FieldReader r(v, "DocumentMap");
    DocumentMap m;
    m.version = r.u32("version");
    m.format = r.text("format");
    m.file = r.text("file");
    m.title = r.text("title");
    m.ranges = r.list<PageRange>("ranges", [](const Json& item) -> Result<PageRange, std::string> {
      if (!item.is_array() || item.size() != 2 || !item[0].is_number_unsigned() || !item[1].is_number_unsigned() ||
          item[0].get<std::uint64_t>() > UINT32_MAX || item[1].get<std::uint64_t>() > UINT32_MAX)
        return vek::wire::err(std::string("invalid range: expected two numbers from 0 to 4294967295"));
      return PageRange(item[0].get<std::uint32_t>(), item[1].get<std::uint32_t>());
    });
    m.bytes = r.u64_or("bytes", 0);
    VEK_TRY(r.finish());
    return m;
  });
}

OrderedJson document_map_json(const DocumentMap& m) {
  OrderedJson o = OrderedJson::object();
  o["version"] = m.version;
  o["format"] = m.format;
  o["file"] = m.file;
  o["title"] = m.title;
  o["ranges"] = OrderedJson::array();
  for (auto [s, e] : m.ranges) o["ranges"].push_back(OrderedJson::array({s, e}));
  o["bytes"] = m.bytes;
  return o;
}

Json write_document_map_value(const DocumentMap& m) { return sorted_value(document_map_json(m)); }

std::optional<DocumentMap> read_document_map(const fs::path& base, std::string_view deck_id) {
  if (!is_safe_deck_id(deck_id)) return std::nullopt;
  auto bytes = read_store_bytes(base / std::string(deck_id) / "document.json");
  if (!bytes || !bytes->has_value()) return std::nullopt;
  auto m = read_document_map_text(**bytes);
  if (!m) return std::nullopt;
  return m.value();
}

std::optional<std::string> read_document_text(const fs::path& base, std::string_view deck_id) {
  auto m = read_document_map(base, deck_id);
  if (!m) return std::nullopt;
  auto file = inside_deck(base / std::string(deck_id), m->file);
  if (!file) return std::nullopt;
  auto bytes = read_store_bytes(*file);
  if (!bytes || !bytes->has_value()) return std::nullopt;
  return std::move(**bytes);
}

Result<DrawnDocumentPage, std::string> draw_document_page(const fs::path& base, std::string_view deck_id,
                                                          std::uint32_t page, const PageRenderer& renderer) {
  auto map = read_document_map(base, deck_id);
  auto text = read_document_text(base, deck_id);
  if (!map || !text || page == 0 || page > map->ranges.size())
    return vek::wire::err(fmt::format(fixed_texts::kPageHasNoContent, page));
  auto image = VEK_TRY(render_document_page(*text, map->title, map->ranges[page - 1], page, renderer));
  DrawnDocumentPage drawn{page, std::move(image.bytes), std::nullopt, std::move(*map), std::move(*text)};
  if (auto deck = load_deck(base, deck_id))
    for (const auto& s : deck->pages)
      if (s.index == page) {
        drawn.file = s.file;
        break;
      }
  return drawn;
}

Result<void, Error> store_drawn_page(const fs::path& base, std::string_view deck_id, const DrawnDocumentPage& drawn) {
  if (!drawn.file || read_slide_file(base, deck_id, drawn.page)) return {};
  // The deck cast anew in its place since: the page drawn is another deck's.
  if (read_document_map(base, deck_id) != std::optional(drawn.map) ||
      read_document_text(base, deck_id) != std::optional(drawn.text))
    return {};
  return write_slide_file(base, deck_id, *drawn.file, drawn.bytes);
}

Result<std::string, std::string> document_page_png(const fs::path& base, std::string_view deck_id, std::uint32_t page,
                                                   const PageRenderer& renderer) {
  if (auto stored = read_slide_file(base, deck_id, page)) return std::move(*stored);
  auto drawn = VEK_TRY(draw_document_page(base, deck_id, page, renderer));
  if (auto wrote = store_drawn_page(base, deck_id, drawn); !wrote) return vek::wire::err(wrote.error().full_text());
  return std::move(drawn.bytes);
}

}  // namespace veknative::cast
