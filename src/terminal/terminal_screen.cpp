#include "terminal/terminal_screen.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/utf8.hpp"

namespace veknative::terminal {

namespace {

constexpr char32_t kEsc = 0x1B;
constexpr char32_t kBel = 0x07;

std::size_t side(std::size_t n) { return std::clamp<std::size_t>(n, 1, kMaxTerminalSide); }

std::vector<TerminalCell> blank_row(std::size_t cols) { return std::vector<TerminalCell>(cols); }

void line_feed(TerminalScreen& s) {
  s.pending_wrap = false;
  if (s.cursor_row + 1 < s.rows) {
    ++s.cursor_row;
    return;
  }
  s.grid.erase(s.grid.begin());
  s.grid.push_back(blank_row(s.cols));
}

void erase_to_line_end(TerminalScreen& s) {
  auto& row = s.grid[s.cursor_row];
  std::fill(row.begin() + static_cast<std::ptrdiff_t>(s.cursor_col), row.end(), TerminalCell{});
}

void erase_row(TerminalScreen& s, std::size_t r) { std::fill(s.grid[r].begin(), s.grid[r].end(), TerminalCell{}); }

void print(TerminalScreen& s, char32_t c) {
  if (s.pending_wrap) {
    s.pending_wrap = false;
    s.cursor_col = 0;
    line_feed(s);
  }
  s.grid[s.cursor_row][s.cursor_col] = TerminalCell{c, s.current_foreground_set, s.current_foreground, s.current_bold};
  if (s.cursor_col + 1 == s.cols) {
    s.pending_wrap = true;
  } else {
    ++s.cursor_col;
  }
}

// `value` + `n`, at most `last`.
std::size_t forward(std::size_t value, std::uint64_t n, std::size_t last) {
  return n >= last - value ? last : value + static_cast<std::size_t>(n);
}
std::size_t backward(std::size_t value, std::uint64_t n) {
  return n >= value ? 0 : value - static_cast<std::size_t>(n);
}
// A 1-based position (0 as 1) as a 0-based index, at most `last`.
std::size_t position(std::uint64_t p, std::size_t last) {
  const std::uint64_t index = p == 0 ? 0 : p - 1;
  return index >= last ? last : static_cast<std::size_t>(index);
}

// An unsigned decimal with an optional leading "+"; anything else, and an overflow, reads as 0.
std::uint64_t parameter(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return 0;
    const auto d = static_cast<std::uint64_t>(ch - '0');
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return 0;
    v = v * 10 + d;
  }
  return v;
}

std::vector<std::uint64_t> parameters(std::string_view text) {
  std::vector<std::uint64_t> out;
  for (;;) {
    const auto semi = text.find(';');
    out.push_back(parameter(text.substr(0, semi)));
    if (semi == std::string_view::npos) return out;
    text.remove_prefix(semi + 1);
  }
}

// The nearest of the eight reference colours; ties go to the lower index. The squared distance
// to a reference r is |c|^2 - score(r) with score(r) = sum(2 c_i r_i) - sum(r_i^2), so the nearest
// reference has the largest score. The score is kept exactly, as high * 2^32 + low (low below
// 2^32), so that components far above 255 neither overflow nor lose precision.
std::uint8_t nearest_reference(std::uint64_t r, std::uint64_t g, std::uint64_t b) {
  static constexpr std::int64_t kReference[8][3] = {{0, 0, 0},      {205, 49, 49},  {13, 188, 121}, {229, 229, 16},
                                                    {36, 114, 200}, {188, 63, 188}, {17, 168, 205}, {229, 229, 229}};
  constexpr std::uint64_t kLowMask = 0xFFFFFFFFull;
  const std::uint64_t c[3] = {r, g, b};
  auto score = [&](const std::int64_t(&ref)[3]) {
    std::int64_t high = 0;
    std::uint64_t low = 0;
    std::uint64_t squares = 0;
    for (int i = 0; i < 3; ++i) {
      const auto k = static_cast<std::uint64_t>(2 * ref[i]);
      high += static_cast<std::int64_t>((c[i] >> 32) * k);  // below 2^41 each
      low += (c[i] & kLowMask) * k;                         // below 2^41 each
      squares += static_cast<std::uint64_t>(ref[i] * ref[i]);
    }
    high += static_cast<std::int64_t>(low >> 32);
    low &= kLowMask;
    if (low < squares) {  // squares is below 2^18: one borrow is enough
      high -= 1;
      low += kLowMask + 1;
    }
    low -= squares;
    return std::pair<std::int64_t, std::uint64_t>{high, low};
  };
  std::uint8_t best = 0;
  auto best_score = score(kReference[0]);
  for (std::uint8_t i = 1; i < 8; ++i) {
    const auto sc = score(kReference[i]);
    if (sc > best_score) {
      best = i;
      best_score = sc;
    }
  }
  return best;
}

void apply_sgr(TerminalScreen& s, const std::vector<std::uint64_t>& p) {
  std::size_t i = 0;
  while (i < p.size()) {
    const std::uint64_t v = p[i];
    if (v == 0) {
      s.current_foreground_set = false;
      s.current_bold = false;
    } else if (v == 1) {
      s.current_bold = true;
    } else if (v == 22) {
      s.current_bold = false;
    } else if (v >= 30 && v <= 37) {
      s.current_foreground_set = true;
      s.current_foreground = static_cast<std::uint8_t>(v - 30);
    } else if (v == 39) {
      s.current_foreground_set = false;
    } else if (v >= 90 && v <= 97) {
      s.current_foreground_set = true;
      s.current_foreground = static_cast<std::uint8_t>(v - 82);
    } else if (v == 38 && i + 1 < p.size()) {
      if (p[i + 1] == 5 && i + 2 < p.size()) {
        s.current_foreground_set = true;
        s.current_foreground = static_cast<std::uint8_t>(p[i + 2] % 256);
        i += 3;
        continue;
      }
      if (p[i + 1] == 2 && i + 4 < p.size()) {
        s.current_foreground_set = true;
        s.current_foreground = nearest_reference(p[i + 2], p[i + 3], p[i + 4]);
        i += 5;
        continue;
      }
    }
    ++i;  // every other rendition (background, underline, inverse, ...) consumes only itself
  }
}

void control_sequence(TerminalScreen& s, char32_t final, std::string_view parameter_text) {
  const auto p = parameters(parameter_text);
  const std::uint64_t p1 = p[0];
  const std::uint64_t n = p1 == 0 ? 1 : p1;
  const std::size_t last_row = s.rows - 1, last_col = s.cols - 1;
  switch (final) {
    case U'A': s.cursor_row = backward(s.cursor_row, n); break;
    case U'B': s.cursor_row = forward(s.cursor_row, n, last_row); break;
    case U'C': s.cursor_col = forward(s.cursor_col, n, last_col); break;
    case U'D': s.cursor_col = backward(s.cursor_col, n); break;
    case U'G': s.cursor_col = position(n, last_col); break;
    case U'd': s.cursor_row = position(n, last_row); break;
    case U'H':
    case U'f':
      s.cursor_row = position(p1, last_row);
      s.cursor_col = position(p.size() > 1 ? p[1] : 0, last_col);
      break;
    case U'J':
      if (p1 == 0) {
        erase_to_line_end(s);
        for (std::size_t r = s.cursor_row + 1; r < s.rows; ++r) erase_row(s, r);
      } else if (p1 == 2) {
        for (std::size_t r = 0; r < s.rows; ++r) erase_row(s, r);
      }
      return;
    case U'K':
      if (p1 == 0)
        erase_to_line_end(s);
      else if (p1 == 2)
        erase_row(s, s.cursor_row);
      return;
    case U'm': apply_sgr(s, p); return;
    default: return;
  }
  s.pending_wrap = false;  // only the cursor movements reach here
}

// After ESC [: collects the parameter text up to the final character and runs the sequence.
// False when the text ends first (the sequence is dropped and feeding stops).
bool csi(TerminalScreen& s, std::string_view text, std::size_t& pos) {
  std::string parameter_text;
  while (pos < text.size()) {
    const char32_t c = base::utf8_next(text, pos);
    if (c >= 0x30 && c <= 0x3B) {
      parameter_text.push_back(static_cast<char>(c));
    } else if (c >= 0x40 && c <= 0x7E) {
      control_sequence(s, c, parameter_text);
      return true;
    }
    // "!", ">" and "?" (private markers) and every other character are skipped.
  }
  return false;
}

// After ESC ]: skips the command up to BEL, or up to ESC (with a following "\" consumed).
// False when the text ends inside the command.
bool osc(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    const char32_t c = base::utf8_next(text, pos);
    if (c == kBel) return true;
    if (c == kEsc) {
      if (pos < text.size() && text[pos] == '\\') ++pos;
      return true;  // any other character after the ESC is ordinary input again
    }
  }
  return false;
}

}  // namespace

