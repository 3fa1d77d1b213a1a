// A long markdown document's parts: its parse (with the extensions the viewer reads), the places a
// long one is parsed apart, and its runs of paragraphs as groups made and shaped as they come into
// view (a long paragraph among them in pieces).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/markdown_blocks.hpp"

struct cmark_parser;

namespace veknative::ui::md {

// A markdown text parsed, its nodes held while it lives.
struct Document {
  cmark_parser* parser = nullptr;
  cmark_node* root = nullptr;
  std::optional<std::string> tamed;
  explicit Document(std::string_view source);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
};

// A paragraph of a group of more source bytes than this is shown in pieces of about
// kParagraphPieceBytes, each made and shaped as it comes into view.
inline constexpr std::size_t kLongParagraphBytes = 16 << 10;
inline constexpr std::size_t kParagraphPieceBytes = 2 << 10;
// A piece of a document of more bytes than this that is one paragraph is not parsed whole (its
// nodes would take many times its bytes): its group is made of its pieces alone.
inline constexpr std::size_t kLoneParagraphBytes = 256 << 10;

// The bytes of `part` that the top-level nodes from `first` to `last` stand on, whole lines, for
// nodes parsed from the piece of `part` that starts after line `line_base`.
std::pair<std::size_t, std::size_t> source_range(cmark_node* first, cmark_node* last, std::string_view part,
                                                 const std::vector<std::size_t>& lines, int line_base);

// Whether a line (from its first character) begins a paragraph and nothing else: a letter or digit
// that is no list's number, or a character beyond ASCII.
bool starts_paragraph(std::string_view t);

// Where a long document may be parsed apart, about `bytes` from one place to the next: at a line
// that begins a paragraph at the top level after a blank line, outside a fenced block and an HTML
// block that blank lines do not end. A blank line ends every other block, and such a line can
// continue none (no list item, quote or indented code), so each piece parses as it does within the
// whole. The first place is 0.
std::vector<std::size_t> piece_starts(std::string_view s, std::size_t bytes);

// Where a long paragraph's source may be cut into pieces that each parse alone as a paragraph and
// read, joined by a space, as the whole does: about every `bytes`, at a line's end or a single
// space, before a letter (a line that begins with one continues a paragraph as it would begin one),
// the line not ended by a hard break, and where the piece so far closes what it opens: as many
// runs of backticks, stars, underscores and tildes as make pairs, as many brackets and angle
// brackets closed as opened (a backslash's character not counted). Gives the pieces as [start, end).
std::vector<std::pair<std::size_t, std::size_t>> paragraph_pieces(std::string_view s, std::size_t bytes);

// Where the paragraph that `s` is ends (past its last line's line feed), when `s` is a paragraph
// and nothing else (else 0): each of its lines, up to the blank ones that end it, begins a paragraph
// (see starts_paragraph) after at most three spaces or, after its first, is indented further (and
// so continues it).
std::size_t lone_paragraph_end(std::string_view s);

// What a group's paragraphs are made with from their source: the look of their inlines and the
// document's link references (a paragraph parsed alone reads them after itself).
struct ParagraphLook {
  Palette palette;
  InlineLook look = InlineLook::Transcript;
  std::string references;
};

// The content of a paragraph's source (or a heading's, or a list item's) parsed alone, with the document's link
// references after it
// (`spans`: with its spans, else its text only).
InlineText paragraph_content(std::string_view source, const ParagraphLook& look, bool spans = true);

// A paragraph of a group: its source bytes in the part parsed and, where the part was parsed with
// it, its text (else found from its source when needed; a lone long paragraph's is its pieces'
// texts joined); for a heading or a list item,
// how it looks, its number (a numbered item's) and whether the next part is an item of its list.
struct GroupedParagraph {
  std::size_t a = 0, b = 0;
  std::optional<std::string> text;
  std::optional<PartLook> look;
  bool heading = false;
  std::uint64_t number = 0;
  bool item_follows = false;
};

// Whether a top-level block is shown as parts of a group of paragraphs: a paragraph of text, a
// heading, or a list each of whose items is one paragraph of text.
bool groupable(const BlockRenderer& r, cmark_node* n);

// Paragraphs of `part` as one block, each with the id and selection it would have as a block of its
// own (those given without their texts known by them once drawn, pressed or sought for a selection).
std::optional<Element> paragraph_group(BlockRenderer& r, const std::vector<GroupedParagraph>& paragraphs,
                                       std::string_view part, const std::shared_ptr<const ParagraphLook>& look);

// The top-level blocks from `first` to `last` (each groupable) as one block.
Element paragraph_group(BlockRenderer& r, cmark_node* first, cmark_node* last, std::string_view part,
                        const std::vector<std::size_t>& lines, int line_base,
                        const std::shared_ptr<const ParagraphLook>& look);

}  // namespace veknative::ui::md
