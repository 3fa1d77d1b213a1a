// Pieces of the receiver's view shared with its update (the document card is measured there).
#pragma once

#include <cstddef>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "toolkit/core.hpp"
#include "toolkit/text/markdown.hpp"
#include "toolkit/widgets/widget.hpp"
#include "toolkit/widgets/widgets.hpp"

namespace veknative::receiver {

struct ReceiverState;

// The layers of the view drawn in view_layers.cpp: the document page, the strokes over the page
// (none unless there are strokes and the page has a size) and the incoming-cast card.
veknative::toolkit::Element document_page(const ReceiverState& state);
std::optional<veknative::toolkit::Element> annotation_layer(const ReceiverState& state);
veknative::toolkit::Element incoming_card(const ReceiverState& state);

// The column of a document page: the header with the title, the divider and blocks [start, end),
// at scale `sc` (the column is 860 sc wide).
veknative::toolkit::Element document_card(std::string_view title,
                                          const std::vector<veknative::toolkit::markdown::Item>& blocks,
                                          std::size_t start, std::size_t end, float sc);

// A text of the window: line height 1.3, the default font unless another is given.
veknative::toolkit::Text label(std::string text, float size, veknative::toolkit::Color color,
                               veknative::toolkit::Font font = veknative::toolkit::Font::regular());

// The casting icon, `size` px square: the cast tile (ui::CastTileProgram) with the screen outline in
// `line`, the fills, dot and waves in `accent` and the tile outline in `frame`.
veknative::toolkit::Element cast_icon(float size, veknative::toolkit::Color line, veknative::toolkit::Color accent,
                                      veknative::toolkit::Color frame);

}  // namespace veknative::receiver