TerminalScreen terminal_screen_new(std::size_t cols, std::size_t rows) {
  TerminalScreen s;
  s.cols = side(cols);
  s.rows = side(rows);
  s.grid.assign(s.rows, blank_row(s.cols));
  return s;
}

void terminal_feed(TerminalScreen& s, std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = base::utf8_next(text, pos);
    if (c == 0x08) {
      if (s.cursor_col > 0) --s.cursor_col;
      s.pending_wrap = false;
    } else if (c == 0x09) {
      s.cursor_col = std::min(s.cursor_col / 8 * 8 + 8, s.cols - 1);
      s.pending_wrap = false;
    } else if (c == 0x0A) {
      line_feed(s);
    } else if (c == 0x0D) {
      s.cursor_col = 0;
      s.pending_wrap = false;
    } else if (c == kEsc) {
      if (pos >= text.size()) return;
      const char32_t next = base::utf8_next(text, pos);
      if (next == U'[') {
        if (!csi(s, text, pos)) return;
      } else if (next == U']') {
        if (!osc(text, pos)) return;
      }
      // ESC and any other character: both dropped.
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      // NUL, BEL, the other C0 controls, DEL and the C1 controls are ignored.
    } else {
      print(s, c);
    }
  }
}

void terminal_resize(TerminalScreen& s, std::size_t cols, std::size_t rows) {
  cols = side(cols);
  rows = side(rows);
  if (cols == s.cols && rows == s.rows) return;
  std::vector<std::vector<TerminalCell>> grid(rows, blank_row(cols));
  const std::size_t keep_rows = std::min(rows, s.rows), keep_cols = std::min(cols, s.cols);
  for (std::size_t r = 0; r < keep_rows; ++r) std::copy_n(s.grid[r].begin(), keep_cols, grid[r].begin());
  s.grid = std::move(grid);
  s.cols = cols;
  s.rows = rows;
  s.cursor_row = std::min(s.cursor_row, rows - 1);
  s.cursor_col = std::min(s.cursor_col, cols - 1);
  s.pending_wrap = false;
}

