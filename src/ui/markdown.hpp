// The markdown viewer: cmark-gfm (tables, strikethrough, task lists, autolinks) parses the
// source; the viewer turns each block into elements with selectable headings, paragraphs and
// code, its own list markers, shrinking table cells, framed code cards with diagrams, and images
// from the application's caches. A block cache lets a growing document (a streaming reply) reuse
// the elements of the blocks that did not change.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diagram/fit.hpp"
#include "toolkit/render/render.hpp"
#include "toolkit/text/markdown.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/language.hpp"
#include "ui/palette.hpp"
#include "ui/selectable_text.hpp"

namespace veknative::diagram {
struct DiagramStyle;
}

namespace veknative::ui {

// How inline code and links look: the transcript's faint chip and blue links, or the readers' chip
// on the hover colour (wider, in the secondary text colour) and teal links.
enum class InlineLook : std::uint8_t { Transcript, Reader };

struct MarkdownSettings {
  float text_size = 14;
  std::array<float, 6> heading_sizes{24, 20, 17, 15.5f, 14.5f, 14};
  float code_size = 12.5f;
  float spacing = 12;
  InlineLook inlines = InlineLook::Transcript;
  friend bool operator==(const MarkdownSettings&, const MarkdownSettings&) = default;
};

// The application's text selection (block id, anchor and focus byte offsets).
struct TextSelection {
  std::uint64_t id = 0;
  std::size_t anchor = 0, focus = 0;
  friend bool operator==(const TextSelection&, const TextSelection&) = default;
};

// What the viewer reads of the application state for one frame.
struct MarkdownContext {
  std::optional<TextSelection> selection;
  std::optional<std::string> session_folder;
  std::map<std::string, toolkit::ImageHandle> markdown_image_cache;  // by URL text
  std::map<std::string, toolkit::ImageHandle> local_image_cache;     // by local path
  std::map<std::string, double> image_load_attempts;                 // local path -> ms of the last request
  double now_ms = 0;
  struct PanelPreview {
    bool open = false;
    std::string path, source_path;
    toolkit::ImageHandle image;
  };
  std::optional<PanelPreview> panel_preview;
  // The one-line entry drawn for a picture that the side panel shows, by the caption; when absent
  // the viewer draws its own.
  std::function<toolkit::Element(std::string caption)> panel_thumbnail;
  // Renders a diagram source at a width and text size through the application's cache; when
  // absent the viewer lays diagrams out itself, uncached.
  std::function<diagram::DiagramScenePtr(std::string_view source, float width, float scale)> render_diagram;
};

struct MarkdownViewer {
  Palette palette;
  std::uint64_t key = 0;
  std::uint64_t code_block_index = 0;
  std::uint64_t text_block_index = 0;
  const MarkdownContext* app = nullptr;
  bool in_table = false;
  UiLanguage language = kEnglish;
  bool local_images = false;
  bool export_mode = false;  // plain rich text instead of selectable blocks (reply export)
  // The document's text as the caller holds it, when it shares it (a reply's, kept with its
  // record): the code blocks that lie in it as they are share it instead of holding a copy.
  vek::wire::SharedText shared_source;
  // A key the caller gives a text that only grows (a live reply's, its attempt's): while the key
  // stays, each text given is the last one with more at its end, known so without reading it all
  // again (0: none).
  std::uint64_t growing = 0;
};

// The viewer's blocks for items the toolkit's markdown parser made: headings, paragraphs, code
// blocks, lists, tables and images as the viewer draws them (selectable, code in its card, its own
// list markers), quotes and rules as the toolkit draws them. Inline styling comes from the
// toolkit's settings. The viewer's counters run on from one
// view to the next, so that several views of one document give every block its own id.
class ItemViewer final : public toolkit::markdown::Viewer {
 public:
  explicit ItemViewer(MarkdownViewer& viewer) : v_(viewer) {}
  toolkit::Element heading(const toolkit::markdown::Item& item, const toolkit::markdown::Settings& s) const override;
  toolkit::Element paragraph(const toolkit::markdown::Item& item, const toolkit::markdown::Settings& s) const override;
  toolkit::Element code_block(const toolkit::markdown::Item& item, const toolkit::markdown::Settings& s) const override;
  toolkit::Element list(const toolkit::markdown::Item& item, const toolkit::markdown::Settings& s) const override;
  toolkit::Element image(const toolkit::markdown::Item& item, const toolkit::markdown::Settings& s) const override;
  toolkit::Element table(const toolkit::markdown::Item& item, const toolkit::markdown::Settings& s) const override;

 private:
  MarkdownViewer& v_;
};

class SipHasher;

// The identity of a rendered block: owner key, position, kind and text.
std::uint64_t content_hash(std::uint64_t key, std::uint64_t index, std::string_view kind, std::string_view text);
// The same for a text written in parts: to the hasher the first gives, then finished by the second.
SipHasher content_hash_start(std::uint64_t key, std::uint64_t index, std::string_view kind);
std::uint64_t content_hash_finish(SipHasher& h);

// Elements of the top-level blocks reused across frames while their source, position and the
// look they depend on stay the same.
class MarkdownBlockCache {
 public:
  MarkdownBlockCache();
  ~MarkdownBlockCache();
  std::size_t size() const;
  std::size_t hits() const { return hits_; }
  std::size_t misses() const { return misses_; }
  void reset_counters() { hits_ = misses_ = 0; }

  struct Entry;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::size_t hits_ = 0, misses_ = 0;
};

// The whole document as a column of block elements.
toolkit::Element markdown_view(std::string_view source, const MarkdownSettings& settings, MarkdownViewer& viewer,
                               MarkdownBlockCache* cache = nullptr);

// Helpers of the code and image blocks, exposed for tests.
bool is_diagram_language(std::string_view lang);
float diagram_area_height(float render_height);
// The diagram painter's colours: the palette's 22 entries in their order.
diagram::DiagramStyle diagram_style(const Palette& p);
// The display scale and the rendering of a diagram code block: rendered at width 800 and the code
// size, fitted into 800 x 440 with padding 8, never enlarged; none when the code draws nothing.
std::pair<float, diagram::DiagramScenePtr> markdown_diagram(std::string_view code, const MarkdownSettings& settings,
                                                            const MarkdownContext* app);
std::vector<toolkit::Span> code_spans(std::string_view code, const Palette& p, std::string* text_out);
// One line's spans of a code block (without its line feed), appended to `spans`.
void code_line_spans(std::string_view line, const Palette& p, std::vector<toolkit::Span>& spans);
float ordered_number_width(std::uint64_t start, std::size_t items, float text_size);
std::string resolve_markdown_path(std::string_view url, const std::optional<std::string>& folder);
std::optional<std::string> markdown_local_path(std::string_view url, const std::optional<std::string>& folder);

}  // namespace veknative::ui
