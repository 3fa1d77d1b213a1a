#include "model/text_estimate.hpp"

#include <cmath>

#include "base/utf8.hpp"
#include "model/tool_text.hpp"

namespace veknative::model {

namespace {

bool is_wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE6F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

float glyph_width_factor(char32_t c, float size) {
  if (is_wide(c)) return size * 1.0f;
  if (base::is_unicode_white_space(c)) return size * 0.3f;
  return size * 0.56f;
}

std::string ellipsize_to_width(std::string_view text, float max_width, float size) {
  if (max_width <= 0.0f) return {};
  float sum = 0.0f;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    sum += glyph_width_factor(base::utf8_next(text, pos), size);
    if (sum > max_width) {
      std::string out(text.substr(0, start));
      out += base::kEllipsis;
      return out;
    }
  }
  return std::string(text);
}

std::string fit_text_to_lines(std::string_view text, float width, float size, int lines) {
  if (text.empty()) return {};
  float total = 0.0f;
  std::size_t pos = 0;
  while (pos < text.size()) total += glyph_width_factor(base::utf8_next(text, pos), size);
  const float budget = width * static_cast<float>(lines);
  if (budget >= total) return std::string(text);
  // The ellipsis's own advance is kept free, so the cut text with it stays within the budget.
  return ellipsize_to_width(text, budget - glyph_width_factor(U'\u2026', size), size);
}

bool prompt_folds(std::string_view text) {
  constexpr double kRowWidth = 592.0;
  std::size_t rows = 0;
  std::size_t line_start = 0;
  while (line_start < text.size()) {
    std::size_t nl = text.find('\n', line_start);
    std::size_t line_end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(line_start, line_end - line_start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Widths at size 14 summed in double: 14 for wide, 4.2 for white space, 7.84 otherwise. The
    // width only grows, so the answer is known as soon as the rows pass three.
    double width = 0.0;
    const double limit = static_cast<double>(3 - rows) * kRowWidth;
    std::size_t pos = 0;
    while (pos < line.size()) {
      const unsigned char b = static_cast<unsigned char>(line[pos]);
      if (b < 0x80) {
        ++pos;
        width += b == ' ' || (b >= '\t' && b <= '\r') ? 4.2 : 7.84;
      } else {
        const char32_t c = base::utf8_next(line, pos);
        width += is_wide(c) ? 14.0 : base::is_unicode_white_space(c) ? 4.2 : 7.84;
      }
      if (width > limit && rows + static_cast<std::size_t>(std::ceil(width / kRowWidth)) > 3) return true;
    }
    const auto line_rows = static_cast<std::size_t>(std::ceil(width / kRowWidth));
    rows += line_rows == 0 ? 1 : line_rows;
    if (rows > 3) return true;
    if (nl == std::string_view::npos) break;
    line_start = nl + 1;
  }
  return false;
}

std::pair<std::string, bool> collapse_long_text(std::string_view text) {
  if (prompt_folds(text)) return {truncate_chars(text, 20000), true};
  return {std::string(text), false};
}

}  // namespace veknative::model