namespace {

// Removes trailing Unicode white space from UTF-8 text.
void trim_end(std::string& text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t p = start;
    if (!base::is_unicode_white_space(base::utf8_next(text, p))) break;
    end = start;
  }
  text.resize(end);
}

std::string row_text(const std::vector<TerminalCell>& row) {
  std::string out;
  for (const auto& cell : row) base::utf8_append(out, cell.character);
  trim_end(out);
  return out;
}

}  // namespace

std::vector<std::string> terminal_row_texts(const TerminalScreen& s) {
  std::vector<std::string> out;
  out.reserve(s.rows);
  for (const auto& row : s.grid) out.push_back(row_text(row));
  return out;
}

std::string terminal_screen_lines(const TerminalScreen& s) {
  auto rows = terminal_row_texts(s);
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += rows[i];
  }
  return out;
}

std::vector<std::vector<TerminalRun>> terminal_screen_runs(const TerminalScreen& s) {
  std::vector<std::vector<TerminalRun>> out;
  out.reserve(s.rows);
  for (const auto& row : s.grid) {
    std::vector<TerminalRun> runs;
    for (const auto& cell : row) {
      const bool joins = !runs.empty() && runs.back().foreground_set == cell.foreground_set &&
                         (!cell.foreground_set || runs.back().foreground == cell.foreground) &&
                         runs.back().bold == cell.bold;
      // A run without its own foreground carries index 0: the cell's index means nothing then.
      if (!joins)
        runs.push_back(
            TerminalRun{{}, cell.foreground_set, cell.foreground_set ? cell.foreground : std::uint8_t{0}, cell.bold});
      base::utf8_append(runs.back().text, cell.character);
    }
    while (!runs.empty() && runs.back().text.find_first_not_of(' ') == std::string::npos) runs.pop_back();
    if (!runs.empty()) trim_end(runs.back().text);
    out.push_back(std::move(runs));
  }
  return out;
}

}  // namespace veknative::terminal
