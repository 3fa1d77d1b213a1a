// A long run of a document's paragraphs (or the pieces of a long paragraph; and its headings and
// the items of its simple lists, each a part drawn as its block would be) as one block, as a long
// code block's lines are one: each paragraph selects on its own (its own id, its text's offsets)
// and draws as a `SelectableText` of it would, but its text and spans are made from its source,
// and shaped, only while it is drawn or pointed at; until then its height is estimated from its
// characters. The block holds its paragraphs' source once (shared with the document's when the
// caller shares it), their ids and their heights.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/text/text.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/selectable_text.hpp"

namespace veknative::ui {

// A paragraph's inline content: its text, its styled spans and its links.
struct InlineText {
  std::string text;
  std::vector<toolkit::Span> spans;
  std::vector<LinkRange> links;
};

namespace detail {
struct SelectableParagraphsW;
}

// How a part that is no plain paragraph looks: a heading's or a list item's text, drawn as a block
// of its own draws it (a heading after a bar, an item after its marker), at `indent` from the
// block's left and between `pad_top` and `pad_bottom`.
struct PartLook {
  float size = 14, line_height = 1.7f;
  toolkit::Font font;
  std::optional<toolkit::Color> color;  // else the block's
  toolkit::Wrapping wrapping = toolkit::Wrapping::WordOrGlyph;
  float indent = 0, pad_top = 0, pad_bottom = 0;
  std::optional<toolkit::Color> bar;  // a heading's, 3 x 14, centred beside its text
  // A list item's marker, `mark_width` wide: `mark`, or (`numbered`) the part's number and a dot.
  std::string mark;
  bool numbered = false;
  toolkit::Font mark_font;
  toolkit::Color mark_color;
  float mark_width = 0;
  friend bool operator==(const PartLook&, const PartLook&) = default;
};

// What a block's paragraphs are known by: each one's id and, for a paragraph in pieces, where each
// piece's text begins in the paragraph's (the pieces' texts joined by spaces). Given when the block
// is made, or found from a paragraph's text (`identify`) when first asked for: as it is drawn
// selected, pressed, or sought for a selection. A block made again of the same parts may share them.
struct ParagraphIds {
  std::function<std::uint64_t(std::size_t paragraph, std::string_view text)> identify;
  std::vector<std::uint64_t> ids;  // by paragraph, where `found`
  std::vector<bool> found;
  std::vector<std::size_t> offsets;  // by part, where its paragraph's id is found (none: no pieces)
  std::size_t unfound = 0;
  // The owner and the place of the first paragraph, as the selections' places are told (see
  // remember_selected_place).
  std::uint64_t owner = 0, first_place = 0;
  // The paragraph of `id`, among those found.
  std::optional<std::size_t> paragraph_of(std::uint64_t id) const;
  // The paragraph not found yet that a selection's `id` may be of: the one at the place it was
  // made in, if it is one of these.
  std::optional<std::size_t> unfound_paragraph_of(std::uint64_t id) const;
};

// Where a selection of text was made (the owner of the block, its place among the owner's): kept
// for the last few selections, so that paragraphs not yet known by their texts are sought for one
// only where it was made.
void remember_selected_place(std::uint64_t id, std::uint64_t owner, std::uint64_t place);

class SelectableParagraphs {
 public:
  // A paragraph's content made from its source.
  using Resolve = std::function<InlineText(std::string_view source)>;
  // Paragraph k's source is `source`'s bytes [starts[k], ends[k]) and its id `ids[k]`.
  SelectableParagraphs(vek::wire::SharedText source, std::vector<std::size_t> starts, std::vector<std::size_t> ends,
                       std::vector<std::uint64_t> ids, Resolve resolve);
  // Part k's source is `source`'s bytes [starts[k], ends[k]), a piece of paragraph `paragraphs[k]`
  // (the parts of one paragraph follow one another), known by `ids` (of as many paragraphs);
  // `key` tells these parts from others in the block's place.
  SelectableParagraphs(vek::wire::SharedText source, std::vector<std::size_t> starts, std::vector<std::size_t> ends,
                       std::vector<std::uint32_t> paragraphs, std::shared_ptr<ParagraphIds> ids, std::uint64_t key,
                       Resolve resolve);
  // The parts as pieces of paragraphs: part k's text begins at byte offsets[k] of its paragraph's,
  // whose id the pieces share (those of one paragraph come one after another, joined by spaces).
  SelectableParagraphs& offsets(std::vector<std::size_t> offsets);
  // Part k looks as `looks[forms[k] - 1]` (0: a paragraph), a numbered marker shows `numbers[k]`
  // and `gaps[k]` lies after it (without, the spacing, or nothing between pieces of a paragraph).
  SelectableParagraphs& forms(std::vector<PartLook> looks, std::vector<std::uint8_t> forms,
                              std::vector<std::uint64_t> numbers, std::vector<float> gaps);
  // The application's selection, shown where it is a paragraph's of the block (sought among those
  // not yet known by their texts).
  SelectableParagraphs& selection(std::optional<BlockSelection> s);
  SelectableParagraphs& size(float px);
  SelectableParagraphs& line_height(float factor);
  SelectableParagraphs& spacing(float px);  // between two paragraphs
  SelectableParagraphs& color(toolkit::Color c);
  SelectableParagraphs& highlight_color(toolkit::Color c);
  SelectableParagraphs& on_select(std::function<toolkit::Msg(SelectionEvent)> f);
  SelectableParagraphs& on_link(std::function<toolkit::Msg(std::string)> f);
  operator toolkit::Element() const;  // NOLINT

 private:
  std::shared_ptr<detail::SelectableParagraphsW> w_;
};

// How many paragraphs such blocks have shaped for their heights, since the program started.
std::size_t measured_paragraphs();

}  // namespace veknative::ui
