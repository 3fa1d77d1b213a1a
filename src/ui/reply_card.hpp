// The small card layout that turns markdown into a picture: one agent reply as a PNG card as tall
// as its content, and a share of a markdown document as a 16:9 page. Both are laid out in logical
// pixels and drawn offscreen at scale 2 with the toolkit's software renderer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/core.hpp"
#include "toolkit/text/text.hpp"
#include "toolkit/widgets/widget.hpp"
#include "ui/markdown.hpp"
#include "ui/palette.hpp"

namespace veknative::ui {

struct ReplyCardInput {
  MarkdownSettings settings;
  toolkit::Theme theme;
  std::string label;     // top left, for example the agent's name
  std::string topic;     // top right
  std::string markdown;  // the body, drawn by the markdown viewer in export mode
  Palette palette;
  float content_width = 860;  // the markdown column in logical pixels
};

// The card's look for a reply exported at the user's interface text size, in an appearance.
ReplyCardInput reply_card_input(float text_size, int appearance);
// The look of a document page (the dark appearance at fixed sizes).
ReplyCardInput page_card_input();

struct RenderedImage {
  std::string png;                 // 8-bit RGBA PNG with straight alpha
  std::vector<std::uint8_t> rgba;  // the same pixels, four bytes a pixel, rows top to bottom, straight alpha
  std::uint32_t width = 0, height = 0;
};

// The header's topic: white space runs folded to single blanks, longer than 48 characters cut to 47
// and "…".
std::string card_topic_text(std::string_view topic);

// Canvas, padding 26, then a column (spacing 14) of the header, a 1 px divider and the markdown.
toolkit::Element build_reply_card(const ReplyCardInput& input);

// The card's laid-out height at the width content_width + 52; positive infinity when not finite.
float measure_markdown_height(const ReplyCardInput& input);

// Why a card was not drawn: taller than one picture may be (its laid-out height in logical pixels,
// rounded; infinite when not finite), which the caller words in the user's language, or else the
// renderer's own words (a bitmap that could not be had, an encoder's error).
struct CardFailure {
  std::optional<double> too_tall;
  std::string fault;
  // The height as the too-tall text shows it ("12001", "inf"); empty for a fault.
  std::string height_text() const;
  // In English: "reply is too tall to export as one image (N px)", or the fault.
  std::string text() const;
};

// The bitmap size of a card laid out at w × h logical pixels, drawn at scale 2, or the failure of a
// card taller than 12000 (or not finite).
std::variant<std::pair<std::uint32_t, std::uint32_t>, CardFailure> card_bitmap_size(float w, float h);

// The card as tall as its content, or why not (too tall, or a bitmap that cannot be had).
std::variant<RenderedImage, CardFailure> render_card_png(ReplyCardInput input);

// A fixed 912 × 513 page (1824 × 1026 pixels); what does not fit is cut at the bottom edge.
std::variant<RenderedImage, std::string> render_page_png(const ReplyCardInput& input);

// Straight-alpha bytes from premultiplied RGBA bytes of the same length.
std::vector<std::uint8_t> unpremultiply_rgba(std::vector<std::uint8_t> rgba);

}  // namespace veknative::ui
