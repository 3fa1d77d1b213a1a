// Markdown: parsed once (cmark-gfm) into a shared immutable list of items, shown as a column of
// elements through an overridable Viewer; also the HTML rendering used by exports.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/text/text.hpp"
#include "toolkit/widgets/widget.hpp"

namespace veknative::toolkit::markdown {

// An inline run: text with its emphasis; code, link and strikethrough as flags.
struct Run {
  std::string text;
  bool emphasis = false, strong = false, code = false, strikethrough = false;
  std::optional<std::string> link;
  friend bool operator==(const Run&, const Run&) = default;
};

enum class ColumnAlign { None, Left, Centre, Right };

struct Item {
  enum class Kind { Heading, Paragraph, CodeBlock, OrderedList, UnorderedList, Image, Quote, Rule, Table };
  Kind kind = Kind::Paragraph;
  int level = 0;               // heading 1..6
  std::vector<Run> runs;       // heading, paragraph
  std::string language, code;  // code block
  int lines = 0;               // code block line count
  int start = 1;               // ordered list
  struct ListEntry {
    std::vector<Item> blocks;
    bool task = false, done = false;
  };
  std::vector<ListEntry> entries;                   // lists
  std::vector<Item> children;                       // quote
  std::string url, title, alt;                      // image
  std::vector<ColumnAlign> columns;                 // table
  std::vector<std::vector<std::vector<Run>>> rows;  // table: header row first
};

using Document = std::shared_ptr<const std::vector<Item>>;
Document parse(std::string_view text);
// CommonMark HTML with tables, footnotes, strikethrough and task lists (bare addresses stay text);
// raw HTML and unsafe link targets are left out.
std::string to_html(std::string_view text);

struct Style {
  Font font;
  Font code_font = Font::mono();
  Highlight inline_code{Color{0.5f, 0.5f, 0.5f, 0.18f}, Border::rounded(3)};
  Padding inline_code_padding{0, 3};
  std::optional<Color> inline_code_color;
  Color link_color = Color::rgb8(0x5E, 0x7C, 0xE2);
  Color quote_bar = Color{0.5f, 0.5f, 0.5f, 0.5f};
  Color rule = Color{0.5f, 0.5f, 0.5f, 0.35f};
  Color code_background = Color{0.5f, 0.5f, 0.5f, 0.12f};
};

struct Settings {
  float text_size = 16;
  std::array<float, 6> heading_sizes{32, 26, 22, 19, 17, 16};
  float code_size = 14;
  float spacing = 12;
  Style style;
};

// The spans of a run list at a size (links coloured and underlined, code highlighted).
std::vector<Span> spans(const std::vector<Run>& runs, const Settings& s);

// One overridable callback per item kind; the defaults cover every kind.
class Viewer {
 public:
  virtual ~Viewer();
  virtual Element heading(const Item& item, const Settings& s) const;
  virtual Element paragraph(const Item& item, const Settings& s) const;
  virtual Element code_block(const Item& item, const Settings& s) const;
  virtual Element list(const Item& item, const Settings& s) const;
  virtual Element image(const Item& item, const Settings& s) const;
  virtual Element quote(const Item& item, const Settings& s) const;
  virtual Element rule(const Item& item, const Settings& s) const;
  virtual Element table(const Item& item, const Settings& s) const;
  // Link presses; none: links are not pressable.
  std::function<Msg(std::string)> on_link;
  Element item(const Item& item, const Settings& s) const;
};

// The items stacked in a column with the settings' spacing.
Element view(const std::vector<Item>& items, const Settings& settings, const Viewer& viewer);

}  // namespace veknative::toolkit::markdown
