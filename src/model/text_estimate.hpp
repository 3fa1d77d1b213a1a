// Width estimates of texts from their characters alone, before any text is shaped.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace veknative::model {

// Estimated width of one character at font size `size`: 1.0 × size for wide (CJK, Hangul,
// full-width) characters, 0.3 × size for white space, 0.56 × size for everything else.
float glyph_width_factor(char32_t c, float size);

// The text when it fits in `max_width`, else its longest fitting prefix followed by "…".
std::string ellipsize_to_width(std::string_view text, float max_width, float size);
// The text when its estimated width fits `lines` lines of `width` at `size`, else cut so that the
// kept part and its "…" together fit them (empty when no room is left).
std::string fit_text_to_lines(std::string_view text, float width, float size, int lines);

// Whether a message takes more than three estimated transcript rows (592 px at 14 px); it stops
// reading as soon as that is known.
bool prompt_folds(std::string_view text);
// (display text, collapsed): a message of more than three estimated transcript rows is collapsed
// and cut to 20000 characters.
std::pair<std::string, bool> collapse_long_text(std::string_view text);

}  // namespace veknative::model
