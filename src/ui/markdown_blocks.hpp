// The markdown viewer's block renderer: turns one parsed block (a heading, paragraph, code card with its
// diagram, image, list, quote or table) into elements. markdown.cpp parses the source and keeps the
// block cache around it.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

#include "ui/markdown.hpp"
#include "ui/selectable_paragraphs.hpp"

struct cmark_node;

namespace veknative::ui::md {

using toolkit::Element;
using toolkit::Elements;

// Containers nested deeper than this are shown as their plain text, so that pathological input
// (thousands of nested quotes or lists) keeps a shallow element tree.
inline constexpr int kMaxDepth = 16;

// A block's inline content: its text, its styled spans and its links.
using Inline = InlineText;

// The inline content of a heading or paragraph: the texts of its spans joined as they are, each
// linked span with its own range of that text (neighbouring spans of one link give ranges that
// touch). The exported look (`exported`) and the readers' look give inline code a solid chip and
// links teal.
Inline resolve_inlines(cmark_node* block, const Palette& p, bool exported = false,
                       InlineLook look = InlineLook::Transcript);
// Only the text of those inline contents (no spans made), as block ids are made of it.
std::string inline_text(cmark_node* block);
// Whether a paragraph is made only of images (and blanks between them): it shows them as blocks.
bool only_images(cmark_node* para);

// An item of a list drawn as a part of a block of paragraphs: its node, its one paragraph, how it
// looks (its marker) and its number.
struct ListPart {
  cmark_node* item = nullptr;
  cmark_node* paragraph = nullptr;
  PartLook look;
  std::uint64_t number = 0;
};

struct BlockRenderer {
  const MarkdownSettings& s;
  MarkdownViewer& v;
  bool cacheable = true;
  std::vector<std::uint64_t> ids;
  // The ids of the paragraph blocks drawn that are found as they are needed (ids holds the rest).
  std::vector<std::shared_ptr<ParagraphIds>> paragraph_ids;
  // Those of the block made last time for the same source, to make again.
  std::vector<std::shared_ptr<ParagraphIds>> earlier_ids;
  // The top-level block being drawn, as it lies in the document's text, and what keeps that text
  // (none when the caller does not share it): a code block whose text lies there as it is shares it.
  std::string_view block_source;
  // The key of that block's source, its place and its look, when the caller has one (else 0).
  std::uint64_t block_key = 0;
  std::shared_ptr<const void> source_owner;

  // A code block's text: shared with the document's when it lies in its block's source as it is,
  // else a copy.
  vek::wire::SharedText code_text(std::string_view literal) const;

  std::optional<BlockSelection> selection_for(std::uint64_t id);
  Element text_block(const Inline& in, bool heading, int level);
  Element code_block(std::string lang_in, vek::wire::SharedText code);
  Element image_block(const std::string& url, const std::string& title);
  // A paragraph made only of images (and blanks between them) shows the images as blocks.
  std::optional<Element> image_paragraph(cmark_node* para);
  Element plain(const std::string& t);
  Elements children(cmark_node* n, float spacing, int depth);
  Element stack(Elements items, float spacing);
  Element list(cmark_node* n, float spacing, int depth);
  // How a heading of `level` looks as a part of a block of paragraphs (as text_block draws it).
  PartLook heading_look(int level) const;
  // How an item looks as such a part (as list_row draws it, `spacing` being the list's own).
  PartLook item_look(bool ordered, float number_w, std::optional<bool> task, float spacing) const;
  // The items of a top-level list each of whose items is one paragraph of text, as such parts;
  // nothing for another list.
  std::optional<std::vector<ListPart>> simple_list(cmark_node* n) const;
  // One list item: its marker (the number, or a bullet or task box; `task` holds whether a task is
  // done) before its blocks, `spacing` being the list's own.
  Element list_row(bool ordered, std::uint64_t number, float number_w, std::optional<bool> task, float spacing,
                   Element body);
  Element table(cmark_node* n);
  // A table of rows of cells, the first row the header when `header` is set.
  Element table_of(std::vector<std::vector<Inline>> rows, bool header);
  Element block(cmark_node* n, float spacing, int depth);
};

}  // namespace veknative::ui::md
