// A long markdown document's plain stretches, found by reading its lines without parsing it: runs
// of paragraphs of text, headings and simple lists, shown as groups of paragraphs whose inlines are
// parsed only as they come into view; what lies between them is left to the parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/markdown_pieces.hpp"

namespace veknative::ui::md {

// A top-level block of a plain stretch, as the whole lines [a, b) of its source (b past its last
// line's feed): a paragraph whose every line begins with a character that begins one (see
// starts_paragraph), of at most kLongParagraphBytes; a heading of hashes on one line; or an item
// of a list whose items are each one such line after a marker and one space.
struct PlainBlock {
  enum class Kind : std::uint8_t { Paragraph, Heading, Item };
  std::size_t a = 0, b = 0;
  Kind kind = Kind::Paragraph;
  std::uint8_t level = 0;             // a heading's
  bool ordered = false;               // an item's list is numbered
  char marker = 0;                    // an item's bullet, or a numbered one's delimiter
  std::uint64_t start = 0;            // an item's list's first number (numbered)
  std::uint32_t item = 0, items = 0;  // an item's place in its list, and how many it has
};

// A stretch of a document: the bytes [from, to), either a group of plain blocks (of at most as many
// top-level blocks as a group takes, a list counted once) or, without any, what is to be parsed.
struct Stretch {
  std::size_t from = 0, to = 0;
  std::vector<PlainBlock> blocks;
};

// The stretches of `s` (which begins where a block begins at the top level, after a blank line or at
// the document's start, outside fenced and HTML blocks), in order, covering it: a block is plain
// only where nothing around it can make it another (a line of it that could begin another block,
// or a list that the lines after it could continue, leaves its stretch to the parser), and
// parsed as a document of its own it reads as it does in `s`.
std::vector<Stretch> plain_stretches(std::string_view s, std::size_t group);

// A group's blocks as the paragraphs of a group (their bytes from `base` on in the part shown).
std::vector<GroupedParagraph> grouped_paragraphs(const BlockRenderer& r, const std::vector<PlainBlock>& blocks,
                                                 std::size_t base);

}  // namespace veknative::ui::md
